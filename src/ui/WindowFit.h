#pragma once

#include <QSize>

class QScreen;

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
};

} // namespace vorlen
