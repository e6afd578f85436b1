#include "platform/wayland/WaylandFrontmostApplication.h"

#include "platform/linux/ApplicationNamer.h"
#include "platform/wayland/WaylandActiveWindowTracker.h"
#include "platform/wayland/WaylandToplevels.h"

#include <QGuiApplication>
#include <QWindow>

namespace vorlen {

struct WaylandFrontmostApplication::Impl {
    std::shared_ptr<WaylandToplevels> toplevels;
    ApplicationNamer namer;
};

WaylandFrontmostApplication::WaylandFrontmostApplication(std::shared_ptr<WaylandToplevels> toplevels,
    std::shared_ptr<DesktopEntryCatalog> catalog)
    : d(std::make_unique<Impl>(Impl { std::move(toplevels), ApplicationNamer(std::move(catalog)) }))
{
}

WaylandFrontmostApplication::~WaylandFrontmostApplication() = default;

FrontmostApplicationInfo WaylandFrontmostApplication::frontmostApplication()
{
    const std::optional<WaylandToplevels::Toplevel> activated = d->toplevels->activated();
    if (!activated || activated->appId.isEmpty())
        return {};
    if (WaylandActiveWindowTracker::isOwnAppId(activated->appId)) {
        // The compositor may still name a window of ours that just hid (the
        // shelf): a copy made meanwhile did not come from this program.
        const QWindowList windows = QGuiApplication::topLevelWindows();
        const bool shown = std::any_of(windows.begin(), windows.end(), [](const QWindow* window) { return window->isVisible(); });
        return shown ? d->namer.ownApplication() : FrontmostApplicationInfo {};
    }
    ApplicationNamer::WindowFacts facts;
    facts.ids = { activated->appId };
    facts.windowClass = activated->appId;
    return d->namer.name(facts);
}

} // namespace vorlen
