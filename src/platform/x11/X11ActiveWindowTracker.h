#pragma once

#include "platform/ActiveWindowTracker.h"

#include <QAbstractNativeEventFilter>
#include <QSocketNotifier>

#include <xcb/xcb.h>

#include <cstdint>
#include <memory>
#include <optional>

namespace vorlen {

// The active window through EWMH: `_NET_ACTIVE_WINDOW` on the root window,
// watched for changes, and activation by the client message a pager sends.
// Where no EWMH window manager runs, the input focus stands in for the active
// window and activation sets the focus directly; changes are then not
// announced, so callers that need a target ask for the frontmost one.
// The focus of this program's own windows is read from the toolkit's own
// connection, in order with everything else it hears about them.
// Whether a window manager and a compositing manager run is followed from
// their announcements (the check window, the compositor's selection), so a
// panel's showing asks the server neither.
class X11ActiveWindowTracker final : public ActiveWindowTracker {
    Q_OBJECT
public:
    explicit X11ActiveWindowTracker(const char* display = nullptr, QObject* parent = nullptr);
    ~X11ActiveWindowTracker() override;

    bool isConnected() const { return m_connection != nullptr; }
    bool hasWindowManager();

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

private:
    xcb_atom_t atom(const char* name);
    xcb_window_t activeWindow();
    xcb_window_t topLevelOf(xcb_window_t window);
    bool windowExists(xcb_window_t window);
    std::optional<RunningApplication> describe(xcb_window_t window);
    void processEvents();
    // Reads what the server has sent so far, without waiting for more.
    void readQueuedEvents();
    void takeEvent(const xcb_generic_event_t* event);
    bool askWindowManager();
    bool askCompositor();
    void sendActivation(xcb_window_t window, std::uint32_t eventTime);
    std::uint32_t serverTime();

    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_root = 0;
    xcb_atom_t m_netActiveWindow = 0;
    xcb_atom_t m_netSupportingWmCheck = 0;
    xcb_atom_t m_netWmPid = 0;
    xcb_atom_t m_netClientListStacking = 0;
    xcb_atom_t m_netFrameExtents = 0;
    xcb_atom_t m_netWmWindowType = 0;
    xcb_atom_t m_typeDock = 0;
    xcb_atom_t m_typeDesktop = 0;
    xcb_atom_t m_compositorSelection = 0;
    xcb_atom_t m_timestampProperty = 0;
    bool m_activeChangeSeen = false;
    // Known until the root's check entry or the check window changes.
    std::optional<bool> m_windowManager;
    xcb_window_t m_checkWindow = XCB_NONE;
    // Told by XFixes of every change of the compositor selection's owner;
    // without XFixes the server is asked each time.
    bool m_followsCompositor = false;
    std::uint8_t m_xfixesFirstEvent = 0;
    bool m_compositorRuns = false;
    xcb_window_t m_lastAnnounced = 0;
    bool m_drainPosted = false;
    std::unique_ptr<QSocketNotifier> m_notifier;
    // Reads the focus events of this program's own windows from the toolkit's connection.
    std::unique_ptr<QAbstractNativeEventFilter> m_ownFocusFilter;
};

} // namespace vorlen
