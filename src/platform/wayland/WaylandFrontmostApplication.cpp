/*
 * Answers which application is in front by reading the activated toplevel afresh on each call,
 * splitting off the program's own windows, and passing any other window's identifiers to the
 * namer.
 */
#include "platform/wayland/WaylandFrontmostApplication.h"

#include "platform/linux/ApplicationNamer.h"
#include "platform/wayland/WaylandActiveWindowTracker.h"
#include "platform/wayland/WaylandWindowList.h"

#include <QGuiApplication>
#include <QWindow>

#include <unistd.h>

namespace vorlen {

struct WaylandFrontmostApplication::Impl {
    std::shared_ptr<WaylandWindowList> toplevels;
    ApplicationNamer namer;
};

WaylandFrontmostApplication::WaylandFrontmostApplication(std::shared_ptr<WaylandWindowList> toplevels,
    std::shared_ptr<DesktopEntryCatalog> catalog)
    : d(std::make_unique<Impl>(Impl { std::move(toplevels), ApplicationNamer(std::move(catalog)) }))
{
}

// Defined here, where Impl is complete, because the unique_ptr in the header cannot delete an
// incomplete type.
WaylandFrontmostApplication::~WaylandFrontmostApplication() = default;

FrontmostApplicationInfo WaylandFrontmostApplication::frontmostApplication()
{
    const std::optional<WaylandWindowList::Toplevel> activated = d->toplevels->activated();
    if (!activated || activated->appId.isEmpty())
        return {};
    // Either match is enough: the pid also catches a window of ours under another app_id, and a
    // pid of 0 is left out of the comparison.
    if (WaylandActiveWindowTracker::isOwnAppId(activated->appId) || (activated->pid != 0 && activated->pid == std::uint32_t(::getpid()))) {
        // The compositor may still name a window of ours that just hid (the
        // shelf): a copy made meanwhile did not come from this program.
        const QWindowList windows = QGuiApplication::topLevelWindows();
        // Any visible top-level window counts, not just the activated one.
        const bool shown = std::any_of(windows.begin(), windows.end(), [](const QWindow* window) { return window->isVisible(); });
        return shown ? d->namer.ownApplication() : FrontmostApplicationInfo {};
    }
    ApplicationNamer::WindowFacts facts;
    facts.ids = { activated->appId };
    facts.windowClass = activated->appId;
    facts.windowInstance = activated->instance;
    return d->namer.name(facts);
}

} // namespace vorlen
