/*
 * Lays out, paints and hit-tests a fixed-size search capsule around a child line edit. relayout
 * turns the chips into frames in design units, and painting and clicks both use those frames, so
 * they agree on where things are. Pixels come in only where the bar's size and the field's font
 * and geometry follow the current scale. Clicks on the crosses and the clear button leave as
 * signals and change nothing here; the owner answers through the setters.
 */
#include "shelf/search/ShelfSearchBar.h"

#include "ui/look/ColorScheme.h"
#include "ui/look/DesignScale.h"
#include "ui/controls/PopoverHost.h"
#include "ui/look/SymbolIcons.h"
#include "ui/look/SystemColors.h"
#include "ui/look/SystemFont.h"

#include <QFocusEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainterPath>

namespace vorlen {

namespace {

constexpr double horizontalPadding = 11;
constexpr double searchSpacing = 7;
constexpr double magnifierPointSize = 15;
constexpr double clearSide = 18;
constexpr double chipHeight = 22;
constexpr double chipSpacing = 5;
const SystemFont chipSymbolFont { 9.5, FontWeight::bold };
const SystemFont chipTitleFont { 11.5, FontWeight::bold };
constexpr double chipRemovePointSize = 8.5;
const SystemFont fieldFont { 14, FontWeight::medium };

// The 7 and the 6 are the insets at the left and right ends. paintEvent places the symbol with the
// same 7 and relayout the cross with the same 6, so they must change together.
double chipWidth(const ClipSearchToken& token)
{
    // A point to spare: text drawn at whole device pixels may come out a little wider than measured.
    return 7 + SymbolIcons::glyphSide(chipSymbolFont.size()) + chipSpacing + chipTitleFont.width(token.title) + 1
        + chipSpacing + SymbolIcons::glyphSide(chipRemovePointSize) + 6;
}

} // namespace

ShelfSearchBar::ShelfSearchBar(QWidget* parent)
    : QWidget(parent)
    , m_field(new QLineEdit(this))
{
    m_field->setFrame(false);
    m_field->setPlaceholderText(QStringLiteral("Search"));
    m_field->setAttribute(Qt::WA_MacShowFocusRect, false);
    m_field->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; padding: 0; }"));
    m_field->installEventFilter(this);
    connect(m_field, &QLineEdit::textEdited, this, &ShelfSearchBar::textEdited);
    setFocusProxy(m_field);
    // A card's preview or AI answer never hides what the user is typing.
    PopoverHost::keepClear(*this);
    applyScale();
    applyColors();
    // Called by hand because a widget that is not yet shown gets its resize event only when it is
    // shown.
    relayout();
}

QSize ShelfSearchBar::sizeHint() const
{
    return DesignScale::toPixels(*this, { width, height });
}

QColor ShelfSearchBar::panelFill(const QWidget& widget, double opacity)
{
    if (colorSchemeOf(widget) == ColorScheme::light)
        return withOpacity(Qt::white, opacity);
    return SystemColors::color(SystemColor::ultraThinMaterial, widget);
}

void ShelfSearchBar::setChips(const QList<SearchChip>& chips)
{
    m_chips = chips;
    // The layouts must be rebuilt along with the chips: painting and hit testing index both lists
    // by the same number.
    relayout();
    update();
}

void ShelfSearchBar::setText(const QString& text)
{
    // Setting a line edit's text moves its cursor to the end, so text that merely comes back from
    // the owner is left alone, or typing in the middle of a word would jump.
    if (m_field->text() != text)
        m_field->setText(text);
}

void ShelfSearchBar::setClearEnabled(bool enabled)
{
    if (m_clearEnabled == enabled)
        return;
    m_clearEnabled = enabled;
    update();
}

QRectF ShelfSearchBar::fieldFrame() const
{
    return m_fieldFrame;
}

