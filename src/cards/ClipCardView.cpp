/*
 * Draws one clip card and turns mouse, show and hide events into calls on its controller, which
 * holds the inputs and the visual state. The controller answers with signals: changed inputs drop
 * the kept surface image and bring the title field and popovers into line, while changed state
 * repaints and checks the menu. The sync functions compare what the controller wants with what is
 * open, so they can be called repeatedly. Geometry is in design units with the card set in by its
 * margins; pointer positions are converted to that system, and child widgets are placed by
 * converting back.
 */
#include "cards/ClipCardView.h"

#include "capture/ClipDragModifier.h"
#include "cards/CardPainter.h"
#include "cards/ClipCardController.h"
#include "cards/ClipCardLayout.h"
#include "cards/ClipCardTexts.h"
#include "cards/ClipPreviewPopoverView.h"
#include "cards/IntelligenceActionMenuPopover.h"
#include "cards/IntelligenceResultPopover.h"
#include "model/ClipItem.h"
#include "ui/accessibility/AccessibleAnnouncement.h"
#include "ui/look/DesignScale.h"
#include "ui/motion/Motion.h"
#include "ui/controls/PopoverHost.h"
#include "ui/controls/RenameField.h"
#include "ui/controls/ToolTips.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainterPath>

namespace vorlen {

ClipCardView::ClipCardView(QWidget* parent, CardFrameTimer& frames)
    : QWidget(parent)
    , m_controller(new ClipCardController(frames, this))
{
    // The margins and the corners outside the rounded shape must show what lies behind the card.
    setAttribute(Qt::WA_TranslucentBackground);
    // Without tracking, move events come only while a button is held, and hovering would go
    // unnoticed.
    setMouseTracking(true);
    connect(m_controller, &ClipCardController::inputsChanged, this, [this] {
        // The surface is drawn from the inputs, and paintEvent compares only ratio, scheme and
        // motion; without this call new inputs would be painted with the old image.
        invalidateSurface();
        update();
        syncTitleField();
        syncPopovers();
    });
    connect(m_controller, &ClipCardController::stateChanged, this, [this] {
        // The surface is left valid here: if the motion changed, paintEvent sees that for itself.
        update();
        syncMenuPopover();
    });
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
    // The margins are part of the size asked for, so the layout leaves room for what is painted
    // outside the card, such as its shadow.
    return DesignScale::toPixels(*this, ClipCardLayout::cardRect().size().grownBy(m));
}

void ClipCardView::invalidateSurface() { m_surfaceValid = false; }

void ClipCardView::paintEvent(QPaintEvent*)
{
    const CardInputs& inputs = m_controller->inputs();
    const ColorScheme scheme = colorSchemeOf(*this);
    const double ratio = DesignScale::pixelRatio(*this);
    const CardVisualState state = m_controller->visualState();
    // While the card eases between looks its border and tint change each frame.
    if (!m_surfaceValid || m_surfaceRatio != ratio || m_surfaceScheme != scheme || m_surfaceMotion != state.motion) {
        m_surface = CardPainter::surfaceImage(inputs, scheme, ratio, state.motion);
        m_surfaceValid = true;
        m_surfaceRatio = ratio;
        m_surfaceScheme = scheme;
        m_surfaceMotion = state.motion;
    }

    DesignPainter painter(this);
    // From here on the origin is the card's corner, the system in which the painter functions and
    // the layout rectangles are given.
    painter.translate(cardFrame().topLeft());
    painter.setOpacity(CardPainter::cardOpacity(state.motion.drag));
    CardPainter::paintShadow(painter, inputs, scheme, state.motion);
    // The save and restore confine the working pulse to the surface and placeholder; the hover
    // control drawn after them keeps the card's plain opacity.
    painter.save();
    // The pulse is blended in by the share of work, so it comes and goes with the motion instead
    // of jumping in at full strength.
    painter.setOpacity(painter.opacity() * interpolate(1.0, CardPainter::pulseOpacity(state.time), state.motion.work));
    const double margin = CardPainter::surfaceMargin;
    // The image carries a margin around the card, so it starts that far up and left of the card's
    // corner.
    painter.drawImage(QPointF(-margin, -margin), m_surface);
    CardPainter::paintPlaceholder(painter, inputs, scheme, state.placeholderOpacity);
    painter.restore();
    CardPainter::paintHoverControl(painter, state.hoverControl, state.isHoverControlActive, scheme);
    if (state.motion.work > 0) {
        // The overlay fades in with the work motion, and the cap keeps the factor at 1 should that
        // motion run past it.
        painter.setOpacity(painter.opacity() * std::min(1.0, state.motion.work));
        CardPainter::paintAIWorkingOverlay(painter, state.time, scheme);
    }
}

bool ClipCardView::event(QEvent* event)
{
    // The help texts of the hover button and of the title that renames.
    const bool answered = answerToolTip(*this, event, [this](QPoint widgetPoint) {
        // Two steps lead to card coordinates: pixels to design units, then off with the margin.
        // The button is tested before the title, in the order mouseReleaseEvent uses, so the help
        // names what a click would do.
        const QPointF at = DesignScale::toDesign(*this, widgetPoint) - cardFrame().topLeft();
        const CardInputs& inputs = m_controller->inputs();
        const CardHoverControl control = m_controller->hoverControl();
        if (control != CardHoverControl::none && ClipCardLayout::hoverButtonRect().contains(at))
            return control == CardHoverControl::aiActions ? QStringLiteral("AI Actions") : QStringLiteral("Preview");
        if (inputs.allowsTitleEditing && !inputs.isTitleEditing && CardPainter::titleFrame(inputs).contains(at))
            return QStringLiteral("Rename clip");
        return QString();
    });
    if (answered)
        return true;
    // The kept surface notes its scale and scheme, so a change of either
    // repaints it on the next paint and a repeated one costs nothing.
    if (event->type() == DesignScale::changeEvent()) {
        // The size hint depends on the scale, so the layout has to ask for it again.
        updateGeometry();
        update();
    }
    return QWidget::event(event);
}

void ClipCardView::changeEvent(QEvent* event)
{
    // A palette change can mean another color scheme, which the next paint compares with the one
    // the surface was made in.
    if (event->type() == QEvent::PaletteChange)
        update();
    QWidget::changeEvent(event);
}

// The widget is larger than the card, so its margins and the cut-off corners do not count as the
// card. Presses, hovering and the context menu use this test.
bool ClipCardView::hits(QPointF widgetPoint) const
{
    const QPointF point = DesignScale::toDesign(*this, widgetPoint);
    QPainterPath shape;
    shape.addRoundedRect(cardFrame(), ClipCardLayout::cornerRadius, ClipCardLayout::cornerRadius);
    return shape.contains(point);
}

void ClipCardView::setHovering(bool hovering)
{
    // Move events call this again and again; only a change is passed on, so the controller hears
    // one start and one end for each hover.
    if (m_hovering == hovering)
        return;
    m_hovering = hovering;
    m_controller->handleHover(hovering);
}

void ClipCardView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !hits(event->position())) {
        // An ignored press goes on to the parent widget, which lets a click beside the card reach
        // what holds it.
        event->ignore();
        return;
    }
    // Marks a press as under way. The release needs it to count as a click, and the move measures
    // the drag distance from it.
    m_pressedAt = DesignScale::toDesign(*this, event->position());
}

