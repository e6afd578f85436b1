/*
 * Draws a column of menu rows and finds the row under the pointer itself, without child buttons.
 * rowRect supplies the geometry for both painting and hit testing, in design units, and rowAt
 * converts the pointer position to match. The row found is kept in m_hovered for painting, while a
 * release looks it up again and runs a callback. m_isWorking decides what an index means: an entry
 * of m_actions, or the status line at 0 and the cancel row at 1.
 */
#include "cards/IntelligenceActionMenuPopover.h"

#include "ui/look/DesignScale.h"
#include "ui/look/SymbolIcons.h"
#include "ui/look/SystemColors.h"
#include "ui/look/SystemFont.h"

#include <QMouseEvent>
#include <QPainterPath>

namespace vorlen {

namespace {

const SystemFont& rowFont()
{
    static const SystemFont font(13, FontWeight::semibold);
    return font;
}

} // namespace

IntelligenceActionMenuPopover::IntelligenceActionMenuPopover(QList<IntelligenceAction> actions, bool isWorking,
    std::function<void(IntelligenceAction)> perform, std::function<void()> cancel, QWidget* parent)
    : QWidget(parent)
    , m_actions(std::move(actions))
    , m_isWorking(isWorking)
    , m_perform(std::move(perform))
    , m_cancel(std::move(cancel))
{
    // Without tracking, move events arrive only while a button is held, and the hover highlight
    // would not follow the pointer.
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
}

void IntelligenceActionMenuPopover::setWorking(bool isWorking)
{
    if (m_isWorking == isWorking)
        return;
    m_isWorking = isWorking;
    // The index belonged to the other set of rows, so keeping it would highlight an unrelated one.
    m_hovered.reset();
    // The number of rows, and with it the size hint, differs between the two states.
    updateGeometry();
    update();
}

qsizetype IntelligenceActionMenuPopover::rowCount() const
{
    if (m_isWorking)
        return offersCancel() ? 2 : 1;
    return m_actions.size();
}

QSize IntelligenceActionMenuPopover::sizeHint() const
{
    const qsizetype rows = rowCount();
    // Three rows take 3 * 34 + 2 * 4 = 110, and 126 with the padding. No rows is handled apart, as
    // the formula would otherwise subtract a gap.
    const double content = rows == 0 ? 0 : rows * rowHeight + (rows - 1) * spacing;
    return DesignScale::toPixels(*this, QSizeF(width, content + 2 * verticalPadding));
}

QRectF IntelligenceActionMenuPopover::rowRect(qsizetype index) const
{
    // Row 0 spans 8 to 42 and row 1 starts at 46. The gap between them belongs to no row, so a
    // pointer at 44 hovers nothing.
    return QRectF(8, verticalPadding + index * (rowHeight + spacing), width - 16, rowHeight);
}

std::optional<qsizetype> IntelligenceActionMenuPopover::rowAt(QPointF widgetPoint) const
{
    const QPointF point = DesignScale::toDesign(*this, widgetPoint);
    if (m_isWorking) {
        // "Working..." is no choice; only the row under it is.
        if (offersCancel() && rowRect(1).contains(point))
            return 1;
        return std::nullopt;
    }
    for (qsizetype index = 0; index < m_actions.size(); ++index) {
        if (rowRect(index).contains(point))
            return index;
    }
    return std::nullopt;
}

void IntelligenceActionMenuPopover::paintEvent(QPaintEvent*)
{
    const ColorScheme scheme = colorSchemeOf(*this);
    DesignPainter painter(this);
    const SystemFont& font = rowFont();
    if (m_isWorking) {
        // The label padded 12 either side, full width, 34 high.
        const QColor secondary = SystemColors::color(SystemColor::secondaryLabel, scheme);
        const QRectF row(12, verticalPadding, width - 24, rowHeight);
        const double side = SymbolIcons::glyphSide(13);
        SymbolIcons::paint(painter, QRectF(row.left(), row.center().y() - side / 2, side, side), QStringLiteral("sparkles"),
            13, secondary);
        painter.setPen(secondary);
        font.drawLine(painter, row.adjusted(side + 6, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Working..."));
        // An empty optional compares unequal to any index, so no separate check for a missing
        // hover is needed.
        if (offersCancel())
            paintRow(painter, rowRect(1), m_hovered == 1, QStringLiteral("xmark"), QStringLiteral("Cancel"));
        return;
    }
    for (qsizetype index = 0; index < m_actions.size(); ++index) {
        const IntelligenceAction action = m_actions.at(index);
        paintRow(painter, rowRect(index), m_hovered == index, systemImage(action), title(action));
    }
}

void IntelligenceActionMenuPopover::paintRow(QPainter& painter, const QRectF& row, bool hovered, const QString& symbol,
    const QString& title) const
{
    const ColorScheme scheme = colorSchemeOf(*this);
    const bool dark = scheme == ColorScheme::dark;
    const QColor primary = SystemColors::color(SystemColor::label, scheme);
    if (hovered) {
        const QColor blue = SystemColors::color(SystemColor::blue, scheme);
        QPainterPath shape;
        shape.addRoundedRect(row, 9, 9);
        painter.fillPath(shape, withOpacity(blue, dark ? 0.24 : 0.12));
        // The outline is centred on the row's edge, so half of its width falls outside the row.
        painter.strokePath(shape, QPen(withOpacity(blue, dark ? 0.32 : 0.16), 1));
    }
    const QColor color = hovered ? primary : withOpacity(primary, 0.9);
    const QRectF label = row.adjusted(12, 0, -12, 0);
    const double side = SymbolIcons::glyphSide(13);
    SymbolIcons::paint(painter, QRectF(label.left(), label.center().y() - side / 2, side, side), symbol, 13, color);
    painter.setPen(color);
    // The title starts 8 after the symbol, whose side was measured for the same size of 13 that it
    // is painted at.
    rowFont().drawLine(painter, label.adjusted(side + 8, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, title);
}

void IntelligenceActionMenuPopover::mouseMoveEvent(QMouseEvent* event)
{
    const std::optional<qsizetype> row = rowAt(event->position());
    // Repaints only when the pointer enters another row or leaves one, not on every move.
    if (row != m_hovered) {
        m_hovered = row;
        update();
    }
}

void IntelligenceActionMenuPopover::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // The row under the release decides; where the button went down is not recorded.
    const std::optional<qsizetype> row = rowAt(event->position());
    if (!row)
        return;
    // While working, rowAt can return only the cancel row, so a row found here needs no further
    // check.
    if (m_isWorking) {
        if (m_cancel)
            m_cancel();
    } else if (m_perform) {
        // The index came from walking m_actions in rowAt, so it is within range.
        m_perform(m_actions.at(*row));
    }
}

void IntelligenceActionMenuPopover::leaveEvent(QEvent* event)
{
    // Once the pointer is outside no move event comes to clear the highlight, so it is dropped
    // here.
    if (m_hovered) {
        m_hovered.reset();
        update();
    }
    QWidget::leaveEvent(event);
}

bool IntelligenceActionMenuPopover::event(QEvent* event)
{
    // The size hint is in pixels and so depends on the scale; the layout has to ask for it again.
    if (event->type() == DesignScale::changeEvent())
        updateGeometry();
    return QWidget::event(event);
}

} // namespace vorlen
