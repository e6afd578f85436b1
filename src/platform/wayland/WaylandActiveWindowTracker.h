#pragma once

#include "platform/ActiveWindowTracker.h"
#include "platform/wayland/WaylandWindowList.h"

#include <memory>

namespace vorlen {

// Which application has the user's attention in a Wayland session: every
// program's windows come from the compositor's list of toplevels (their
// app_id stands in for the bundle identifier, and the window number is the
// list's own), and activation is asked of the compositor. This program's own
// windows are drawn through XWayland, so what concerns them (their focus,
// hints, frames) goes to the X11 tracker beside it.
class WaylandActiveWindowTracker final : public ActiveWindowTracker {
    Q_OBJECT
public:
    WaylandActiveWindowTracker(std::shared_ptr<WaylandWindowList> toplevels, std::unique_ptr<ActiveWindowTracker> ownWindows,
        QObject* parent = nullptr);
    ~WaylandActiveWindowTracker() override;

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

    // True when a window's app_id is one of this program's own: the class
    // of its XWayland windows or its desktop-file id.
    static bool isOwnAppId(const QString& appId);

private:
    RunningApplication runningApplication(const WaylandWindowList::Toplevel& toplevel) const;

    std::shared_ptr<WaylandWindowList> m_toplevels;
    std::unique_ptr<ActiveWindowTracker> m_ownWindows;
};

} // namespace vorlen
