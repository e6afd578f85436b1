#pragma once

#include "panels/PasteHelperPanelControlling.h"

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <optional>

namespace vorlen {

// A screen as the helper's placement sees it (Qt's global logical pixels).
struct PlacementScreen {
    QRectF geometry; // the whole screen
    QRectF available; // without panels and docks
};

struct PasteHelperPanelLayout {
    QRectF frame;
    PasteHelperPopoverLayout layout;
};

// Where a helper panel of `size` stands for `anchor`: below it with a 12-point
// gap when that fits, else above it, else clamped to the screen; horizontally
// centred on it; always 10 points inside the available area of the screen
// holding the anchor (else the primary one, else a 1280 x 720 stand-in).
PasteHelperPanelLayout pasteHelperLayout(QPointF anchor, QSizeF size, const QList<PlacementScreen>& screens,
    std::optional<int> primaryScreen);

} // namespace vorlen
