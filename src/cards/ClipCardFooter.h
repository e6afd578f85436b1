#pragma once

#include "ui/look/ColorScheme.h"

#include <QColor>
#include <QImage>
#include <QString>

#include <optional>

namespace vorlen {

class ClipCardTexts;

// The footer's two lines: an optional detail above the metrics. Both are
// trimmed of white space and line breaks; an empty detail is none.
struct ClipCardFooterContent {
    std::optional<QString> detail;
    QString metrics;

    ClipCardFooterContent(const std::optional<QString>& detail, const QString& metrics);

    friend bool operator==(const ClipCardFooterContent&, const ClipCardFooterContent&) = default;
};

// How the footer band stays legible: a gradient scrim to black (dark) or
// white over pictures and swatches, or a solid band over text-like canvases.
struct ClipCardFooterTreatment {
    enum class Kind { scrim, solid };
    Kind kind = Kind::solid;
    bool isDark = false;

    static ClipCardFooterTreatment scrim(bool isDark) { return { Kind::scrim, isDark }; }
    static ClipCardFooterTreatment solid() { return { Kind::solid, false }; }

    friend bool operator==(const ClipCardFooterTreatment&, const ClipCardFooterTreatment&) = default;
};

// What the footer says for this clip; `thumbnail` is the card's current one (null: none yet).
ClipCardFooterContent footerContent(const ClipCardTexts& texts, const QImage& thumbnail);
ClipCardFooterTreatment footerTreatment(const ClipCardTexts& texts, const QImage& thumbnail, ColorScheme scheme);
// A swatch is light above Rec. 709 luma 0.56; without a colour it counts as
// light in the dark scheme and dark in the light one.
bool colorSwatchIsLight(const std::optional<QColor>& color, ColorScheme scheme);

} // namespace vorlen