void ClipCardView::mouseMoveEvent(QMouseEvent* event)
{
    // Hovering is judged at each move, because the pointer can be inside the widget and still
    // outside the rounded card.
    setHovering(hits(event->position()));
    const QPointF at = DesignScale::toDesign(*this, event->position());
    // The button is moved into the widget's system here, while the release handler moves the point
    // into the card's; the two tests agree.
    const QRectF button = ClipCardLayout::hoverButtonRect().translated(cardFrame().topLeft());
    m_controller->setAIButtonHovering(m_controller->hoverControl() != CardHoverControl::none && button.contains(at));
    if (!m_pressedAt || !(event->buttons() & Qt::LeftButton))
        return;
    // The distance is the sum of both axes. With a drag distance of 10, a move of 6 across and 5
    // down makes 11 and starts the drag, while 5 and 4 is still a click.
    if ((at - *m_pressedAt).manhattanLength() < QApplication::startDragDistance())
        return;
    // Cleared before the drag runs, so that a release afterwards is no click and further moves
    // start no second drag.
    m_pressedAt.reset();
    const ClipDragModifier drag = m_controller->dragModifier(colorSchemeOf(*this), DesignScale::of(*this), devicePixelRatioF());
    // Runs the drag's own event loop; the card may be gone when it returns.
    const std::function<void()> dragEnded = m_controller->actions().dragEnded;
    drag.startDrag(this);
    // Only locals are used from here on. The callback was copied before the drag because the
    // controller that holds it may be gone along with the card.
    if (dragEnded)
        dragEnded();
}

