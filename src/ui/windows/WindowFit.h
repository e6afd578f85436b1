#pragma once

#include <QRect>
#include <QSize>

class QScreen;
class QWidget;

namespace vorlen {

// How big a window of a fixed design may be on a screen: its design size
// where the screen has room, else as much as the screen's free area holds
// beside the window manager's frame. Windows that go through this scroll
// what does not show.
class WindowFit final {
public:
    // The window's size for a screen's free area (less a frame's room), in
    // pixels: the design where it fits, never smaller than `least` unless the
    // area itself is.
    static QSize fittedSize(QSize design, QSize least, QSize available);
    // The screen's free area (without panels and docks) less the room of a
    // window manager's frame, in Qt's pixels.
    static QSize room(const QScreen& screen);
    // A window of `size` centred on a screen's free area (client geometry:
    // the frame grows around it).
    static QRect centred(const QRect& available, QSize size);
    // Moves a top-level window to the middle of `screen`'s free area, at its
    // present size: a window opened from another shows where the user looks.
    static void centreOn(QWidget& window, QScreen& screen);
};

} // namespace vorlen
