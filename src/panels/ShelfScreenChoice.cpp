/*
 * Plain arithmetic without shared state that places the shelf and its dimming overlay on a screen
 * and judges two kinds of three-finger movement.
 */
#include "panels/ShelfScreenChoice.h"

#include <cmath>

namespace vorlen {

QRect shelfFrame(const QRect& screen, double height)
{
    // Whole pixels, rounded up so no row of the requested height is lost.
    const int pixels = std::min(screen.height(), int(std::ceil(height - 1e-9)));
    return QRect(screen.x(), screen.y() + screen.height() - pixels, screen.width(), pixels);
}

std::optional<QRect> dimmingFrame(const QList<QRect>& screens, const QRect& shelf, std::optional<QRect> targetScreen)
{
    // Taken as y plus height, because QRect::bottom() gives one pixel less.
    const int shelfBottom = shelf.y() + shelf.height();
    for (const QRect& screen : screens) {
        if (screen.intersects(shelf) && std::abs(screen.y() + screen.height() - shelfBottom) < 1)
            return screen;
    }
    return targetScreen;
}

bool isThreeFingerTouchSwipeDown(QPointF start, QPointF now)
{
    const double dy = now.y() - start.y();
    const double dx = now.x() - start.x();
    // With dx 0.02 the 0.08 minimum decides; with dx 0.1 the movement must exceed 0.135, which
    // keeps slanted swipes out.
    return std::abs(dy) >= 0.08 && dy < 0 && std::abs(dy) > 1.35 * std::abs(dx);
}

bool isThreeFingerPanDown(QPointF translation)
{
    return std::abs(translation.y()) >= 58 && translation.y() < 0
        && std::abs(translation.y()) > 1.35 * std::abs(translation.x());
}

} // namespace vorlen
