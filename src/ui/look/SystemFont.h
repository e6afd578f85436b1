#pragma once

#include <QFont>
#include <QList>
#include <QRectF>
#include <QString>
#include <QStringList>

class QPainter;

namespace vorlen {

// Font weights by the names the views use.
enum class FontWeight { ultraLight, thin, light, regular, medium, semibold, bold, heavy, black };

// The system font in its standard form, its monospaced companion, or rounded
// (which the desktop has no face for, so it falls back to the standard one).
enum class FontDesign { standard, monospaced, rounded };

// The desktop's font at a size in design units, fractions included (12.5,
// 10.5). Qt renders text only at whole pixel sizes (a 12.5-pixel font comes
// out at 13), so painted text goes through this type: it picks the whole
// pixel size nearest to the size on the device and scales the drawing by
// what remains, which keeps the size exact at every window scale. Measures
// are in design units and the same at every scale; hinting is off, so a title
// cut at one scale is cut at the same letter at another.
class SystemFont final {
public:
    explicit SystemFont(double size, FontWeight weight = FontWeight::regular, FontDesign design = FontDesign::standard);

    double size() const { return m_size; }
    FontWeight weight() const { return m_weight; }
    FontDesign design() const { return m_design; }

    // The font for stock widgets (a text field) at design scale 1; its size is
    // rounded to whole pixels by Qt.
    QFont qfont() const;

    double ascent() const;
    double descent() const;
    // Ascent plus descent: the height of one line without extra spacing.
    double lineHeight() const;
    double width(const QString& text) const;
    QString elided(const QString& text, Qt::TextElideMode mode, double width) const;
    // This font made smaller, down to `minimumScale` of its size, so that
    // `text` fits `width` where it can: a label that shrinks before it is cut.
    SystemFont shrunkToFit(const QString& text, double width, double minimumScale) const;

    // Draws `text` from `baseline` at exactly this size.
    void draw(QPainter& painter, QPointF baseline, const QString& text) const;
    // One line in `rect`, aligned by `alignment` (horizontal and vertical
    // flags), shortened with an ellipsis by `elide` when it does not fit.
    void drawLine(QPainter& painter, const QRectF& rect, Qt::Alignment alignment, const QString& text,
        Qt::TextElideMode elide = Qt::ElideRight) const;
    // Text wrapped at word boundaries into `rect`, top-aligned, each line
    // `lineSpacing` further apart than lineHeight, at most `maxLines` lines
    // (the last shortened at its end when text remains); returns the lines drawn.
    int drawWrapped(QPainter& painter, const QRectF& rect, const QString& text, int maxLines, double lineSpacing = 0,
        Qt::Alignment alignment = Qt::AlignLeft) const;

    // The lines drawWrapped draws of `text` in `rect`: at most `maxLines`,
    // and only as many as the rect's height holds. When text remains, the
    // last ends in an ellipsis and shows only its own line: the lines after
    // it are not run into it.
    QStringList wrappedText(const QRectF& rect, const QString& text, int maxLines, double lineSpacing = 0) const;
    // How many lines drawWrapped makes of `text` at `width`, without a limit.
    int lineCount(const QString& text, double width) const;

    static QFont::Weight qtWeight(FontWeight weight);

    // Reads the system's fonts into the toolkit's font database, which the
    // first text measured would otherwise do on the spot (the font
    // configuration and every font's cache: a few hundred milliseconds on a
    // busy machine). Safe on any thread; the first call does the work.
    static void loadDatabase();

private:
    // Start and length of each line of `laidOut` (line breaks as separators).
    QList<std::pair<int, int>> wrappedLines(const QString& laidOut, double width) const;
    // The font at `pixels` whole pixels.
    QFont fontAt(int pixels) const;

    double m_size;
    FontWeight m_weight;
    FontDesign m_design;
};

} // namespace vorlen
