#pragma once

#include <QColor>
#include <QString>
#include <optional>

namespace vorlen {

// The colour of "#RGB", "#RGBA", "#RRGGBB" or "#RRGGBBAA" (hash optional,
// digits in either case, white space around ignored); nothing for any other text.
std::optional<QColor> parseHexColor(const QString& text);

// The colour of a text in any notation colorNotation names: the hex forms
// above, and the functional rgb(), rgba(), hsl() and hsla() forms with commas
// or with spaces and "/ alpha", numbers or percentages, hues in deg, grad, rad
// or turn. Channels land on whole bytes, so every form reads to the same
// colour as its hex form. Nothing for any other text (one colour, nothing else).
std::optional<QColor> parseColor(const QString& text);

// "#RRGGBB" in upper case from the colour's sRGB components (alpha ignored);
// nothing for an invalid colour.
std::optional<QString> hexString(const QColor& color);

// "HEX", "RGB", "RGBA", "HSL" or "HSLA" for a text that looks like a colour in
// that notation; nothing otherwise.
std::optional<QString> colorNotation(const QString& text);

} // namespace vorlen
