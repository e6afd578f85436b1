#pragma once

#include <QKeyCombination>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QRect>

#include <optional>

class QWidget;

namespace vorlen {

// Where the program's floating panels (the shelf, the paste helper) go and
// how their keys come to them, as the session gives it. On X11 the panels
// go to the screen of the front window and take the keyboard from the
// window system (or only their own keys, held for them). Under Wayland they
// are windows of XWayland, which knows neither which output the user works
// on nor, on some compositors, how to give such a window the keyboard: the
// compositor is asked for both, and what it cannot give comes the X11 way.
// A showing runs: beginShowing, the caller places and shows the window,
// panelShown, the caller hides it, endShowing.
class FloatingPanels : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    enum class Keyboard {
        // The panel takes no keys.
        none,
        // The panel takes the keyboard as the active window does (the shelf).
        asActiveWindow,
        // The panel never becomes the active window, yet its keys come to
        // it (the paste helper): all of them where the desktop can give the
        // panel the whole keyboard, else only `ownKeys`.
        withoutActivation,
    };

    struct Request {
        Keyboard keyboard = Keyboard::none;
        // The keys a panel that takes the keyboard without activation cannot
        // do without (Qt keys; Qt::KeypadModifier names the keypad's own key).
        QList<QKeyCombination> ownKeys;
        // Where a panel that opens beside a point (the caret, the pointer)
        // would open, as the program sees it; none for a panel that fills
        // a screen's edge.
        std::optional<QPointF> anchor;
    };

    struct Showing {
        // The screen the panel belongs on (Qt's global logical pixels): the
        // one the user works on. None only without any screen.
        std::optional<QRect> screen;
        // Where a panel asked for with an anchor opens: that anchor where the
        // program knows where the pointer and the caret are, the middle of
        // `screen` where the desktop knows better.
        QPointF anchor;
    };

    // A showing of `panel` begins, before its window is placed; a second
    // begin for the same panel replaces the first.
    virtual Showing beginShowing(QWidget& panel, const Request& request) = 0;
    // The panel's window shows now: it takes the keyboard as its showing asked.
    virtual void panelShown(QWidget& panel) = 0;
    // The keyboard, if the showing held it, goes back where it was before.
    // Ends a showing whose window the caller hides (the paste helper) or is
    // about to hide (the shelf, whose slide out runs on).
    virtual void endShowing(QWidget& panel) = 0;
    // The keys the showing asked for come to the panel now.
    virtual bool holdsKeyboard(const QWidget& panel) const = 0;

signals:
    // The keyboard came to a panel that shows (once per showing where the
    // desktop holds it for the panel; each time the window system focuses
    // the panel's window otherwise).
    void keyboardCame(QWidget* panel);
    // The user took the keyboard away from a panel that shows: another
    // window was clicked or focused, this program's own included.
    void keyboardLeft(QWidget* panel);
    // One of a showing's own keys went down (again, while held down:
    // `autoRepeat`) while only those keys were held for the panel: no window
    // system hands it to the panel, whose window does not have the focus.
    void ownKeyPressed(QWidget* panel, QKeyCombination key, bool autoRepeat);
};

} // namespace vorlen
