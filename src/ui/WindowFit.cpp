#include "ui/WindowFit.h"

#include <QScreen>

#include <cmath>

namespace vorlen {

QSize WindowFit::fittedSize(QSize design, QSize least, QSize available)
{
    const QSize room = available.expandedTo(QSize(1, 1));
    return design.boundedTo(room).expandedTo(least.boundedTo(room));
}

QSize WindowFit::room(const QScreen& screen)
{
    // The frame (title bar and borders) is drawn in the screen's own pixels,
    // whatever Qt's scale.
    const double ratio = screen.devicePixelRatio();
    const QSize frameRoom(int(std::ceil(16 / ratio)), int(std::ceil(48 / ratio)));
    return screen.availableGeometry().size() - frameRoom;
}

} // namespace vorlen
