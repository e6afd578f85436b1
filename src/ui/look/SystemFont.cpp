/*
 * Measures, shortens, wraps and draws text in design units, whatever the painter's scale.
 * Measuring uses an enlarged font and scales the result back, while drawing picks a font at the
 * real device pixel size and shrinks the painter to match. Wrapping yields index ranges into a
 * prepared string; wrappedText turns them into lines within the row and height limits, and
 * drawWrapped paints each through drawLine, which elides, aligns and passes a baseline to draw.
 */
#include "ui/look/SystemFont.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace vorlen {

namespace {

// Measures are taken from the font at this many pixels per design unit and
// scaled down: without hinting, advances grow in proportion with the size, and
// a large font leaves no rounding in them.
constexpr int measuringPixelsPerUnit = 8;

// Device pixels per unit of the painter's coordinates.
double deviceScale(const QPainter& painter)
{
    // The determinant is the factor by which areas grow, so its root is the length scale: doubling
    // both axes gives 4, hence 2. Rotation does not alter it, and abs covers mirrored painters,
    // whose determinant is negative.
    return std::sqrt(std::abs(painter.deviceTransform().determinant()));
}

} // namespace

SystemFont::SystemFont(double size, FontWeight weight, FontDesign design)
    : m_size(std::max(size, 0.01))
    , m_weight(weight)
    , m_design(design)
{
}

QFont::Weight SystemFont::qtWeight(FontWeight weight)
{
    switch (weight) {
    // The two lightest names look swapped but keep the order: Qt's Thin (100) is lighter than its
    // ExtraLight (200).
    case FontWeight::ultraLight: return QFont::Thin;
    case FontWeight::thin: return QFont::ExtraLight;
    case FontWeight::light: return QFont::Light;
    case FontWeight::regular: return QFont::Normal;
    case FontWeight::medium: return QFont::Medium;
    case FontWeight::semibold: return QFont::DemiBold;
    case FontWeight::bold: return QFont::Bold;
    case FontWeight::heavy: return QFont::ExtraBold;
    case FontWeight::black: return QFont::Black;
    }
    return QFont::Normal;
}

void SystemFont::loadDatabase()
{
    // Any question about the families fills the database behind its lock.
    (void)QFontDatabase::families();
}

QFont SystemFont::fontAt(int pixels) const
{
    QFont font = QFontDatabase::systemFont(
        m_design == FontDesign::monospaced ? QFontDatabase::FixedFont : QFontDatabase::GeneralFont);
    if (m_design == FontDesign::monospaced)
        font.setStyleHint(QFont::Monospace);
    // Pixel size, not point size, keeps the screen's DPI out of the result. Qt rejects sizes of
    // zero or less, hence the minimum of 1.
    font.setPixelSize(std::max(1, pixels));
    font.setWeight(qtWeight(m_weight));
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

// Rounds to whole pixels, so 13.4 becomes 13, and text set in this font can differ slightly from
// what width() reports.
QFont SystemFont::qfont() const { return fontAt(int(std::lround(m_size))); }

double SystemFont::ascent() const
{
    const int pixels = int(std::lround(m_size * measuringPixelsPerUnit));
    // Scales by the size over the rounded pixels, not by a fixed eighth, which cancels the
    // rounding: size 13.03 measures at 104 pixels, and the factor is 13.03 / 104.
    return QFontMetricsF(fontAt(pixels)).ascent() * m_size / pixels;
}

double SystemFont::descent() const
{
    const int pixels = int(std::lround(m_size * measuringPixelsPerUnit));
    return QFontMetricsF(fontAt(pixels)).descent() * m_size / pixels;
}

double SystemFont::lineHeight() const { return ascent() + descent(); }

double SystemFont::width(const QString& text) const
{
    const int pixels = int(std::lround(m_size * measuringPixelsPerUnit));
    return QFontMetricsF(fontAt(pixels)).horizontalAdvance(text) * m_size / pixels;
}

QString SystemFont::elided(const QString& text, Qt::TextElideMode mode, double width) const
{
    const int pixels = int(std::lround(m_size * measuringPixelsPerUnit));
    // The inverse of the scaling in width(): the limit goes up into measuring pixels, so 100 units
    // at size 13 become 800.
    return QFontMetricsF(fontAt(pixels)).elidedText(text, mode, width * pixels / m_size);
}

SystemFont SystemFont::shrunkToFit(const QString& text, double width, double minimumScale) const
{
    const double natural = this->width(text);
    if (natural <= width || natural <= 0)
        return *this;
    // The minimum scale wins over fitting: text 200 wide in a width of 150 needs 0.75, but with a
    // minimum of 0.8 it stays 160 wide, and the caller has to cope with the overflow. Empty text
    // has no width and returned above.
    return SystemFont(m_size * std::max(minimumScale, width / natural), m_weight, m_design);
}

void SystemFont::draw(QPainter& painter, QPointF baseline, const QString& text) const
{
    // At size 13 and scale 1.5 the ideal is 19.5 pixels, so the font is set at 20. The painter
    // then shrinks by 13 / 20 = 0.65, and the glyphs land at 20 * 0.65 * 1.5 = 19.5 device pixels.
    const int pixels = std::max(1, int(std::lround(m_size * deviceScale(painter))));
    const double unitsPerPixel = m_size / pixels;
    painter.save();
    painter.translate(baseline);
    painter.scale(unitsPerPixel, unitsPerPixel);
    painter.setFont(fontAt(pixels));
    painter.drawText(QPointF(0, 0), text);
    painter.restore();
}

void SystemFont::drawLine(QPainter& painter, const QRectF& rect, Qt::Alignment alignment, const QString& text,
    Qt::TextElideMode elide) const
{
    const QString shown = elided(text, elide, rect.width());
    // Measured after eliding, so centring and right alignment use the text really shown. With no
    // matching flag, the line sits left and top.
    const double textWidth = width(shown);
    double x = rect.left();
    if (alignment & Qt::AlignHCenter)
        x = rect.center().x() - textWidth / 2;
    else if (alignment & Qt::AlignRight)
        x = rect.right() - textWidth;
    double top = rect.top();
    if (alignment & Qt::AlignVCenter)
        top = rect.center().y() - lineHeight() / 2;
    else if (alignment & Qt::AlignBottom)
        top = rect.bottom() - lineHeight();
    draw(painter, QPointF(x, top + ascent()), shown);
}

QList<std::pair<int, int>> SystemFont::wrappedLines(const QString& laidOut, double width) const
{
    // Lay out in the measuring font, so line breaks do not depend on the scale.
    const int pixels = int(std::lround(m_size * measuringPixelsPerUnit));
    const double unitsPerPixel = m_size / pixels;
    QTextLayout layout(laidOut, fontAt(pixels));
    QTextOption option(Qt::AlignLeft);
    // Breaks between words where possible, but splits a word that is wider than the whole line.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QList<std::pair<int, int>> lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width must be set before the range is read, because it decides how much text the
        // line takes and where the next one starts.
        line.setLineWidth(width / unitsPerPixel);
        lines.append({ line.textStart(), line.textLength() });
    }
    layout.endLayout();
    return lines;
}

