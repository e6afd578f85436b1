/*
 * Turns the bridge's last reported focus into an application's name and details. No focused window
 * gives an empty result, this program's own process is handled apart, and any other window is
 * passed to the namer by its ids.
 */
#include "platform/linux/GnomeShellFrontmostApplication.h"

#include "platform/linux/ApplicationNamer.h"

#include <QGuiApplication>
#include <QWindow>

namespace vorlen {

struct GnomeShellFrontmostApplication::Impl {
    std::shared_ptr<GnomeShellBridge> bridge;
    ApplicationNamer namer;
    qint64 ownProcessId = 0;
};

GnomeShellFrontmostApplication::GnomeShellFrontmostApplication(std::shared_ptr<GnomeShellBridge> bridge,
    std::shared_ptr<DesktopEntryCatalog> catalog, qint64 ownProcessId)
    : d(std::make_unique<Impl>(Impl { std::move(bridge), ApplicationNamer(std::move(catalog)), ownProcessId }))
{
}

// Defined here because unique_ptr needs the complete Impl to delete it.
GnomeShellFrontmostApplication::~GnomeShellFrontmostApplication() = default;

FrontmostApplicationInfo GnomeShellFrontmostApplication::frontmostApplication()
{
    const auto focused = d->bridge->focusedWindow();
    if (!focused)
        return {};
    // A pid of 0 is never taken for this program.
    if (focused->pid != 0 && focused->pid == d->ownProcessId) {
        // The shell may still name a window of ours that just hid (the
        // shelf): a copy made meanwhile did not come from this program.
        const QWindowList windows = QGuiApplication::topLevelWindows();
        const bool shown = std::any_of(windows.begin(), windows.end(), [](const QWindow* window) { return window->isVisible(); });
        return shown ? d->namer.ownApplication() : FrontmostApplicationInfo {};
    }
    ApplicationNamer::WindowFacts facts;
    // The desktop id goes in ahead of the class, and empty ones are left out.
    for (const QString& id : { focused->desktopId, focused->windowClass }) {
        if (!id.isEmpty())
            facts.ids.append(id);
    }
    // Each of the two stands in for the other when it is empty.
    facts.windowClass = focused->windowClass.isEmpty() ? focused->desktopId : focused->windowClass;
    return d->namer.name(facts);
}

} // namespace vorlen
