#pragma once

#include "model/ClipKind.h"
#include "ui/look/ColorScheme.h"

#include <QColor>
#include <QRectF>
#include <QString>

#include <functional>

#include <optional>

class QPainter;

namespace vorlen {

// The colour swatches the folder menu and the folder editor share, each
// drawn centred in a 28-unit square whose circle takes the clicks.
class FolderColorSwatch final {
public:
    static constexpr double side = 28;

    // A preset: a 16-unit disc in its colour; when selected, a glow of
    // `glowOpacity` and a 25-unit ring at `ringOpacity`.
    static void paintPreset(QPainter& painter, const QRectF& frame, ClipFolderColor color, bool isSelected,
        double glowOpacity, double ringOpacity, ColorScheme scheme);
    // The custom colour: always the rainbow disc; the chosen colour (black
    // when none) only tints a selected swatch's glow.
    static void paintCustom(QPainter& painter, const QRectF& frame, const std::optional<QColor>& glow, bool isSelected,
        ColorScheme scheme);
    static bool hits(const QRectF& frame, QPointF point);
    // The tip over the swatch under `point`, the presets of the folder
    // palette then the custom one, each at `frameOf(index)`; empty off them.
    static QString toolTipAt(QPointF point, const std::function<QRectF(qsizetype)>& frameOf);
};

} // namespace vorlen