namespace {

// QTextLayout breaks lines only at the Unicode line separator.
QString withLineSeparators(const QString& text)
{
    QString laidOut = text;
    // The carriage return of a pair becomes a space, so the text keeps its length and the pair
    // does not count as two breaks. Handling pairs first matters: otherwise the lone-return step
    // would turn each into two newlines.
    laidOut.replace(QLatin1String("\r\n"), QStringLiteral(" \n")).replace(u'\r', u'\n').replace(u'\n', QChar::LineSeparator);
    return laidOut;
}

} // namespace

int SystemFont::lineCount(const QString& text, double width) const
{
    if (width <= 0)
        return 0;
    return int(wrappedLines(withLineSeparators(text), width).size());
}

QStringList SystemFont::wrappedText(const QRectF& rect, const QString& text, int maxLines, double lineSpacing) const
{
    if (maxLines <= 0 || rect.width() <= 0)
        return {};
    const QString laidOut = withLineSeparators(text);
    const QList<std::pair<int, int>> lines = wrappedLines(laidOut, rect.width());
    const double step = lineHeight() + lineSpacing;
    // The last row needs no spacing below it, so one spacing is added to the height. With rows of
    // 16 and spacing 2, three rows need 52: (52 + 2 + 0.01) / 18 gives 3. The 0.01 absorbs
    // rounding errors, and one row is kept even in a rect too low for it.
    const int fitting = std::max(1, int(std::floor((rect.height() + lineSpacing + 0.01) / step)));
    const int limit = std::min(maxLines, fitting);

    QStringList shown;
    for (int i = 0; i < lines.size() && shown.size() < limit; ++i) {
        QString line = laidOut.mid(lines[i].first, lines[i].second);
        // Only the last permitted row with text still to come gets this treatment; when everything
        // fits, lines stay as wrapped.
        if (shown.size() + 1 == limit && i + 1 < lines.size()) {
            // The last line takes the rest of its own paragraph, cut to fit;
            // an ellipsis says that more follows, even when that paragraph fits.
            const qsizetype start = lines[i].first;
            const qsizetype end = laidOut.indexOf(QChar::LineSeparator, start);
            const bool laterParagraphs = end >= 0 && !laidOut.mid(end).trimmed().isEmpty();
            QString rest = end < 0 ? laidOut.mid(start) : laidOut.mid(start, end - start);
            while (!rest.isEmpty() && rest.back().isSpace())
                rest.chop(1);
            // Trailing spaces are already gone from the rest, so spaces alone do not count as
            // hidden text. Blank later paragraphs do not either.
            const bool cut = rest.size() > lines[i].second || laterParagraphs;
            line = elided(cut ? rest + QChar(0x2026) : rest, Qt::ElideRight, rect.width());
        }
        line.remove(QChar::LineSeparator);
        while (!line.isEmpty() && line.back().isSpace())
            line.chop(1);
        shown.append(line);
    }
    return shown;
}

int SystemFont::drawWrapped(QPainter& painter, const QRectF& rect, const QString& text, int maxLines,
    double lineSpacing, Qt::Alignment alignment) const
{
    const QStringList lines = wrappedText(rect, text, maxLines, lineSpacing);
    const double step = lineHeight() + lineSpacing;
    // Each row is exactly one line high, so vertical flags in the caller's alignment make no
    // difference.
    for (int i = 0; i < lines.size(); ++i)
        drawLine(painter, QRectF(rect.left(), rect.top() + i * step, rect.width(), lineHeight()), alignment | Qt::AlignTop,
            lines[i], Qt::ElideRight);
    return int(lines.size());
}

} // namespace vorlen
