/*
 * Computes the frame of the helper panel around an anchor point, in coordinates whose y grows
 * downwards. It picks a screen area first, then the vertical side, then the horizontal position.
 * It keeps no state and asks Qt for no screens: the caller passes them in, so the result depends
 * on the arguments alone.
 */
#include "panels/PasteHelperPlacement.h"

#include <algorithm>

namespace vorlen {

namespace {

constexpr double anchorGap = 12;
constexpr double screenMargin = 10;

// The right and bottom edges do not count, so a point on the seam of two screens belongs to one of
// them: x = 1920 is in the screen starting there, not in the one ending there.
bool holds(const QRectF& rect, QPointF point)
{
    return point.x() >= rect.left() && point.x() < rect.right() && point.y() >= rect.top() && point.y() < rect.bottom();
}

} // namespace

PasteHelperPanelLayout pasteHelperLayout(QPointF anchor, QSizeF size, const QList<PlacementScreen>& screens,
    std::optional<int> primaryScreen)
{
    QRectF area(0, 0, 1280, 720);
    const auto containing = std::find_if(screens.begin(), screens.end(),
        [&](const PlacementScreen& screen) { return holds(screen.geometry, anchor); });
    if (containing != screens.end())
        area = containing->available;
    else if (primaryScreen && *primaryScreen >= 0 && *primaryScreen < screens.size())
        area = screens[*primaryScreen].available;

    const double w = size.width();
    const double h = size.height();
    const double ax = anchor.x();
    const double ay = anchor.y();
    PasteHelperPanelLayout result;
    // With a height of 220 and an area from 0 to 1080, an anchor at y = 300 gives top = 312, as
    // 532 is within 1070. At y = 900 the end would be 1132, so top becomes 900 - 12 - 220 = 668.
    double top = ay + anchorGap;
    if (top + h <= area.bottom() - screenMargin) {
        result.layout.placement = PasteHelperPopoverLayout::Placement::aboveAnchor;
    } else if (ay - anchorGap - h >= area.top() + screenMargin) {
        top = ay - anchorGap - h;
        result.layout.placement = PasteHelperPopoverLayout::Placement::belowAnchor;
    } else {
        // Neither fits: below the anchor as far as the screen allows, never
        // closer than the margin to the bottom edge.
        top = std::min(area.bottom() - screenMargin - h, std::max(ay + anchorGap, area.top() + screenMargin));
        result.layout.placement = ay >= top + h ? PasteHelperPopoverLayout::Placement::belowAnchor
                                                : PasteHelperPopoverLayout::Placement::aboveAnchor;
    }
    // A screen narrower than the panel keeps the left margin.
    const double left = std::max(area.left() + screenMargin, std::min(ax - w / 2, area.right() - w - screenMargin));
    result.frame = QRectF(left, top, w, h);
    return result;
}

} // namespace vorlen
