/*
 * Keeps each fixed colour in a function-local static, built on the first call and returned by
 * value, and builds horizontal gradients from two given colours.
 */
#include "ui/controls/TamrixPalette.h"

namespace vorlen {

namespace TamrixPalette {

QColor accentStart()
{
    static const QColor color(127, 103, 217);
    return color;
}

QColor accentEnd()
{
    static const QColor color(193, 146, 212);
    return color;
}

QColor greenStart()
{
    static const QColor color(42, 205, 112);
    return color;
}

QColor greenEnd()
{
    static const QColor color(56, 210, 159);
    return color;
}

QLinearGradient horizontal(const QRectF& rect, const QColor& start, const QColor& end)
{
    // Equal heights make the colour vary only sideways; the coordinates are absolute, so the
    // gradient fits this rectangle alone.
    QLinearGradient gradient(rect.left(), rect.center().y(), rect.right(), rect.center().y());
    gradient.setColorAt(0, start);
    gradient.setColorAt(1, end);
    return gradient;
}

} // namespace TamrixPalette

} // namespace vorlen
