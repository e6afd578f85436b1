/*
 * Turns an anchor into a fraction of the card's and the viewport's width, and from it the clamped
 * offset at which both points meet.
 */
#include "shelf/rail/RailScrollRequest.h"

#include "shelf/rail/ClipRailGeometryCache.h"

#include <algorithm>

namespace vorlen {

QPointF unitPoint(RailScrollAnchor anchor)
{
    switch (anchor) {
    case RailScrollAnchor::leading: return { 0, 0.5 };
    case RailScrollAnchor::trailing: return { 1, 0.5 };
    case RailScrollAnchor::trailingInset: return { 0.96, 0.5 };
    case RailScrollAnchor::center: return { 0.5, 0.5 };
    }
    return { 0, 0.5 };
}

double RailScrollRequest::targetOffset(const QRectF& frame, RailScrollAnchor anchor, double viewportWidth,
    double contentWidth)
{
    const double x = unitPoint(anchor).x();
    const double inset = anchor == RailScrollAnchor::leading ? RailMetrics::leadingPadding : 0;
    // Centring a card at x 1000, 200 wide, in a viewport of 800 gives 1000 + 100 - 400 = 700.
    const double wanted = frame.x() + x * frame.width() - x * viewportWidth - inset;
    const double maximum = std::max(0.0, contentWidth - viewportWidth);
    return std::clamp(wanted, 0.0, maximum);
}

} // namespace vorlen
