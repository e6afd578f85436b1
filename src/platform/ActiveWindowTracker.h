#pragma once

#include <QMetaType>
#include <QList>
#include <QObject>
#include <QRect>
#include <QString>

#include <cstdint>
#include <optional>

class QWidget;

namespace vorlen {

// Another program as this platform sees it: one of its top-level windows, the
// process behind it and its class name (WM_CLASS), which stands in for a
// bundle identifier.
struct RunningApplication {
    std::uint32_t window = 0;
    qint64 pid = 0;
    QString bundleIdentifier;

    friend bool operator==(const RunningApplication&, const RunningApplication&) = default;
};

// Which application has the user's attention, and how to give it back.
class ActiveWindowTracker : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The application whose window is active now, if any.
    virtual std::optional<RunningApplication> frontmostApplication() = 0;
    // True when the application's window is the active one.
    virtual bool isActive(const RunningApplication& application) = 0;
    // False once the application's window is gone (it quit or closed it).
    virtual bool isRunning(const RunningApplication& application) = 0;
    // Asks for the application's window to become the active one.
    virtual void activate(const RunningApplication& application) = 0;
    // Asks for one of this program's own top-level windows (a native window
    // id) to become active, as a pager would, stamped with the time of the
    // user's event that led to it (0: the server's time now), so that a
    // window manager guarding against focus stealing lets it through.
    virtual void activateOwnWindow(std::uint32_t window, std::uint32_t eventTime = 0) = 0;
    // The application's top-level windows that are on screen, front to back,
    // each as its frame (decorations included) in Qt's logical pixels.
    // Docks, desktops and other special windows are left out.
    virtual QList<QRect> windowFrames(const RunningApplication& application) = 0;
    // True while a compositing manager runs: only then do translucent windows
    // and window opacity show as such.
    virtual bool hasCompositor() = 0;
    // Asks the window manager to keep one of this program's floating panels
    // on every desktop, above other windows and out of taskbars and pagers.
    // A window manager reads these when the window is mapped and drops them
    // when it is unmapped, so callers apply them before every show. Nothing
    // where the windows have no manager to ask (offscreen).
    virtual void applyFloatingPanelHints(QWidget& window) { Q_UNUSED(window); }
    // Asks the window manager to treat one of this program's windows as a
    // notification: an on-screen message that never takes the focus. Applied
    // before the window is first shown; nothing where there is no manager to ask.
    virtual void applyNotificationHints(QWidget& window) { Q_UNUSED(window); }
    // This program's own class name, to tell its windows from others'.
    virtual QString ownBundleIdentifier() const = 0;
    virtual qint64 ownProcessId() const = 0;

signals:
    // Another window became active (this program's own included).
    void applicationActivated(const vorlen::RunningApplication& application);
    // The window system gave the keyboard focus to one of this program's own
    // top-level windows (a native window id). Reported every time, also when
    // the toolkit reports no change: it tells of a window's loss of the focus
    // only a moment later, and says nothing when the focus comes back within it.
    void ownWindowFocused(std::uint32_t window);
};

} // namespace vorlen

Q_DECLARE_METATYPE(vorlen::RunningApplication)
