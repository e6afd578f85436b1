/*
 * Traces the outline clockwise from the bottom left, turning only the two top corners into arcs.
 */
#include "shelf/ShelfTopRoundedCorners.h"

#include <algorithm>

namespace vorlen {

QPainterPath ShelfTopRoundedCorners::path(const QRectF& rect, double radius)
{
    // Half the shorter side is the limit: a rect 100 wide and 30 high gets 15, not 24.
    const double r = std::clamp(radius, 0.0, std::min(rect.width(), rect.height()) / 2);
    QPainterPath path;
    path.moveTo(rect.left(), rect.bottom());
    path.lineTo(rect.left(), rect.top() + r);
    path.arcTo(QRectF(rect.left(), rect.top(), 2 * r, 2 * r), 180, -90);
    path.lineTo(rect.right() - r, rect.top());
    path.arcTo(QRectF(rect.right() - 2 * r, rect.top(), 2 * r, 2 * r), 90, -90);
    path.lineTo(rect.right(), rect.bottom());
    path.closeSubpath();
    return path;
}

} // namespace vorlen
