#pragma once

#include <QPainterPath>
#include <QRectF>

namespace vorlen {

// The shelf's outline: a rectangle whose top corners are rounded and whose
// bottom corners stay square, since the shelf sits on the screen's bottom edge.
struct ShelfTopRoundedCorners {
    static constexpr double shelfRadius = 24;

    static QPainterPath path(const QRectF& rect, double radius = shelfRadius);
};

} // namespace vorlen
