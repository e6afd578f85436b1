#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QStringList>

#include <optional>

class QPainter;

namespace vorlen {

// Where one symbol name draws from: a freedesktop icon-theme name, looked up
// in the Adwaita theme (then hicolor), or one of our own SVGs where no theme
// icon fits.
struct SymbolSource {
    QString themeIcon;
    QString ownSvg;
};

// The views name their glyphs by symbol names ("doc.on.clipboard",
// "magnifyingglass", "apple.intelligence"). This is the one table that turns
// each into a monochrome image, tinted with the colour the view asks for.
// Icons come from the Adwaita symbolic set whatever icon theme the desktop
// uses, so every glyph keeps the same line style and tints cleanly.
//
// Main thread only (views paint there); images are cached by name, pixel size
// and colour.
class SymbolIcons final {
public:
    // Every symbol name of the table.
    static QStringList names();
    static std::optional<SymbolSource> source(const QString& name);
    // The SVG file a name draws from (a theme file or a resource path); empty
    // when the name is unknown or its theme file is missing. Unknown names
    // draw the fallback glyph instead (see paint).
    static QString filePath(const QString& name);
    static QString fallbackName() { return QStringLiteral("doc"); }

    // The symbol filling a square of `pixels` (aspect kept, centred) in
    // `color`; the colour's alpha carries through.
    static QImage image(const QString& name, int pixels, const QColor& color);
    // Draws the symbol filling `frame`, given in the painter's coordinates
    // (design units under a DesignPainter), sharp at the painter's scale.
    static void paint(QPainter& painter, const QRectF& frame, const QString& name, const QColor& color);
    // Draws the symbol as a glyph of text at `pointSize` would show, centred
    // in `frame`: views give symbol sizes as font sizes.
    static void paint(QPainter& painter, const QRectF& frame, const QString& name, double pointSize,
        const QColor& color);
    // The side of the square a symbol at `pointSize` occupies.
    static double glyphSide(double pointSize) { return pointSize * 1.2; }

    // For menus and stock widgets: the symbol in `color` at the usual icon sizes.
    static QIcon icon(const QString& name, const QColor& color);
};

} // namespace vorlen