void ClipCardView::mouseReleaseEvent(QMouseEvent* event)
{
    // Read before it is cleared. A release without a press on this card, or one after a drag, has
    // no value here and does nothing.
    const bool wasPressed = m_pressedAt.has_value();
    m_pressedAt.reset();
    if (event->button() != Qt::LeftButton || !wasPressed || !hits(event->position()))
        return;
    const QPointF at = DesignScale::toDesign(*this, event->position()) - cardFrame().topLeft();
    const CardHoverControl control = m_controller->hoverControl();
    // The button comes first, then the title, then the card as a whole; each of the first two
    // returns so that one release has one effect.
    if (control != CardHoverControl::none && ClipCardLayout::hoverButtonRect().contains(at)) {
        if (control == CardHoverControl::aiActions)
            m_controller->setAIMenuPresented(true);
        else
            m_controller->openPreview();
        // Called directly so that the popover is up to date before this handler returns.
        syncPopovers();
        return;
    }
    const CardInputs& inputs = m_controller->inputs();
    if (inputs.allowsTitleEditing && !inputs.isTitleEditing && CardPainter::titleFrame(inputs).contains(at)) {
        m_controller->beginRename();
        return;
    }
    m_controller->click();
}

void ClipCardView::contextMenuEvent(QContextMenuEvent* event)
{
    if (!hits(event->pos()))
        return;
    QMenu* menu = makeMenu(m_controller->contextMenuItems(colorSchemeOf(*this)), this);
    m_contextMenu = menu;
    // The menu hides before it reports the chosen action. Queued, the closing is handled only
    // after control is back in the event loop, so the action comes first.
    connect(menu, &QMenu::aboutToHide, this, &ClipCardView::contextMenuClosed, Qt::QueuedConnection);
    menu->popup(event->globalPos());
}

QMenu* ClipCardView::openContextMenu() const
{
    // The guarded pointer turns null once the menu is deleted, and a menu that still exists but is
    // hidden does not count as open.
    return m_contextMenu && m_contextMenu->isVisible() ? m_contextMenu.data() : nullptr;
}

QRect ClipCardView::widgetRect(const QRectF& cardRect) const
{
    const double scale = DesignScale::of(*this);
    const QRectF rect = cardRect.translated(cardFrame().topLeft());
    // Rounds outward so that no edge is cut off: a span of 3 to 8 at scale 1.5 is 4.5 to 12, and
    // becomes 4 to 12.
    return QRectF(rect.topLeft() * scale, rect.size() * scale).toAlignedRect();
}

// The slot must be a member of this card, since the connection keeps a reference to it after this
// function returns. With the card as context, the connection ends when the card is destroyed.
PopoverHost* ClipCardView::openPopover(PopoverHost*& slot, bool takesFocus, std::function<void()> closedByItself)
{
    slot = new PopoverHost(this, takesFocus);
    // A popover this card closes itself is out of its slot first; one that
    // closes by an outside click or Escape tells the card.
    connect(slot, &PopoverHost::closed, this, [&slot, popover = slot, closedByItself = std::move(closedByItself)] {
        if (slot != popover)
            return;
        // The slot is emptied before the controller is told, so a signal that leads back into the
        // sync functions does not find the closed popover still in place.
        slot = nullptr;
        popover->deleteLater();
        closedByItself();
    });
    return slot;
}

void ClipCardView::closePopover(PopoverHost*& slot)
{
    // Emptying the slot before dismissing makes the closed handler see a mismatch and stay silent.
    // Otherwise a popover put away because the card was hidden would be reported as closed by the
    // user.
    if (PopoverHost* popover = std::exchange(slot, nullptr)) {
        popover->dismiss();
        popover->deleteLater();
    }
}

void ClipCardView::syncPopovers()
{
    syncPreviewPopover();
    syncResultPopover();
    syncMenuPopover();
}

