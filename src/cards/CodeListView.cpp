/*
 * Paints a fixed list of code rows in a scroll area, laid out in design units and scaled to
 * pixels. The scroll bar counts pixels, so painting and characterRect divide its value by the
 * scale before mixing it with row positions. updateScrollRange depends on the viewport height and
 * the scale, and runs again whenever either changes. The rows themselves are set once, in the
 * constructor.
 */
#include "cards/CodeListView.h"

#include "ui/look/DesignScale.h"
#include "ui/look/SystemColors.h"
#include "ui/look/SystemFont.h"

#include <QPainter>
#include <QScrollBar>

#include <cmath>

namespace vorlen {

CodeListView::CodeListView(QList<CodePreviewRow> rows, QWidget* parent)
    : QAbstractScrollArea(parent)
    , m_rows(std::move(rows))
{
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    clearBase(*this);
    updateScrollRange();
}

void CodeListView::updateScrollRange()
{
    const double scale = DesignScale::of(*this);
    // At scale 1, 100 rows need 100 * 19 + 24 = 1924. With a viewport 400 high the range ends at
    // 1524, and it is 0 when everything fits.
    const double content = (m_rows.size() * rowHeight + 2 * padding) * scale;
    const int page = viewport()->height();
    verticalScrollBar()->setRange(0, std::max(0, int(std::ceil(content)) - page));
    verticalScrollBar()->setPageStep(page);
    verticalScrollBar()->setSingleStep(int(std::lround(rowHeight * scale)));
}

namespace {

const SystemFont& lineNumberFont()
{
    static const SystemFont font(11, FontWeight::medium, FontDesign::monospaced);
    return font;
}

const SystemFont& codeFont()
{
    static const SystemFont font(12, FontWeight::regular, FontDesign::monospaced);
    return font;
}

} // namespace

QRect CodeListView::characterRect(qsizetype row, qsizetype column) const
{
    const double scale = DesignScale::of(*this);
    // value() gives a default row for an index out of range. Binding its member to a reference
    // keeps that temporary alive to the end of the method.
    const QString& text = m_rows.value(row).text;
    const double left = padding + numberWidth + numberSpacing + codeFont().width(text.left(column));
    // A column at or past the end of the text still gets a rectangle, 1 wide.
    const double advance = std::max(1.0, column < text.size() ? codeFont().width(text.mid(column, 1)) : 1.0);
    const double top = padding + double(row) * rowHeight - verticalScrollBar()->value() / scale;
    const QRectF design(left, top, advance, rowHeight);
    // Rounds outwards, so the pixel rectangle covers the whole character at fractional scales.
    const QRect pixels = QRectF(design.topLeft() * scale, design.size() * scale).toAlignedRect();
    return QRect(viewport()->mapToGlobal(pixels.topLeft()), pixels.size());
}

void CodeListView::paintEvent(QPaintEvent*)
{
    const SystemFont& numberFont = lineNumberFont();
    const SystemFont& textFont = codeFont();
    const double scale = DesignScale::of(*this);
    const ColorScheme scheme = colorSchemeOf(*this);
    const QColor numberColor = withOpacity(SystemColors::color(SystemColor::secondaryLabel, scheme), 0.62);

    QPainter painter(viewport());
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    painter.scale(scale, scale);
    const double offset = verticalScrollBar()->value() / scale;
    const double visible = viewport()->height() / scale;
    painter.translate(0, -offset);
    const qsizetype first = std::max<qsizetype>(0, qsizetype((offset - padding) / rowHeight));
    // With offset 200 and 100 visible, first is 188 / 19 = 9 and last is 288 / 19 = 15 plus 1, so
    // rows 9 to 15 are drawn, including those cut at either edge.
    const qsizetype last = std::min<qsizetype>(m_rows.size(), qsizetype((offset + visible - padding) / rowHeight) + 1);
    const double width = viewport()->width() / scale;
    // Both columns share the row's text baseline.
    const double baselineInRow = (rowHeight - textFont.lineHeight()) / 2 + textFont.ascent();
    for (qsizetype index = first; index < last; ++index) {
        const CodePreviewRow& row = m_rows.at(index);
        const double top = padding + index * rowHeight;
        const double baseline = top + baselineInRow;
        if (row.lineNumber) {
            const QString number = QString::number(*row.lineNumber);
            painter.setPen(numberColor);
            // Right-aligned to end at 12 + 26 = 38; the code starts 10 further on, at 48. A wider
            // number grows to the left.
            numberFont.draw(painter, QPointF(padding + numberWidth - numberFont.width(number), baseline), number);
        }
        double x = padding + numberWidth + numberSpacing;
        const double right = width - padding;
        for (const CodeRun& run : CodeHighlighter::highlightedLine(row.text.isEmpty() ? QStringLiteral(" ") : row.text, scheme)) {
            if (x >= right)
                break;
            painter.setPen(run.color);
            const double runWidth = textFont.width(run.text);
            // The first run that does not fit is shortened with an ellipsis and ends the row,
            // since whatever follows would lie outside.
            if (x + runWidth > right) {
                textFont.draw(painter, QPointF(x, baseline), textFont.elided(run.text, Qt::ElideRight, right - x));
                break;
            }
            textFont.draw(painter, QPointF(x, baseline), run.text);
            x += runWidth;
        }
    }
}

void CodeListView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollRange();
}

bool CodeListView::event(QEvent* event)
{
    if (event->type() == DesignScale::changeEvent()) {
        // A new scale changes the content height in pixels even if the viewport keeps its size, so
        // no resize event can be relied on here.
        updateScrollRange();
        viewport()->update();
    }
    return QAbstractScrollArea::event(event);
}

} // namespace vorlen
