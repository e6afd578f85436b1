#pragma once

#include "platform/ActiveWindowTracker.h"
#include "platform/linux/GnomeShellBridge.h"

#include <memory>

namespace vorlen {

// Which application has the user's attention under GNOME Shell, as the
// program's shell extension reports it: every program's windows, Wayland
// ones included, by the shell's own window numbers, their class standing in
// for the bundle identifier; activation is asked of the extension. This
// program's own windows are drawn through XWayland, so what concerns them
// (their focus, hints, frames) goes to the X11 tracker beside it.
class GnomeShellActiveWindowTracker final : public ActiveWindowTracker {
    Q_OBJECT
public:
    GnomeShellActiveWindowTracker(std::shared_ptr<GnomeShellBridge> bridge, std::unique_ptr<ActiveWindowTracker> ownWindows,
        QObject* parent = nullptr);
    ~GnomeShellActiveWindowTracker() override;

    std::optional<RunningApplication> frontmostApplication() override;
    bool isActive(const RunningApplication& application) override;
    bool isRunning(const RunningApplication& application) override;
    void activate(const RunningApplication& application) override;
    void activateOwnWindow(std::uint32_t window, std::uint32_t eventTime = 0) override;
    QList<QRect> windowFrames(const RunningApplication& application) override;
    bool hasCompositor() override;
    void applyFloatingPanelHints(QWidget& window) override;
    void applyNotificationHints(QWidget& window) override;
    QString ownBundleIdentifier() const override;
    qint64 ownProcessId() const override;

    static RunningApplication runningApplication(const GnomeShellBridge::FocusedWindow& window);

private:
    std::shared_ptr<GnomeShellBridge> m_bridge;
    std::unique_ptr<ActiveWindowTracker> m_ownWindows;
};

} // namespace vorlen
