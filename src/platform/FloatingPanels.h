#pragma once

#include <QObject>
#include <QRect>

#include <optional>

class QWidget;

namespace vorlen {

// What the program's floating panels (the shelf, the paste helper) need of a
// desktop whose window system cannot give it by itself: under Wayland the
// panels are windows of XWayland, which knows neither which output the user
// works on nor, on some compositors, how to give such a window the keyboard.
// Where nothing is needed (an X11 session) the desktop services have none.
class FloatingPanels : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    enum class Keyboard {
        // The panel takes no keys.
        none,
        // The panel takes the keyboard as the active window does (the
        // shelf): where the window system activates it, nothing more is done.
        asActiveWindow,
        // The panel shows without becoming the active window, yet its keys
        // come to it (the paste helper).
        withoutActivation,
    };

    struct Showing {
        // The screen the panel belongs on (Qt's global logical pixels): the
        // one the user works on, as the desktop says; none when it does not.
        std::optional<QRect> screen;
        // The keys now come to the panel's focus widget through this object,
        // and the toolkit counts the panel as the active window: the caller
        // neither activates the panel nor takes its keys itself.
        bool holdsKeyboard = false;
    };

    // A showing of `panel` begins (before its window is placed) and lasts
    // until endShowing; a second begin for the same panel replaces the first.
    virtual Showing beginShowing(QWidget& panel, Keyboard keyboard) = 0;
    // The keyboard, if the showing held it, goes back where it was before.
    virtual void endShowing(QWidget& panel) = 0;

signals:
    // The user took the keyboard away from a showing that held it: another
    // window was clicked or focused. Said once per showing.
    void keyboardLeft(QWidget* panel);
};

} // namespace vorlen
