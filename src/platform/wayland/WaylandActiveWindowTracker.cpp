/*
 * Answers which application is in front by joining two sources: the compositor's window list for
 * windows in general, and a second tracker for this program's own. Activations from the list are
 * turned into RunningApplication values and passed on as signals, and a caller hands such a value
 * back to ask about that window or to activate it. What concerns the program's own windows goes
 * straight to the second tracker.
 */
#include "platform/wayland/WaylandActiveWindowTracker.h"

#include "platform/wayland/WaylandWindowList.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <unistd.h>

namespace vorlen {

WaylandActiveWindowTracker::WaylandActiveWindowTracker(std::shared_ptr<WaylandWindowList> toplevels,
    std::unique_ptr<ActiveWindowTracker> ownWindows, QObject* parent)
    : ActiveWindowTracker(parent)
    , m_toplevels(std::move(toplevels))
    , m_ownWindows(std::move(ownWindows))
{
    connect(m_toplevels.get(), &WaylandWindowList::activatedChanged, this,
        [this](const WaylandWindowList::Toplevel& toplevel) { emit applicationActivated(runningApplication(toplevel)); });
    connect(m_ownWindows.get(), &ActiveWindowTracker::ownWindowFocused, this, &ActiveWindowTracker::ownWindowFocused);
}

WaylandActiveWindowTracker::~WaylandActiveWindowTracker() = default;

RunningApplication WaylandActiveWindowTracker::runningApplication(const WaylandWindowList::Toplevel& toplevel) const
{
    // Only KWin names a window's process; this program's own windows are
    // known by their app_id or by that process.
    const bool own = isOwnAppId(toplevel.appId) || (toplevel.pid != 0 && qint64(toplevel.pid) == ownProcessId());
    // An own window is given the program's own identifier in place of its app_id, so it reads the
    // same whichever of the two tests recognised it.
    return RunningApplication { toplevel.id, qint64(toplevel.pid), own ? ownBundleIdentifier() : toplevel.appId };
}

bool WaylandActiveWindowTracker::isOwnAppId(const QString& appId)
{
    // An unnamed window must not count as this program's, which it would if one of the names below
    // were empty as well.
    if (appId.isEmpty())
        return false;
    return appId.compare(QCoreApplication::applicationName(), Qt::CaseInsensitive) == 0
        || appId.compare(QGuiApplication::desktopFileName(), Qt::CaseInsensitive) == 0;
}

std::optional<RunningApplication> WaylandActiveWindowTracker::frontmostApplication()
{
    const std::optional<WaylandWindowList::Toplevel> activated = m_toplevels->activated();
    if (!activated)
        return std::nullopt;
    return runningApplication(*activated);
}

bool WaylandActiveWindowTracker::isActive(const RunningApplication& application)
{
    return m_toplevels->isActivated(application.window);
}

// Asks about the window, not the process: once that window is closed the answer is false, even if
// the application runs on with others.
bool WaylandActiveWindowTracker::isRunning(const RunningApplication& application)
{
    return m_toplevels->exists(application.window);
}

void WaylandActiveWindowTracker::activate(const RunningApplication& application)
{
    m_toplevels->activate(application.window);
}

void WaylandActiveWindowTracker::activateOwnWindow(std::uint32_t window, std::uint32_t eventTime)
{
    m_ownWindows->activateOwnWindow(window, eventTime);
}

QList<QRect> WaylandActiveWindowTracker::windowFrames(const RunningApplication& application)
{
    // The compositor tells no client where other windows are.
    Q_UNUSED(application);
    // An empty list here means that the frames are not known, not that the application has no
    // windows.
    return {};
}

bool WaylandActiveWindowTracker::hasCompositor()
{
    return m_ownWindows->hasCompositor();
}

void WaylandActiveWindowTracker::applyFloatingPanelHints(QWidget& window)
{
    m_ownWindows->applyFloatingPanelHints(window);
}

void WaylandActiveWindowTracker::applyNotificationHints(QWidget& window)
{
    m_ownWindows->applyNotificationHints(window);
}

QString WaylandActiveWindowTracker::ownBundleIdentifier() const
{
    return m_ownWindows->ownBundleIdentifier();
}

qint64 WaylandActiveWindowTracker::ownProcessId() const
{
    return static_cast<qint64>(::getpid());
}

} // namespace vorlen
