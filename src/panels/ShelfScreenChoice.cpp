#include "panels/ShelfScreenChoice.h"

#include <cmath>

namespace vorlen {

namespace {

// The front window that counts must be a real window, not a sliver of one.
constexpr int minimumWindowWidth = 80;
constexpr int minimumWindowHeight = 60;

} // namespace

std::optional<int> screenWithLargestOverlap(const QList<QRect>& screens, const QRect& rect)
{
    std::optional<int> best;
    qint64 bestArea = 0;
    for (int i = 0; i < screens.size(); ++i) {
        const QRect overlap = screens[i].intersected(rect);
        if (overlap.isEmpty())
            continue;
        const qint64 area = qint64(overlap.width()) * overlap.height();
        if (!best || area > bestArea) {
            best = i;
            bestArea = area;
        }
    }
    return best;
}

std::optional<int> screenContainingPoint(const QList<QRect>& screens, QPoint point)
{
    for (int i = 0; i < screens.size(); ++i)
        if (screens[i].contains(point))
            return i;
    return std::nullopt;
}

std::optional<int> shelfTargetScreen(const ShelfScreenInputs& inputs)
{
    for (const QRect& frame : inputs.frontmostWindowFrames) {
        if (frame.width() < minimumWindowWidth || frame.height() < minimumWindowHeight)
            continue;
        if (const auto screen = screenWithLargestOverlap(inputs.screens, frame))
            return screen;
    }
    if (const auto screen = screenContainingPoint(inputs.screens, inputs.pointer))
        return screen;
    if (inputs.primaryScreen && *inputs.primaryScreen >= 0 && *inputs.primaryScreen < inputs.screens.size())
        return inputs.primaryScreen;
    if (!inputs.screens.isEmpty())
        return 0;
    return std::nullopt;
}

QRect shelfFrame(const QRect& screen, double height)
{
    // Whole pixels, rounded up so no row of the requested height is lost.
    const int pixels = std::min(screen.height(), int(std::ceil(height - 1e-9)));
    return QRect(screen.x(), screen.y() + screen.height() - pixels, screen.width(), pixels);
}

std::optional<QRect> dimmingFrame(const QList<QRect>& screens, const QRect& shelf, std::optional<QRect> targetScreen)
{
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
    return std::abs(dy) >= 0.08 && dy < 0 && std::abs(dy) > 1.35 * std::abs(dx);
}

bool isThreeFingerPanDown(QPointF translation)
{
    return std::abs(translation.y()) >= 58 && translation.y() < 0
        && std::abs(translation.y()) > 1.35 * std::abs(translation.x());
}

} // namespace vorlen
