/*
 * Paints the badge button and the content of its details popover. Both lay themselves out in
 * design points and let DesignScale turn the size into pixels, again after each scale change.
 * Their setters store the appearance and rows, and painting reads only that stored copy. The
 * details view works out its height from the wrapped text, and its painting repeats the same sums,
 * so a change to a font, gap or line count must be made in both.
 */
#include "shelf/header/SyncStatusBadge.h"

#include "ui/controls/ButtonKeys.h"
#include "ui/look/DesignScale.h"
#include "ui/controls/FocusRing.h"
#include "ui/controls/HeaderIconButton.h"
#include "ui/look/SymbolIcons.h"
#include "ui/look/SystemFont.h"

namespace vorlen {

namespace {

const SystemFont badgeTitleFont { 14, FontWeight::bold };
const SystemFont badgeMessageFont { 11.5, FontWeight::medium };
const SystemFont rowLabelFont { 11.5, FontWeight::semibold };
// The desktop font's digits are all one width, so counts line up as they change.
const SystemFont rowValueFont { 11.5, FontWeight::bold };
const SystemFont footnoteFont { 11, FontWeight::medium };
constexpr double detailsSymbolPointSize = 18;
constexpr double headerSpacing = 10;
constexpr double rowSpacing = 7;
// 292 points less 14 on each side leaves 264 for the content.
constexpr double contentWidth = SyncDetailsView::width - 2 * SyncDetailsView::padding;

// Lines of `text` wrapped into `width`, as drawWrapped lays them out.
int wrappedLineCount(const SystemFont& font, const QString& text, double width)
{
    // Skipping empty parts makes a run of spaces count as one, and an empty text gives 0 lines,
    // which the callers raise to 1.
    QStringList words = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    int lines = 0;
    QString line;
    for (const QString& word : words) {
        const QString candidate = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
        // A word that is too wide on its own still gets a line and is not split. With width 100, a
        // space of 5 and words of 60, 30 and 50, the first two fill 95, the third would need 150
        // and starts line two.
        if (!line.isEmpty() && font.width(candidate) > width) {
            ++lines;
            line = word;
        } else {
            line = candidate;
        }
    }
    // The line still being filled when the words run out has not been counted yet.
    return lines + (line.isEmpty() ? 0 : 1);
}

} // namespace

SyncStatusBadge::SyncStatusBadge(QWidget* parent)
    : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    // Tab reaches it among the header's buttons; a click never takes the keyboard.
    setFocusPolicy(Qt::TabFocus);
    // 16 is half of the 32-point face.
    FocusRing::setCornerRadius(*this, 16);
    setAccessibleName(SyncStatusAppearance::accessibilityLabel());
    setFixedSize(sizeHint());
    DesignScale::onChange(*this, [this] { setFixedSize(sizeHint()); });
}

void SyncStatusBadge::keyPressEvent(QKeyEvent* event)
{
    // Return is tried first; other keys, such as Space, keep the stock button behaviour.
    if (!clickOnReturn(*this, *event))
        QAbstractButton::keyPressEvent(event);
}

void SyncStatusBadge::setAppearance(const SyncStatusAppearance& appearance)
{
    m_appearance = appearance;
    // The phase is otherwise told only by the painted dot, so the tooltip and the accessible
    // description carry it as text.
    setToolTip(appearance.title);
    setAccessibleDescription(appearance.title);
    update();
}

QSize SyncStatusBadge::sizeHint() const
{
    // 33.5 points each way: the face plus the dot's overhang, since a widget's painting is clipped
    // to its own bounds.
    return DesignScale::toPixels(*this, { 32 + dotOverhang, 32 + dotOverhang });
}

void SyncStatusBadge::paintEvent(QPaintEvent*)
{
    DesignPainter painter(this);
    if (isDown())
        painter.setOpacity(0.7);
    HeaderIconButton::paintFace(painter, faceFrame(), QStringLiteral("icloud"), 15, *this);
    // The dot comes after the face because the two frames overlap and the dot must lie on top.
    const QRectF dot = dotFrame();
    painter.setPen(Qt::NoPen);
    painter.setBrush(SystemColors::color(m_appearance.dotColor, *this));
    painter.drawEllipse(dot);
    SymbolIcons::paint(painter, dot, m_appearance.dotSymbol, m_appearance.dotPointSize, Qt::white);
}

SyncDetailsView::SyncDetailsView(QWidget* parent)
    : QWidget(parent)
{
    setFocusPolicy(Qt::NoFocus);
}

void SyncDetailsView::setContent(const SyncStatusAppearance& appearance, const QList<SyncStatusRow>& rows)
{
    m_appearance = appearance;
    m_rows = rows;
    // The height depends on the message's line count and the number of rows, so both must be
    // stored before sizeHint() is asked.
    setFixedSize(sizeHint());
    updateGeometry();
    update();
}