void ClipCardView::syncPreviewPopover()
{
    const bool wanted = m_controller->isPreviewPresented() && isVisible();
    if (!wanted) {
        closePopover(m_previewPopover);
        return;
    }
    const CardInputs& inputs = m_controller->inputs();
    // The cache key identifies an image's content, so thumbnails are compared without reading
    // pixels. Anything that differs here builds a new view, while equal inputs leave the open one
    // and its scroll position alone.
    const bool sameContent = m_previewPopover && m_previewInputs.clip == inputs.clip
        && m_previewInputs.presentation == inputs.presentation && m_previewInputs.thumbnail.cacheKey() == inputs.thumbnail.cacheKey()
        && m_previewInputs.fileURL == inputs.fileURL && m_previewInputs.fullTextPreview == inputs.fullTextPreview;
    if (sameContent)
        return;
    // A text built anew for the same clip keeps its caret, and the keyboard
    // when it held it.
    const bool sameClip = m_previewPopover && m_previewInputs.clip == inputs.clip;
    auto* shown = m_previewPopover ? qobject_cast<ClipPreviewPopoverView*>(m_previewPopover->content()) : nullptr;
    const int caret = sameClip && shown ? shown->caretPosition() : 0;
    const bool heldKeyboard = sameClip && shown && shown->textHasKeyboard();
    // Replaced only now, as the comparisons above need the inputs the open view was built from.
    m_previewInputs = inputs;
    if (!m_previewPopover) {
        // Told before this card's own view is made: the announcement is withheld when the window
        // already holds a visible preview, and it would find this one. A refresh of an open
        // preview is not announced, as its popover exists already.
        if (ClipPreviewController::hasCaretText(inputs) || clipPreviewBody(inputs) == ClipPreviewBody::code)
            tellPreviewOpened(ClipPreviewController::hasCaretText(inputs));
        // An open popover is reused and only its content changes, so it neither closes nor reports
        // anything on a refresh.
        openPopover(m_previewPopover, false, [this] { m_controller->previewClosed(); });
    }
    auto* preview = new ClipPreviewPopoverView(inputs, m_services);
    preview->setCaretPosition(caret);
    preview->shareKeysWith(window());
    m_previewPopover->setContent(preview);
    // Comes after the new view has replaced the old one in the popover, so the keyboard goes to
    // the view that stays.
    if (heldKeyboard)
        preview->takeKeyboard();
    m_previewPopover->present(widgetRect(ClipCardLayout::cardRect()), PopoverArrowEdge::bottom);
}

void ClipCardView::tellPreviewOpened(bool readByCaret)
{
    // A preview that moves here from another card (an arrow key) was told
    // of as it opened; the card it moved to speaks for itself.
    for (const ClipPreviewPopoverView* open : window()->findChildren<ClipPreviewPopoverView*>())
        if (open->isVisible())
            return;
    const CardInputs& inputs = m_controller->inputs();
    const QString title = ClipCardTexts(*inputs.clip, *inputs.presentation, inputs.categories).cardTitle();
    AccessibleAnnouncement::announce(*this,
        (readByCaret ? QStringLiteral("Preview of %1. Down reads it.") : QStringLiteral("Preview of %1.")).arg(title));
}

void ClipCardView::syncResultPopover()
{
    const std::optional<IntelligenceResult> result = isVisible() ? m_controller->presentedIntelligenceResult() : std::nullopt;
    // The cast relies on this function being the only one to fill this slot.
    auto* shown = m_resultPopover ? static_cast<IntelligenceResultPopover*>(m_resultPopover->content()) : nullptr;
    // Results are told apart by id, so the popover and what is being done in it survive other
    // changes to the card. Another id closes it and builds a new one.
    if (shown && result && shown->result().id == result->id)
        return;
    closePopover(m_resultPopover);
    if (!result)
        return;
    const ClipCardActions& actions = m_controller->actions();
    // This popover takes the focus when it opens, unlike the preview and the menu.
    openPopover(m_resultPopover, true, [this] { m_controller->intelligenceResultClosed(); });
    m_resultPopover->setContent(new IntelligenceResultPopover(*result, actions.isEditingIntelligenceResult,
        actions.dismissIntelligenceResult, m_services.pasteboard));
    m_resultPopover->present(widgetRect(ClipCardLayout::cardRect()), PopoverArrowEdge::bottom);
}

