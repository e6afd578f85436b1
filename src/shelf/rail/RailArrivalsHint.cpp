/*
 * Draws and sizes a capsule button that tells how many new clips there are. setCount() drives it:
 * the count decides the wording, the wording decides the width, and a count of zero or less hides
 * the button. Measuring and painting share one font, one set of spacings and one wording, so the
 * text fits the capsule.
 */
#include "shelf/rail/RailArrivalsHint.h"

#include "ui/controls/ButtonKeys.h"
#include "ui/look/DesignScale.h"
#include "ui/controls/FocusRing.h"
#include "ui/look/NumberFormat.h"
#include "ui/look/SymbolIcons.h"
#include "ui/look/SystemColors.h"
#include "ui/look/SystemFont.h"

namespace vorlen {

namespace {

const SystemFont& hintFont()
{
    static const SystemFont font(12.5, FontWeight::semibold);
    return font;
}

constexpr double symbolPoints = 11;
constexpr double sidePadding = 12;
constexpr double symbolGap = 6;

} // namespace

RailArrivalsHint::RailArrivalsHint(QWidget* parent)
    : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    // Tab reaches the button, but a click does not move the keyboard focus to it.
    setFocusPolicy(Qt::TabFocus);
    FocusRing::setCapsule(*this);
    hide();
    DesignScale::onChange(*this, [this] { resize(sizeHint()); });
}

QString RailArrivalsHint::wording(qsizetype count)
{
    return countedNoun(count, QStringLiteral("new clip"), QStringLiteral("new clips"));
}

void RailArrivalsHint::setCount(qsizetype count)
{
    if (count == m_count)
        return;
    // Stored before the resize, because sizeHint() measures the wording of m_count.
    m_count = count;
    // The button's text is what a screen reader names it by.
    setText(wording(count));
    resize(sizeHint());
    setVisible(count > 0);
    update();
}

QSize RailArrivalsHint::sizeHint() const
{
    const double width = sidePadding + SymbolIcons::glyphSide(symbolPoints) + symbolGap + hintFont().width(wording(m_count))
        + sidePadding;
    return DesignScale::toPixels(*this, { width, height });
}

void RailArrivalsHint::paintEvent(QPaintEvent*)
{
    DesignPainter painter(this);
    const ColorScheme scheme = colorSchemeOf(*this);
    // The widget's pixel size divided by the scale gives back the design units that the paddings
    // and the font are measured in.
    const QRectF capsule(QPointF(0, 0), QSizeF(size()) / DesignScale::of(*this));
    // The accent, as new things are marked elsewhere; a shadow parts it from the cards.
    QColor fill = SystemColors::color(SystemColor::accent, scheme);
    if (isDown())
        fill = fill.darker(115);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
    const double side = SymbolIcons::glyphSide(symbolPoints);
    const QRectF symbol(sidePadding, capsule.center().y() - side / 2, side, side);
    SymbolIcons::paint(painter, symbol, QStringLiteral("chevron.left"), symbolPoints, Qt::white);
    painter.setPen(Qt::white);
    // This box runs past the capsule's right end, which does no harm to left-aligned text:
    // sizeHint() has already reserved its width and the padding after it.
    hintFont().drawLine(painter, QRectF(symbol.right() + symbolGap, 0, capsule.width(), capsule.height()),
        Qt::AlignLeft | Qt::AlignVCenter, wording(m_count));
}

void RailArrivalsHint::keyPressEvent(QKeyEvent* event)
{
    // Keys that clickOnReturn() does not take go to the base class, which keeps Space pressing the
    // button.
    if (!clickOnReturn(*this, *event))
        QAbstractButton::keyPressEvent(event);
}

} // namespace vorlen
