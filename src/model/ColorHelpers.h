#pragma once

#include <QColor>
#include <QString>
#include <optional>

namespace vorlen {

// The colour of "#RGB", "#RGBA", "#RRGGBB" or "#RRGGBBAA" (hash optional,
// digits in either case, white space around ignored); nothing for any other text.
std::optional<QColor> parseHexColor(const QString& text);

// "#RRGGBB" in upper case from the colour's sRGB components (alpha ignored);
// nothing for an invalid colour.
std::optional<QString> hexString(const QColor& color);

// "HEX", "RGB", "RGBA", "HSL" or "HSLA" for a text that looks like a colour in
// that notation; nothing otherwise.
std::optional<QString> colorNotation(const QString& text);

} // namespace vorlen