double SyncDetailsView::headerHeight() const
{
    const double textWidth = contentWidth - SymbolIcons::glyphSide(detailsSymbolPointSize) - headerSpacing;
    const int messageLines = std::max(1, wrappedLineCount(badgeMessageFont, m_appearance.message, textWidth));
    const double text = badgeTitleFont.lineHeight() + 2 + messageLines * badgeMessageFont.lineHeight();
    // A one-line message may leave the text shorter than the symbol; the taller of the two sets
    // the height.
    return std::max(text, SymbolIcons::glyphSide(detailsSymbolPointSize));
}

double SyncDetailsView::footnoteHeight() const
{
    return std::max(1, wrappedLineCount(footnoteFont, SyncStatusAppearance::footnote(), contentWidth))
        * footnoteFont.lineHeight();
}

double SyncDetailsView::designHeight() const
{
    const double rowHeight = std::max(rowLabelFont.lineHeight(), rowValueFont.lineHeight());
    // Gaps lie only between rows: five rows have four gaps, 28 points in all. The lower bound of 0
    // keeps an empty list from subtracting a gap.
    const double counts = m_rows.size() * rowHeight + std::max<qsizetype>(0, m_rows.size() - 1) * rowSpacing;
    // Header, divider, counts and the note, 12 points apart.
    return 2 * padding + headerHeight() + spacing + 1 + spacing + counts + spacing + footnoteHeight();
}

QSize SyncDetailsView::sizeHint() const
{
    return DesignScale::toPixels(*this, { width, designHeight() });
}

void SyncDetailsView::paintEvent(QPaintEvent*)
{
    DesignPainter painter(this);
    const QColor primary = SystemColors::color(SystemColor::label, *this);
    const QColor secondary = SystemColors::color(SystemColor::secondaryLabel, *this);
    double y = padding;

    // Header: the symbol beside the headline and its sentence.
    const double header = headerHeight();
    const double symbolSide = SymbolIcons::glyphSide(detailsSymbolPointSize);
    SymbolIcons::paint(painter, QRectF(padding, y + (header - symbolSide) / 2, symbolSide, symbolSide),
        m_appearance.detailsSymbol, detailsSymbolPointSize, SystemColors::color(m_appearance.detailsColor, *this));
    const double textX = padding + symbolSide + headerSpacing;
    const double textWidth = contentWidth - symbolSide - headerSpacing;
    const int messageLines = std::max(1, wrappedLineCount(badgeMessageFont, m_appearance.message, textWidth));
    const double textHeight = badgeTitleFont.lineHeight() + 2 + messageLines * badgeMessageFont.lineHeight();
    // The text block is centred in the header, as the symbol is, so whichever is shorter sits
    // beside the middle of the other.
    double textY = y + (header - textHeight) / 2;
    painter.setPen(primary);
    badgeTitleFont.drawLine(painter, QRectF(textX, textY, textWidth, badgeTitleFont.lineHeight()),
        Qt::AlignLeft | Qt::AlignVCenter, m_appearance.title);
    textY += badgeTitleFont.lineHeight() + 2;
    painter.setPen(secondary);
    badgeMessageFont.drawWrapped(painter, QRectF(textX, textY, textWidth, messageLines * badgeMessageFont.lineHeight()),
        m_appearance.message, messageLines);
    y += header + spacing;

    painter.fillRect(QRectF(padding, y, contentWidth, 1), SystemColors::color(SystemColor::separator, *this));
    y += 1 + spacing;

    const double rowHeight = std::max(rowLabelFont.lineHeight(), rowValueFont.lineHeight());
    for (const SyncStatusRow& row : m_rows) {
        const QRectF line(padding, y, contentWidth, rowHeight);
        const double valueWidth = rowValueFont.width(row.value);
        painter.setPen(secondary);
        // The label's box ends 8 points before the value's text, so the value is measured first.
        rowLabelFont.drawLine(painter, line.adjusted(0, 0, -(valueWidth + 8), 0), Qt::AlignLeft | Qt::AlignVCenter,
            row.label);
        painter.setPen(primary);
        rowValueFont.drawLine(painter, line, Qt::AlignRight | Qt::AlignVCenter, row.value);
        y += rowHeight + rowSpacing;
    }
    // The loop has already added 7 points after the last row; 5 more make the 12 that
    // designHeight() counts before the note.
    y += spacing - rowSpacing;

    painter.setPen(secondary);
    footnoteFont.drawWrapped(painter, QRectF(padding, y, contentWidth, footnoteHeight()),
        SyncStatusAppearance::footnote(), 100);
}

bool SyncDetailsView::event(QEvent* event)
{
    // The fixed size is in pixels of the former scale and has to be worked out again.
    if (event->type() == DesignScale::changeEvent())
        setFixedSize(sizeHint());
    return QWidget::event(event);
}

} // namespace vorlen
