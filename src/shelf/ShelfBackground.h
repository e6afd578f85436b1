#pragma once

#include "ui/look/ColorScheme.h"

#include <QRectF>

class QPainter;

namespace vorlen {

// The layered plate behind the shelf, back to front: the plate, the window
// wash, a tint, the top sheen, the highlight line and the soft shadow above
// the edge, all clipped to the shelf's top-rounded outline. An X11 window
// cannot count on a compositor that blurs what lies behind it, so the plate
// is a more opaque fill of the HUD material instead of a blur.
struct ShelfBackground {
    static void paint(QPainter& painter, const QRectF& shelfRect, ColorScheme scheme);
};

} // namespace vorlen