QRectF ShelfSearchBar::clearButtonFrame() const
{
    // With the bar at 300 by 32 this is x = 300 - 11 - 18 = 271 and y = (32 - 18) / 2 = 7.
    return { width - horizontalPadding - clearSide, (height - clearSide) / 2, clearSide, clearSide };
}

QRectF ShelfSearchBar::chipFrame(int index) const
{
    return index >= 0 && index < m_chipLayouts.size() ? m_chipLayouts[index].frame : QRectF();
}

QRectF ShelfSearchBar::chipRemoveFrame(int index) const
{
    return index >= 0 && index < m_chipLayouts.size() ? m_chipLayouts[index].remove : QRectF();
}

// Walks from the magnifier to the right: each chip takes its width, and the field gets what
// remains before the clear button. Needed after every change of the chips or the scale.
void ShelfSearchBar::relayout()
{
    m_chipLayouts.clear();
    double x = horizontalPadding + SymbolIcons::glyphSide(magnifierPointSize) + searchSpacing;
    const double fieldMinimum = m_chips.isEmpty() ? 120 : 52;
    const double clearX = clearButtonFrame().left();
    for (const SearchChip& chip : m_chips) {
        // Chips give way to the field's minimum width: a long title is cut.
        const double room = clearX - searchSpacing - fieldMinimum - searchSpacing - x;
        // A single long chip may reach 271 - 7 - 52 - 7 = 205; the field then runs from 212 to
        // 264, which is its 52. Without room the width stops at zero and paintEvent skips the
        // chip.
        const double chipW = std::max(0.0, std::min(chipWidth(chip.token), room));
        const QRectF frame(x, (height - chipHeight) / 2, chipW, chipHeight);
        const double removeSide = SymbolIcons::glyphSide(chipRemovePointSize);
        const QRectF remove(frame.right() - 6 - removeSide, frame.center().y() - removeSide / 2, removeSide,
            removeSide);
        m_chipLayouts.append({ frame, remove });
        x = frame.right() + searchSpacing;
    }
    m_fieldFrame = QRectF(x, 0, std::max(0.0, clearX - searchSpacing - x), height);
    const double scale = DesignScale::of(*this);
    m_field->setGeometry(QRectF(m_fieldFrame.left() * scale, m_fieldFrame.top() * scale,
        m_fieldFrame.width() * scale, m_fieldFrame.height() * scale)
                             .toRect());
}

void ShelfSearchBar::applyScale()
{
    QFont font = fieldFont.qfont();
    // A font's pixel size must be above zero, hence the floor of 1. At a scale of 1.25 the field's
    // 14 becomes 17.5 and rounds to 18.
    font.setPixelSize(std::max(1, qRound(fieldFont.size() * DesignScale::of(*this))));
    m_field->setFont(font);
    setFixedSize(sizeHint());
}