void ClipCardView::syncMenuPopover()
{
    const bool wanted = m_controller->isAIMenuPresented() && isVisible();
    if (!wanted) {
        closePopover(m_menuPopover);
        return;
    }
    const bool working = m_controller->inputs().isGeneratingIntelligence;
    // An open menu is kept: only its working state and its place are brought up to date, and the
    // actions it offers stay those read at its opening.
    if (m_menuPopover) {
        static_cast<IntelligenceActionMenuPopover*>(m_menuPopover->content())->setWorking(working);
        m_menuPopover->reposition();
        return;
    }
    const ClipCardActions& actions = m_controller->actions();
    // The actions as they were when the button was built.
    const QList<IntelligenceAction> offered = actions.intelligenceActions ? actions.intelligenceActions()
                                                                          : QList<IntelligenceAction>();
    openPopover(m_menuPopover, false, [this] { m_controller->setAIMenuPresented(false); });
    // The menu leaves the keyboard to the shelf, whose Escape would put the
    // whole shelf away: the menu goes first.
    m_menuPopover->setClosesOnEscapeInItsWindow(true);
    // The empty function passes on that no cancel action was given.
    m_menuPopover->setContent(new IntelligenceActionMenuPopover(offered, working,
        [this](IntelligenceAction action) { m_controller->performFromMenu(action); },
        actions.cancelIntelligenceAction ? std::function<void()>([this] { m_controller->cancelFromMenu(); })
                                         : std::function<void()>()));
    m_menuPopover->present(widgetRect(ClipCardLayout::hoverButtonRect()), PopoverArrowEdge::trailing);
}

void ClipCardView::syncTitleField()
{
    if (!m_controller->showsTitleField()) {
        // The member is cleared first, so a signal that leads back here while the field is ending
        // finds no field to close a second time.
        if (RenameField* field = std::exchange(m_titleField, nullptr)) {
            field->end();
            // The keyboard goes back to the window, whose keys act on the
            // card: hidden with it, the field would pass it on to the next
            // control (the search field) instead.
            if (field->hasFocus())
                window()->setFocus(Qt::OtherFocusReason);
            field->hide();
            // Deleted later because this can run inside a signal of the field itself, as when a
            // commit changes the inputs.
            field->deleteLater();
        }
        return;
    }
    const CardInputs& inputs = m_controller->inputs();
    const QRectF title = CardPainter::titleFrame(inputs);
    const QRect frame = widgetRect(title.adjusted(0, -2, 0, 2));
    // A field already open is only moved. Starting it again at each change of inputs would
    // overwrite what has been typed.
    if (m_titleField) {
        m_titleField->setGeometry(frame);
        return;
    }
    m_titleField = new RenameField(CardPainter::headerTitleFont(), Qt::white, this);
    m_titleField->setGeometry(frame);
    connect(m_titleField, &RenameField::committed, m_controller, &ClipCardController::commitRename);
    connect(m_titleField, &RenameField::cancelled, m_controller, &ClipCardController::cancelRename);
    m_titleField->show();
    // A draft under way is taken up again; only an empty one is replaced by the clip's present
    // title. With neither draft nor clip the field starts empty.
    m_titleField->begin(m_controller->titleDraft().isEmpty() && inputs.clip ? inputs.clip->displayTitle()
                                                                            : m_controller->titleDraft());
}

void ClipCardView::leaveEvent(QEvent* event)
{
    // No move event follows once the pointer has left the widget, so both hover states must be
    // ended here.
    setHovering(false);
    m_controller->setAIButtonHovering(false);
    QWidget::leaveEvent(event);
}

void ClipCardView::showEvent(QShowEvent* event)
{
    // The controller is told first, so that the syncs below read its state as a shown card.
    // Popovers are wanted only while the card is visible, and one asked for while it was hidden
    // opens at this point.
    m_controller->appear();
    QWidget::showEvent(event);
    syncTitleField();
    syncPopovers();
}

void ClipCardView::hideEvent(QHideEvent* event)
{
    // The controller reports the hover's end itself.
    m_hovering = false;
    // The flag was reset without setHovering, which would report the end a second time. With it
    // cleared, the first hover after the card returns counts as a change again.
    m_controller->disappear();
    QWidget::hideEvent(event);
}

} // namespace vorlen
