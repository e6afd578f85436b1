#pragma once

#include <QPointF>
#include <QRectF>
#include <QUuid>

namespace vorlen {

// Which point of a card meets the same point of the rail's visible part.
enum class RailScrollAnchor { leading, trailing, trailingInset, center };

// The anchor as a unit point: x from leading 0 to trailing 1, y from top 0 to bottom 1.
QPointF unitPoint(RailScrollAnchor anchor);

// A command to scroll the rail to a clip's card. Every request carries a new
// token, so asking twice for the same card and anchor scrolls twice.
struct RailScrollRequest {
    QUuid id;
    RailScrollAnchor anchor = RailScrollAnchor::leading;
    bool animated = false;
    QUuid token = QUuid::createUuid();

    friend bool operator==(const RailScrollRequest&, const RailScrollRequest&) = default;

    // The horizontal content offset that puts `frame` (content coordinates)
    // at the anchor's point of a viewport `viewportWidth` wide, kept within
    // the content: never before 0, never past contentWidth - viewportWidth.
    // A card brought to the leading edge keeps the rail's leading padding
    // before it, as the first card has at rest, rather than touching the
    // screen's edge.
    static double targetOffset(const QRectF& frame, RailScrollAnchor anchor, double viewportWidth, double contentWidth);
};

} // namespace vorlen
