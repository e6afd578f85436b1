/*
 * Paints a round symbol button whose fixed size follows the design scale. The widget's size is set
 * in pixels, while the face is drawn in design units through DesignPainter, so both have to start
 * from the same side length.
 */
#include "ui/controls/HeaderIconButton.h"

#include "ui/controls/ButtonKeys.h"
#include "ui/look/DesignScale.h"
#include "ui/controls/FocusRing.h"
#include "ui/look/SymbolIcons.h"
#include "ui/look/SystemColors.h"

namespace vorlen {

HeaderIconButton::HeaderIconButton(const QString& symbolName, QWidget* parent)
    : QAbstractButton(parent)
    , m_symbolName(symbolName)
{
    setCursor(Qt::PointingHandCursor);
    // The shelf's keys take it into focus (Tab past the last folder), never a click.
    setFocusPolicy(Qt::TabFocus);
    // On a square button the capsule's rounded ends meet, so the focus ring becomes a circle.
    FocusRing::setCapsule(*this);
    setFixedSize(sizeHint());
    DesignScale::onChange(*this, [this] { setFixedSize(sizeHint()); });
}

void HeaderIconButton::setSymbolName(const QString& symbolName)
{
    if (m_symbolName == symbolName)
        return;
    m_symbolName = symbolName;
    update();
}

QSize HeaderIconButton::sizeHint() const
{
    return DesignScale::toPixels(*this, { side, side });
}

void HeaderIconButton::paintFace(QPainter& painter, const QRectF& frame, const QString& symbolName,
    double pointSize, const QWidget& widget)
{
    painter.setPen(Qt::NoPen);
    painter.setBrush(SystemColors::color(SystemColor::ultraThinMaterial, widget));
    painter.drawEllipse(frame);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(withOpacity(SystemColors::color(SystemColor::label, widget), 0.08), 1));
    // Half the pen's width of 1 is taken off each side, so the rim's outer edge lies on the frame
    // and is not cut.
    painter.drawEllipse(frame.adjusted(0.5, 0.5, -0.5, -0.5));
    SymbolIcons::paint(painter, frame, symbolName, pointSize,
        SystemColors::color(SystemColor::secondaryLabel, widget));
}

void HeaderIconButton::keyPressEvent(QKeyEvent* event)
{
    // Other keys go on to the base class, which handles Space.
    if (!clickOnReturn(*this, *event))
        QAbstractButton::keyPressEvent(event);
}

void HeaderIconButton::paintEvent(QPaintEvent*)
{
    DesignPainter painter(this);
    if (isDown())
        painter.setOpacity(0.7);
    paintFace(painter, QRectF(0, 0, side, side), m_symbolName, 14, *this);
}

} // namespace vorlen
