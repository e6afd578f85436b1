#include "cards/ClipCardView.h"

#include "capture/ClipDragModifier.h"
#include "cards/CardPainter.h"
#include "cards/ClipCardController.h"
#include "cards/ClipCardLayout.h"
#include "platform/DesignScale.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainterPath>

namespace vorlen {

ClipCardView::ClipCardView(QWidget* parent, CardFrameTimer& frames)
    : QWidget(parent)
    , m_controller(new ClipCardController(frames, this))
{
    setAttribute(Qt::WA_TranslucentBackground);
    setMouseTracking(true);
    connect(m_controller, &ClipCardController::inputsChanged, this, [this] {
        invalidateSurface();
        update();
    });
    connect(m_controller, &ClipCardController::stateChanged, this, qOverload<>(&QWidget::update));
    connect(m_controller, &ClipCardController::frameAdvanced, this, qOverload<>(&QWidget::update));
}

ClipCardView::~ClipCardView() = default;

void ClipCardView::setInputs(CardInputs inputs) { m_controller->setInputs(std::move(inputs)); }

void ClipCardView::setActions(ClipCardActions actions) { m_controller->setActions(std::move(actions)); }

QRectF ClipCardView::cardFrame()
{
    const QMarginsF m = margins();
    return QRectF(QPointF(m.left(), m.top()), ClipCardLayout::cardRect().size());
}

QSize ClipCardView::sizeHint() const
{
    const QMarginsF m = margins();
    return DesignScale::toPixels(*this, ClipCardLayout::cardRect().size().grownBy(m));
}

void ClipCardView::invalidateSurface() { m_surfaceValid = false; }

void ClipCardView::paintEvent(QPaintEvent*)
{
    const CardInputs& inputs = m_controller->inputs();
    const ColorScheme scheme = colorSchemeOf(*this);
    const double ratio = DesignScale::pixelRatio(*this);
    if (!m_surfaceValid || m_surfaceRatio != ratio || m_surfaceScheme != scheme) {
        m_surface = CardPainter::surfaceImage(inputs, scheme, ratio);
        m_surfaceValid = true;
        m_surfaceRatio = ratio;
        m_surfaceScheme = scheme;
    }
    const CardVisualState state = m_controller->visualState();

    DesignPainter painter(this);
    painter.translate(cardFrame().topLeft());
    if (inputs.isDragging)
        painter.setOpacity(0.5);
    CardPainter::paintShadow(painter, inputs, scheme);
    painter.save();
    if (inputs.isGeneratingIntelligence)
        painter.setOpacity(painter.opacity() * CardPainter::pulseOpacity(state.time));
    const double margin = CardPainter::surfaceMargin;
    painter.drawImage(QPointF(-margin, -margin), m_surface);
    CardPainter::paintPlaceholder(painter, inputs, scheme, state.placeholderOpacity);
    painter.restore();
    CardPainter::paintHoverControl(painter, state.hoverControl, state.isHoverControlActive, scheme);
    if (inputs.isGeneratingIntelligence)
        CardPainter::paintAIWorkingOverlay(painter, state.time, scheme);
}

bool ClipCardView::event(QEvent* event)
{
    // The kept surface notes its scale and scheme, so a change of either
    // repaints it on the next paint and a repeated one costs nothing.
    if (event->type() == DesignScale::changeEvent()) {
        updateGeometry();
        update();
    }
    return QWidget::event(event);
}

void ClipCardView::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange)
        update();
    QWidget::changeEvent(event);
}

bool ClipCardView::hits(QPointF widgetPoint) const
{
    const QPointF point = DesignScale::toDesign(*this, widgetPoint);
    QPainterPath shape;
    shape.addRoundedRect(cardFrame(), ClipCardLayout::cornerRadius, ClipCardLayout::cornerRadius);
    return shape.contains(point);
}

void ClipCardView::setHovering(bool hovering)
{
    if (m_hovering == hovering)
        return;
    m_hovering = hovering;
    m_controller->handleHover(hovering);
}

void ClipCardView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !hits(event->position())) {
        event->ignore();
        return;
    }
    m_pressedAt = DesignScale::toDesign(*this, event->position());
}

void ClipCardView::mouseMoveEvent(QMouseEvent* event)
{
    setHovering(hits(event->position()));
    const QPointF at = DesignScale::toDesign(*this, event->position());
    const QRectF button = ClipCardLayout::hoverButtonRect().translated(cardFrame().topLeft());
    m_controller->setAIButtonHovering(m_controller->hoverControl() != CardHoverControl::none && button.contains(at));
    if (!m_pressedAt || !(event->buttons() & Qt::LeftButton))
        return;
    if ((at - *m_pressedAt).manhattanLength() < QApplication::startDragDistance())
        return;
    m_pressedAt.reset();
    const ClipDragModifier drag = m_controller->dragModifier(colorSchemeOf(*this), DesignScale::of(*this), devicePixelRatioF());
    // Runs the drag's own event loop; the card may be gone when it returns.
    const std::function<void()> dragEnded = m_controller->actions().dragEnded;
    drag.startDrag(this);
    if (dragEnded)
        dragEnded();
}

void ClipCardView::mouseReleaseEvent(QMouseEvent* event)
{
    const bool wasPressed = m_pressedAt.has_value();
    m_pressedAt.reset();
    if (event->button() == Qt::LeftButton && wasPressed && hits(event->position()))
        m_controller->click();
}

void ClipCardView::leaveEvent(QEvent* event)
{
    setHovering(false);
    m_controller->setAIButtonHovering(false);
    QWidget::leaveEvent(event);
}

void ClipCardView::showEvent(QShowEvent* event)
{
    m_controller->appear();
    QWidget::showEvent(event);
}

void ClipCardView::hideEvent(QHideEvent* event)
{
    // The controller reports the hover's end itself.
    m_hovering = false;
    m_controller->disappear();
    QWidget::hideEvent(event);
}

} // namespace vorlen
