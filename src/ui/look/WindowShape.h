#pragma once

#include <QPainterPath>

#include <functional>

class QWidget;

namespace vorlen {

// Rounded windows on a desktop without a compositor: there a translucent
// corner shows black, so the window is cut to its own shape instead.
class WindowShape final {
public:
    // How to learn whether a compositor runs, set once by the program (its
    // window tracker asks the X server). Without a probe a compositor is
    // assumed and nothing is cut.
    static void setCompositorProbe(std::function<bool()> probe);
    static bool hasCompositor();

    // Cuts `window` to `shape` (in the widget's own pixels) when no compositor
    // runs; with one, any earlier cut is taken away again.
    static void cutToShape(QWidget& window, const QPainterPath& shape);
};

} // namespace vorlen
