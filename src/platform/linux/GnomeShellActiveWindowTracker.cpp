#include "platform/linux/GnomeShellActiveWindowTracker.h"

namespace vorlen {

GnomeShellActiveWindowTracker::GnomeShellActiveWindowTracker(std::shared_ptr<GnomeShellBridge> bridge,
    std::unique_ptr<ActiveWindowTracker> ownWindows, QObject* parent)
    : ActiveWindowTracker(parent)
    , m_bridge(std::move(bridge))
    , m_ownWindows(std::move(ownWindows))
{
    connect(m_bridge.get(), &GnomeShellBridge::windowFocused, this,
        [this](const GnomeShellBridge::FocusedWindow& window) { emit applicationActivated(runningApplication(window)); });
    // The X11 tracker's own view of activation names XWayland windows by
    // their X ids, which the shell's numbers would not match: only the focus
    // of this program's own windows is taken from it.
    connect(m_ownWindows.get(), &ActiveWindowTracker::ownWindowFocused, this, &ActiveWindowTracker::ownWindowFocused);
}

GnomeShellActiveWindowTracker::~GnomeShellActiveWindowTracker() = default;

RunningApplication GnomeShellActiveWindowTracker::runningApplication(const GnomeShellBridge::FocusedWindow& window)
{
    return RunningApplication { window.window, window.pid, window.windowClass };
}

std::optional<RunningApplication> GnomeShellActiveWindowTracker::frontmostApplication()
{
    const auto focused = m_bridge->focusedWindow();
    if (!focused)
        return std::nullopt;
    return runningApplication(*focused);
}

bool GnomeShellActiveWindowTracker::isActive(const RunningApplication& application)
{
    const auto focused = m_bridge->focusedWindow();
    return focused && focused->window == application.window;
}

bool GnomeShellActiveWindowTracker::isRunning(const RunningApplication& application)
{
    return m_bridge->isOpen(application.window);
}

void GnomeShellActiveWindowTracker::activate(const RunningApplication& application)
{
    m_bridge->activate(application.window);
}

void GnomeShellActiveWindowTracker::activateOwnWindow(std::uint32_t window, std::uint32_t eventTime)
{
    m_ownWindows->activateOwnWindow(window, eventTime);
}

QList<QRect> GnomeShellActiveWindowTracker::windowFrames(const RunningApplication& application)
{
    Q_UNUSED(application);
    // The shell does not tell other programs' frames; none is better than a wrong one.
    return {};
}

bool GnomeShellActiveWindowTracker::hasCompositor()
{
    return true;
}

void GnomeShellActiveWindowTracker::applyFloatingPanelHints(QWidget& window)
{
    m_ownWindows->applyFloatingPanelHints(window);
}

void GnomeShellActiveWindowTracker::applyNotificationHints(QWidget& window)
{
    m_ownWindows->applyNotificationHints(window);
}

QString GnomeShellActiveWindowTracker::ownBundleIdentifier() const
{
    return m_ownWindows->ownBundleIdentifier();
}

qint64 GnomeShellActiveWindowTracker::ownProcessId() const
{
    return m_ownWindows->ownProcessId();
}

} // namespace vorlen