void ShelfSearchBar::paintEvent(QPaintEvent*)
{
    DesignPainter painter(this);
    const bool light = colorSchemeOf(*this) == ColorScheme::light;
    // The half-unit inset keeps the one-unit outline inside the bar. The capsule is 299 by 31, so
    // a radius of 15.5 makes its ends half circles.
    const QRectF capsule(0.5, 0.5, width - 1, height - 1);
    painter.setPen(QPen(withOpacity(SystemColors::color(SystemColor::label, *this), 0.08), 1));
    painter.setBrush(panelFill(*this, 0.88));
    painter.drawRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);

    const QColor secondary = SystemColors::color(SystemColor::secondaryLabel, *this);
    const double glass = SymbolIcons::glyphSide(magnifierPointSize);
    SymbolIcons::paint(painter, QRectF(horizontalPadding, (height - glass) / 2, glass, glass),
        QStringLiteral("magnifyingglass"), magnifierPointSize, secondary);

    for (int i = 0; i < m_chips.size(); ++i) {
        const SearchChip& chip = m_chips[i];
        const QRectF frame = m_chipLayouts[i].frame;
        if (frame.width() <= 0)
            continue;
        painter.save();
        // A chip that was cut short still draws its symbol at full size, so the clip keeps it off
        // its neighbours. The clip must end with this chip, hence the save and restore.
        painter.setClipRect(frame.adjusted(-1, -1, 1, 1));
        painter.setPen(QPen(withOpacity(chip.tint, light ? 0.18 : 0.28), 1));
        painter.setBrush(withOpacity(chip.tint, light ? 0.12 : 0.20));
        const QRectF pill = frame.adjusted(0.5, 0.5, -0.5, -0.5);
        painter.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);
        const double symbol = SymbolIcons::glyphSide(chipSymbolFont.size());
        SymbolIcons::paint(painter, QRectF(frame.left() + 7, frame.center().y() - symbol / 2, symbol, symbol),
            chip.token.symbolName, chipSymbolFont.size(), chip.tint);
        const double titleX = frame.left() + 7 + symbol + chipSpacing;
        const QRectF remove = m_chipLayouts[i].remove;
        painter.setPen(chip.tint);
        chipTitleFont.drawLine(painter, QRectF(titleX, frame.top(), remove.left() - chipSpacing - titleX, frame.height()),
            Qt::AlignLeft | Qt::AlignVCenter, chip.token.title);
        SymbolIcons::paint(painter, remove, QStringLiteral("xmark"), chipRemovePointSize, chip.tint);
        painter.restore();
    }

    if (m_clearEnabled) {
        SymbolIcons::paint(painter, clearButtonFrame(), QStringLiteral("xmark.circle.fill"), 13, secondary);
    }
}

void ShelfSearchBar::resizeEvent(QResizeEvent*)
{
    relayout();
}

void ShelfSearchBar::mousePressEvent(QMouseEvent* event)
{
    // The frames are in design units, so the click is converted before it is compared with them.
    const QPointF point = DesignScale::toDesign(*this, event->position());
    for (int i = 0; i < m_chipLayouts.size(); ++i) {
        // The cross gets a little more room than it draws in.
        if (m_chipLayouts[i].remove.adjusted(-3, -4, 3, 4).contains(point)) {
            emit chipRemoveRequested(m_chips[i].token);
            return;
        }
    }
    if (m_clearEnabled && clearButtonFrame().adjusted(-2, -2, 2, 2).contains(point)) {
        emit clearRequested();
        return;
    }
    // A press elsewhere on the bar, such as on the magnifier or a chip's title, puts the keyboard
    // in the field.
    m_field->setFocus(Qt::MouseFocusReason);
}

// Sets the palette of the field and not of the bar, so it does not set off the bar's own
// PaletteChange again.
void ShelfSearchBar::applyColors()
{
    // The stock placeholder colour is too faint on the dark capsule.
    QPalette palette = m_field->palette();
    palette.setColor(QPalette::Text, SystemColors::color(SystemColor::label, *this));
    palette.setColor(QPalette::PlaceholderText, SystemColors::color(SystemColor::tertiaryLabel, *this));
    m_field->setPalette(palette);
}

bool ShelfSearchBar::event(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange)
        applyColors();
    if (event->type() == DesignScale::changeEvent()) {
        applyScale();
        // The field's pixel geometry depends on the scale even when the rounded size of the bar
        // stays the same and no resize follows.
        relayout();
    }
    return QWidget::event(event);
}

bool ShelfSearchBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_field) {
        // A popup or the window losing activation takes the focus only for a
        // while; the field still holds it within the shelf.
        if (event->type() == QEvent::FocusIn) {
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ActiveWindowFocusReason)
                emit focusPassedOn();
            else
                emit focusChanged(true);
        }
        else if (event->type() == QEvent::FocusOut
            && static_cast<QFocusEvent*>(event)->reason() != Qt::ActiveWindowFocusReason
            && static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason)
            emit focusChanged(false);
    }
    // The filter only watches: the base class returns false, so the field still handles its own
    // focus events.
    return QWidget::eventFilter(watched, event);
}

} // namespace vorlen
