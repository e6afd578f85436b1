/*
 * Computes window sizes and positions from a screen's free area; the size from room serves as the
 * available argument of fittedSize.
 */
#include "ui/windows/WindowFit.h"

#include <QScreen>
#include <QWidget>

#include <cmath>

namespace vorlen {

QSize WindowFit::fittedSize(QSize design, QSize least, QSize available)
{
    const QSize room = available.expandedTo(QSize(1, 1));
    // The least size is capped by the room too, so the area wins: design 800x600, least 500x400
    // and room 700x300 give 700x300.
    return design.boundedTo(room).expandedTo(least.boundedTo(room));
}

QSize WindowFit::room(const QScreen& screen)
{
    // The frame (title bar and borders) is drawn in the screen's own pixels,
    // whatever Qt's scale.
    const double ratio = screen.devicePixelRatio();
    // Rounded up so the reserve never falls short: at ratio 1.5 it is 11 by 32.
    const QSize frameRoom(int(std::ceil(16 / ratio)), int(std::ceil(48 / ratio)));
    return screen.availableGeometry().size() - frameRoom;
}

QRect WindowFit::centred(const QRect& available, QSize size)
{
    const QRectF area(available);
    const double x = std::round(area.center().x() - size.width() / 2.0);
    const double y = std::round(area.center().y() - size.height() / 2.0);
    return QRect(QPoint(int(x), int(y)), size);
}

void WindowFit::centreOn(QWidget& window, QScreen& screen)
{
    window.setScreen(&screen);
    window.setGeometry(centred(screen.availableGeometry(), window.size()));
}

} // namespace vorlen
