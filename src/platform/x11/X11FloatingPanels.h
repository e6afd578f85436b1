#pragma once

#include "platform/FloatingPanels.h"

#include <QList>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <optional>

namespace vorlen {

class ActiveWindowTracker;
class PanelKeys;

// What the front-window screen choice looks at, all in Qt's global logical pixels.
struct FrontWindowScreenInputs {
    // Each screen's whole geometry, in the desktop's screen order.
    QList<QRect> screens;
    // The primary screen's index; none without one.
    std::optional<int> primaryScreen;
    // The frontmost application's on-screen window frames, front to back;
    // empty when this program is frontmost or nothing is.
    QList<QRect> frontmostWindowFrames;
    QPoint pointer;
};

// The screen the user works on: the one holding most of the frontmost other
// application's front window of at least 80 x 60, else the one under the
// pointer, else the primary one, else the first; none without screens.
std::optional<int> frontWindowScreen(const FrontWindowScreenInputs& inputs);
// The screen sharing most area with `rect` (the earlier one on ties), none
// when no screen overlaps it.
std::optional<int> screenWithLargestOverlap(const QList<QRect>& screens, const QRect& rect);
// The first screen whose geometry holds the point.
std::optional<int> screenContainingPoint(const QList<QRect>& screens, QPoint point);

// The floating panels of an X11 session, whose window system places and
// focuses them as it does any window: a panel goes to the screen of the
// front window (or opens beside its anchor), the shelf asks to be activated
// as a pager would ask, and the paste helper, which the window manager never
// sees, has its own keys held for it. Under Wayland the panels are X11
// windows of XWayland, and this is what the compositor's panels fall back to.
class X11FloatingPanels final : public FloatingPanels {
    Q_OBJECT
public:
    X11FloatingPanels(ActiveWindowTracker& windows, PanelKeys& keys, QObject* parent = nullptr);

    Showing beginShowing(QWidget& panel, const Request& request) override;
    void panelShown(QWidget& panel) override;
    void endShowing(QWidget& panel) override;
    bool holdsKeyboard(const QWidget& panel) const override;

    // The two halves of a showing's beginning, for a desktop that gives one
    // of them itself: the keyboard as `request` asks, once the panel shows;
    // where the panel goes, as the window system sees it.
    void beginKeyboard(QWidget& panel, const Request& request);
    Showing place(const Request& request) const;
    // The screen the user works on now, as the front window and the pointer tell it.
    std::optional<QRect> frontWindowScreen() const;

private:
    void watchFocus(QWidget& panel, bool watched);
    void focusChanged(QWindow* focus);

    ActiveWindowTracker& m_windows;
    PanelKeys& m_keys;
    // The panels that take the keyboard as the active window: the window
    // system's focus tells when it comes to them and when it leaves, for as
    // long as they show (their slide out included).
    QList<QPointer<QWidget>> m_activated;
    // The panel whose own keys are held, or are to be held once it shows.
    QPointer<QWidget> m_keysFor;
    QList<QKeyCombination> m_ownKeys;
};

} // namespace vorlen
