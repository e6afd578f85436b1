/*
 * Shows the rail's clips in a scroll area that keeps no offset of its own: the offset lives in the
 * RailController, and its change signal leads to followOffset, which refreshes the visible range,
 * the live widgets and the viewport. Cards are mostly painted from cached images, while a hovered
 * card or one holding a popover is a real ClipCardView child that paintEvent skips. Pointer and
 * drop positions are turned into design points and matched to a card at the current offset. Idle
 * slices fill the image cache, first for the cards in view before a showing's first frame, then
 * for the cards ahead.
 */
#include "shelf/rail/RailView.h"

#include "cards/CardPainter.h"
#include "cards/ClipCardController.h"
#include "cards/ClipCardLayout.h"
#include "cards/ClipCardView.h"
#include "model/ClipItem.h"
#include "shelf/core/ShelfSelection.h"
#include "shelf/folders/ClipDropController.h"
#include "shelf/rail/RailAccessible.h"
#include "shelf/rail/RailArrivalsHint.h"
#include "shelf/rail/RailController.h"
#include "shelf/rail/ShelfCardWiring.h"
#include "shelf/rail/ShelfWarmups.h"
#include "ui/controls/MenuSpec.h"
#include "ui/look/BlurEffects.h"
#include "ui/look/DesignScale.h"
#include "ui/look/SystemColors.h"

#include <QApplication>
#include <QCursor>
#include <QDragEnterEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <utility>

namespace vorlen {

namespace {

// Room around a card's image for its shadow and drag halo, as the card view has it.
const QMarginsF& imageMargins = RailController::cardImageMargins;
// Design points a wheel notch moves the rail, per scroll line.
constexpr double pointsPerWheelLine = 20;

} // namespace

RailView::RailView(RailController& rail, RailViewParts parts, QWidget* parent, CardFrameTimer& frames)
    : QAbstractScrollArea(parent)
    , m_rail(rail)
    , m_parts(parts)
    , m_frames(frames)
    , m_ahead(frames.clock(), [this] { return drawNextCardAhead(); })
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Moves must arrive with no button held, as mouseMoveEvent finds the hovered card from them.
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
    viewport()->setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    // Each view opens the rail at its start.
    rail.stopScrollAnimation();
    rail.setContentOffset(0);

    // Connected only after the offset is reset, so the reset does not run followOffset on a view
    // still being built. reloadClips is called at the end for the same reason: it needs the hint
    // and the connections in place.
    connect(&rail, &RailController::clipsLaidOut, this, &RailView::reloadClips);
    connect(&m_parts.cards, &ShelfCardWiring::cardsChanged, this, [this] {
        updateLiveCards();
        viewport()->update();
        // A card ahead may have changed too.
        m_ahead.request();
    });
    // One card changed: only it is read and drawn again, in view or ahead.
    connect(&m_parts.cards, &ShelfCardWiring::cardChanged, this, [this](const QUuid& id) {
        if (m_liveCards.contains(id))
            updateLiveCards();
        // A card in view repaints just the pixels of its image. One elsewhere on the rail may have
        // an outdated image ahead; the next slice notices, because it asks the cache with the
        // card's current inputs.
        if (const std::optional<QRect> drawn = cardImagePixelRect(id); drawn && drawn->intersects(viewport()->rect()))
            viewport()->update(*drawn);
        else if (this->rail().geometry().index(id))
            m_ahead.request();
    });
    connect(&rail, &RailController::scrollRequested, this, &RailView::perform);
    connect(&rail, &RailController::scrollStateChanged, this, [this] {
        if (!this->rail().isScrolling()) {
            // Settling may start a spring, so followSpring comes after it: it subscribes to frames
            // only if an animation is running by then.
            this->rail().settleAfterUserScroll(scrollMoment());
            followSpring();
        }
        viewport()->update();
    });
    connect(&rail, &RailController::contentOffsetChanged, this, &RailView::followOffset);
    // More arrivals than the selection lets the rail show: the hint at its
    // leading edge says so and takes the user there.
    m_arrivalsHint = new RailArrivalsHint(viewport());
    connect(m_arrivalsHint, &QAbstractButton::clicked, &rail, &RailController::goToNewClips);
    connect(&rail, &RailController::newClipsBeforeViewChanged, this, &RailView::placeArrivalsHint);
    reloadClips();
    placeArrivalsHint();
    announceRailChanges(*this);
}

void RailView::placeArrivalsHint()
{
    m_arrivalsHint->setCount(rail().newClipsBeforeView());
    const double scale = DesignScale::of(*viewport());
    // Centres the hint on the height of the cards. The sum is in design points, and only the
    // finished position is scaled to pixels.
    const double top = RailMetrics::topPadding + RailMetrics::cardHeight / 2 - RailArrivalsHint::height / 2;
    m_arrivalsHint->move(QPointF(12 * scale, top * scale).toPoint());
    m_arrivalsHint->raise();
}

RailView::~RailView()
{
    // The slice and the frame callback both capture this view, so they are dropped before the
    // controllers and widgets they reach. Those are children of the view and its viewport;
    // deleting them here takes them off their parents, so Qt does not delete them a second time.
    m_ahead.stop();
    m_animationFrames.reset();
    qDeleteAll(m_cardControllers);
    qDeleteAll(m_liveCards);
}

double RailView::now() const { return m_frames.clock().uptime(); }

const ClipItemList& RailView::clips() const { return rail().clips(); }

double RailView::contentWidth() const { return rail().geometry().contentWidth(); }

QPointF RailView::toDesign(QPointF viewportPoint) const { return DesignScale::toDesign(*viewport(), viewportPoint); }

double RailView::viewportWidth() const { return viewport()->width() / DesignScale::of(*viewport()); }

double RailView::maximumOffset() const { return rail().maximumOffset(); }

double RailView::contentOffset() const { return rail().contentOffset(); }

bool RailView::isAnimatingScroll() const { return rail().isAnimatingScroll(); }

void RailView::reloadClips()
{
    const ClipRailGeometryCache& layout = rail().geometry();
    // Forget what belongs to clips that left the rail.
    m_parts.images.retain([&layout](const QUuid& id) { return layout.index(id).has_value(); });
    if (m_hovered && !layout.index(*m_hovered))
        m_hovered.reset();
    // A shorter list can leave the offset past the new end. If the clamp moves it, followOffset
    // may already update the cards for the new range, but without renewing the actions of the
    // controllers it keeps; the forced update below does that.
    rail().setContentOffset(std::min(contentOffset(), maximumOffset()));
    // Forced, because the range may be unchanged while the clips in it are not: indices 2 to 6 can
    // now mean other cards, and the plain call would return early.
    updateVisibleCards(true);
    updateLiveCards();
    viewport()->update();
}

std::pair<qsizetype, qsizetype> RailView::visibleRange() const
{
    return rail().visibleRange(contentOffset(), viewportWidth());
}

// The point is in design points from the viewport's corner. It is scaled up only for the test
// against the hint, whose geometry is in pixels.
std::optional<qsizetype> RailView::cardIndexAt(QPointF point) const
{
    // The count of new clips stands over the cards: a pointer on it is on
    // none of them, so no card is hovered, pressed or chosen through it.
    if (m_arrivalsHint && m_arrivalsHint->isVisible()
        && QRectF(m_arrivalsHint->geometry()).contains(point * DesignScale::of(*viewport())))
        return std::nullopt;
    return rail().cardIndexAt(point, contentOffset());
}

std::optional<QRectF> RailView::cardRect(const QUuid& clipID) const { return rail().cardRect(clipID, contentOffset()); }

// Empty for a clip without a card on the rail. The rectangle is rounded outward, so a card from
// 10.4 to 20.2 pixels gives 10 to 21 and a repaint of it leaves no edge behind.
std::optional<QRect> RailView::cardPixelRect(const QUuid& clipID) const
{
    const std::optional<QRectF> rect = cardRect(clipID);
    if (!rect)
        return std::nullopt;
    const double scale = DesignScale::of(*viewport());
    return QRectF(rect->topLeft() * scale, rect->size() * scale).toAlignedRect();
}

// The same rectangle with the image's margins added. The repaint of a single changed card and the
// skip test in paintEvent both use it, so a card that asked to be repainted passes that test.
std::optional<QRect> RailView::cardImagePixelRect(const QUuid& clipID) const
{
    const std::optional<QRectF> rect = cardRect(clipID);
    if (!rect)
        return std::nullopt;
    const QRectF drawn = rect->marginsAdded(imageMargins);
    const double scale = DesignScale::of(*viewport());
    return QRectF(drawn.topLeft() * scale, drawn.size() * scale).toAlignedRect();
}

// ---------------------------------------------------------------------------
// Scrolling

void RailView::followOffset(double delta)
{
    m_ahead.noteMove(delta);
    updateVisibleCards();
    // Live widgets are placed in viewport pixels and do not follow the painted cards by
    // themselves, so they are moved on every offset change, even when the visible range stays the
    // same.
    updateLiveCards();
    viewport()->update();
    emit contentOffsetChanged();
}

RailController::ScrollMoment RailView::scrollMoment() const { return { now(), isVisible() }; }

// Brings the frame subscription in line with the controller: one while a spring runs, none
// otherwise. It must be called after anything that may start or stop the spring. A subscription
// already active is kept, so a new target in mid-motion does not add a second one.
void RailView::followSpring()
{
    if (!rail().isAnimatingScroll()) {
        m_animationFrames.reset();
        return;
    }
    if (!m_animationFrames.isActive())
        m_animationFrames = m_frames.subscribe([this](double) { stepAnimation(); });
}

void RailView::scrollToOffset(double offset, bool animated)
{
    rail().scrollToOffset(offset, animated, scrollMoment());
    followSpring();
}

void RailView::stepAnimation()
{
    // Nothing is repainted here, because a changed offset comes back through followOffset. A false
    // answer means the motion is over, and dropping the subscription ends the frame callbacks.
    if (!rail().advanceScroll(now()))
        m_animationFrames.reset();
}

void RailView::perform(const RailScrollRequest& request)
{
    rail().performScrollRequest(request, scrollMoment());
    followSpring();
}

void RailView::wheelEvent(QWheelEvent* event)
{
    ShelfScrollEvent scroll;
    // The glide after the fingers lift goes into momentumPhase and not phase, so the controller
    // can tell the two apart. A plain wheel has no phase and leaves both at their defaults.
    switch (event->phase()) {
    case Qt::ScrollBegin: scroll.phase = ShelfScrollEvent::began; break;
    case Qt::ScrollUpdate: scroll.phase = ShelfScrollEvent::changed; break;
    case Qt::ScrollEnd: scroll.phase = ShelfScrollEvent::ended; break;
    case Qt::ScrollMomentum: scroll.momentumPhase = ShelfScrollEvent::changed; break;
    case Qt::NoScrollPhase: break;
    }
    QPointF delta;
    // A touchpad reports pixels, which are divided by the scale to give design points. A wheel
    // reports 120 for a usual notch, so one notch at 3 scroll lines gives 120 / 120 * 3 * 20 = 60
    // points.
    if (!event->pixelDelta().isNull())
        delta = QPointF(event->pixelDelta()) / DesignScale::of(*viewport());
    else
        delta = QPointF(event->angleDelta()) / 120.0 * QApplication::wheelScrollLines() * pointsPerWheelLine;
    // A plain wheel turns vertically; on the rail that means sideways.
    if (event->phase() == Qt::NoScrollPhase && delta.x() == 0)
        delta = QPointF(delta.y(), 0);
    // The system has already turned the values round when inverted() is true, so turning them
    // again gives the device's own direction.
    if (event->inverted())
        delta = -delta;
    scroll.dx = delta.x();
    scroll.dy = delta.y();
    rail().handleScrollWheelEvent(scroll);
    // Only a move at least as much sideways as vertical scrolls the rail: (5, 5) does, (3, 8) does
    // not. The spring's frame subscription goes first, so that no animation step writes its own
    // offset over the user's.
    if (std::abs(delta.x()) >= std::abs(delta.y()) && delta.x() != 0) {
        m_animationFrames.reset();
        rail().scrollByUser(delta.x());
    }
    // Accepted even when the rail did not move, so that the event does not pass on to a parent
    // widget.
    event->accept();
}

// ---------------------------------------------------------------------------
// Painting

double RailView::imageRatio() const
{
    // Below one device pixel per unit the card's blurred layers come out
    // wrong, so small shelves keep their card images at that and scale them down.
    return std::max(1.0, DesignScale::pixelRatio(*viewport()));
}

void RailView::trimImages()
{
    const ClipRailGeometryCache& layout = rail().geometry();
    // Both ranges are passed, so that trimming can spare the images drawn ahead as well as those
    // in view. Ids are turned into places by the present layout, as clips may have moved since
    // their images were drawn.
    m_parts.images.trim(visibleRange(), m_ahead.aheadRange(), [&layout](const QUuid& id) { return layout.index(id); });
}

// Returning true books another slice and returning false ends the chain. A false answer while
// hidden or before the first frame is therefore not final: showEvent asks again, and so does the
// first paintEvent of a showing.
bool RailView::drawNextCardAhead()
{
    if (!isVisible())
        return false;
    // A showing slides in for a while before the rail reaches the screen:
    // that idle time readies the cards it opens on, and the cards ahead wait
    // for its first frame.
    if (!m_paintedSinceShown)
        return readyNextCardInView();
    if (!m_paintedLook)
        return false;
    // The cache is also asked by scheme and pixel ratio. Drawing for the look last painted lets
    // the next frame find these images instead of drawing its own.
    const auto [scheme, ratio] = *m_paintedLook;
    const auto [first, last] = m_ahead.aheadRange();
    const ClipItemList& shown = clips();
    ShelfCardWiring& cards = m_parts.cards;
    const int step = m_ahead.direction();
    // Walks away from the view in the direction of travel: with cards 3 to 6 in view and the rail
    // heading back, the range is 0 to 2 and the order 2, 1, 0. Testing both ends stops the walk in
    // either direction and at once for an empty range; the size test covers a range noted for a
    // longer list.
    for (qsizetype i = m_ahead.nearest(); i >= first && i <= last && i < shown.size(); i += step) {
        const ClipItemPtr& clip = shown.at(i);
        if (clip->isDeleted())
            continue;
        const CardInputs inputs = cards.cardInputs(clip);
        // A working card is drawn fresh each frame, never from an image.
        if (inputs.isGeneratingIntelligence || m_parts.images.find(clip->id(), inputs, scheme, ratio))
            continue;
        m_parts.images.image(clip->id(), inputs, scheme, ratio);
        trimImages();
        return true;
    }
    return false;
}

// Takes the look from the widget as it is now, since this showing has painted none yet. It stops
// at the first card for which ready() answers true, which spreads the work over several slices.
// When no card does, the chain ends until the first paint starts it again for the cards ahead.
bool RailView::readyNextCardInView()
{
    const ColorScheme scheme = colorSchemeOf(*this);
    const double ratio = imageRatio();
    const auto [first, last] = visibleRange();
    const ClipItemList& shown = clips();
    ShelfCardWiring& cards = m_parts.cards;
    for (qsizetype i = std::max<qsizetype>(0, first); i <= last && i < shown.size(); ++i) {
        const ClipItemPtr& clip = shown.at(i);
        if (clip->isDeleted() || m_liveCards.contains(clip->id()))
            continue;
        const CardInputs inputs = cards.cardInputs(clip);
        if (!inputs.isGeneratingIntelligence && m_parts.images.ready(clip->id(), inputs, scheme, ratio))
            return true;
    }
    return false;
}

QImage RailView::cardImage(const QUuid& clipID) const { return m_parts.images.image(clipID); }

ClipCardController* RailView::cardController(const QUuid& clipID) const { return m_cardControllers.value(clipID); }

void RailView::paintEvent(QPaintEvent* event)
{
    DesignPainter painter(viewport());
    const ColorScheme scheme = colorSchemeOf(*this);
    const double ratio = imageRatio();
    // Images drawn ahead for another scheme or pixel ratio no longer match, so new ones are asked
    // for. hideEvent empties the look, so the first frame of each showing passes here too and sets
    // off the drawing ahead.
    if (m_paintedLook != std::pair { scheme, ratio }) {
        m_paintedLook = { scheme, ratio };
        m_ahead.request();
    }
    const auto [first, last] = visibleRange();
    int painted = 0;
    painter.setClipRect(QRectF(0, 0, viewportWidth(), RailMetrics::height));
    const ClipItemList& shown = clips();
    ShelfCardWiring& cards = m_parts.cards;
    // A card woken alone repaints its own place: the others are not read again.
    const QRect dirty = event->rect();
    const bool wholeView = dirty.contains(viewport()->rect());
    for (qsizetype i = first; i <= last; ++i) {
        const ClipItemPtr& clip = shown.at(i);
        if (clip->isDeleted())
            continue;
        // A live card widget paints its own card.
        if (m_liveCards.contains(clip->id())) {
            // Counted although its widget does the drawing. A card left out because it lies
            // outside the dirty part is not counted.
            ++painted;
            continue;
        }
        if (!wholeView) {
            if (const std::optional<QRect> drawn = cardImagePixelRect(clip->id()); drawn && !drawn->intersects(dirty))
                continue;
        }
        ClipCardController* card = m_cardControllers.value(clip->id());
        CardInputs inputs = cards.cardInputs(clip);
        // The inputs go in before visualState() is read, so that the state used below already
        // takes account of them.
        if (card)
            card->setInputs(inputs);
        const QRectF frame = RailMetrics::frame(i).translated(-contentOffset(), 0);
        CardVisualState state = card ? card->visualState() : CardVisualState {};
        // With no controller nothing is easing, so the motion is set to where the inputs would
        // have it at rest. That also makes the comparison below come out equal and lets the card
        // use its cached image.
        if (!card)
            state.motion = CardMotion::at(inputs);
        painter.save();
        painter.translate(frame.topLeft());
        if (inputs.isGeneratingIntelligence || state.motion != CardMotion::at(inputs)) {
            // The working card pulses as a whole, and a card easing between
            // looks changes each frame, so they are drawn fresh.
            CardPainter::paint(painter, inputs, state, scheme);
        } else {
            // The fade, the placeholder and the hover control are applied over the cached image in
            // each frame, so a change in them needs no new image. Painting the image first keeps
            // the other two on top.
            painter.setOpacity(CardPainter::cardOpacity(state.motion.drag));
            const QImage& image = m_parts.images.image(clip->id(), inputs, scheme, ratio);
            // The painter stands at the card's corner, but the image begins at its margins.
            // Shifting it back by the left and top margins puts the card inside it exactly on its
            // frame.
            painter.drawImage(QPointF(-imageMargins.left(), -imageMargins.top()), image);
            CardPainter::paintPlaceholder(painter, inputs, scheme, state.placeholderOpacity);
            CardPainter::paintHoverControl(painter, state.hoverControl, state.isHoverControlActive, scheme);
        }
        painter.restore();
        ++painted;
    }
    m_cardsPaintedInLastFrame = painted;
    paintDropIndicators(painter, first, last, scheme);
    trimImages();
    // The flag is set before the signal goes out, so a repaint caused by a listener does not
    // announce a first frame again. Once set, idle slices turn from the cards in view to those
    // ahead.
    if (!std::exchange(m_paintedSinceShown, true))
        emit firstFramePainted();
}

// ---------------------------------------------------------------------------
// Drops

void RailView::setClipDropController(ClipDropController* drops)
{
    if (m_drops)
        disconnect(m_drops, nullptr, this, nullptr);
    m_drops = drops;
    viewport()->setAcceptDrops(drops != nullptr);
    if (drops)
        connect(drops, &ClipDropController::clipReorderTargetChanged, viewport(), qOverload<>(&QWidget::update));
}

QRectF RailView::dropIndicatorFrame(const QRectF& cardFrame, FolderDropPlacement placement)
{
    // Just outside the card's edge, the card's height.
    constexpr double width = 4;
    constexpr double outset = 8;
    // For a card from 100 to 300, the bar before it runs from 92 to 96 and the bar after it from
    // 304 to 308, which leaves a gap of 4 points on either side.
    const double x = placement == FolderDropPlacement::before ? cardFrame.left() - outset
                                                              : cardFrame.right() - width + outset;
    return { x, cardFrame.top(), width, cardFrame.height() };
}

void RailView::paintDropIndicators(QPainter& painter, qsizetype first, qsizetype last, ColorScheme scheme) const
{
    if (!m_drops || !m_drops->clipReorderTargetID())
        return;
    const bool light = scheme == ColorScheme::light;
    const QColor accent = SystemColors::color(SystemColor::accent, scheme);
    for (qsizetype i = first; i <= last; ++i) {
        const std::optional<FolderDropPlacement> placement = m_drops->dropIndicator(clips().at(i)->id());
        if (!placement)
            continue;
        const QRectF bar = dropIndicatorFrame(RailMetrics::frame(i).translated(-contentOffset(), 0), *placement);
        BlurEffects::drawRoundedShadow(painter, bar, bar.width() / 2, withOpacity(accent, light ? 0.18 : 0.34), 6,
            QPointF(0, 1));
        painter.setPen(Qt::NoPen);
        painter.setBrush(withOpacity(accent, light ? 0.9 : 0.96));
        painter.drawRoundedRect(bar, bar.width() / 2, bar.width() / 2);
    }
}

void RailView::dragEnterEvent(QDragEnterEvent* event)
{
    // Ignoring the enter event also means that Qt sends no move events for this drag while it
    // stays over the viewport.
    if (!m_drops || m_drops->railDropProposal(*event->mimeData()) == ClipDropProposal::refuse) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    // The enter counts as the first move as well, so the indicator and the action are set before
    // the pointer moves again. That call may still ignore the event.
    dragMoveEvent(event);
}

void RailView::dragMoveEvent(QDragMoveEvent* event)
{
    if (!m_drops)
        return event->ignore();
    const QMimeData& data = *event->mimeData();
    const auto target = rail().dropTargetAt(toDesign(event->position()), contentOffset());
    // The rail's own answer holds where the pointer has no card target. Over a target the card's
    // answer replaces it and the indicator moves there; elsewhere the indicator is cleared so that
    // it does not linger on the last card.
    ClipDropProposal proposal = m_drops->railDropProposal(data);
    if (target) {
        proposal = m_drops->cardDropProposal(data, m_parts.selection.selectedCategory());
        m_drops->updateClipReorderTarget(*target->first, target->second);
    } else {
        m_drops->clearClipReorderTarget();
    }
    const Qt::DropAction action = ClipDropController::dropAction(proposal);
    if (action == Qt::IgnoreAction)
        return event->ignore();
    event->setDropAction(action);
    event->accept();
}

void RailView::dragLeaveEvent(QDragLeaveEvent*)
{
    if (m_drops)
        m_drops->clearClipReorderTarget();
}

void RailView::dropEvent(QDropEvent* event)
{
    if (!m_drops)
        return event->ignore();
    const QMimeData& data = *event->mimeData();
    const ClipDropProposal proposal = m_drops->railDropProposal(data);
    const auto target = rail().dropTargetAt(toDesign(event->position()), contentOffset());
    const bool performed = target
        ? m_drops->performClipReorderDrop(data, m_parts.selection.selectedCategory(), target->first, target->second)
        : m_drops->performRailDrop(data, clips());
    // Cleared whether or not the drop succeeded, because Qt sends no leave event after a drop.
    m_drops->clearClipReorderTarget();
    if (!performed)
        return event->ignore();
    event->setDropAction(ClipDropController::dropAction(proposal));
    event->accept();
}

// Keeps a controller for each clip in view. They are found by clip id and not by place, so a card
// that merely moved along the rail keeps its hover and easing state. The range must fit the
// current list, as it is used to index the clips directly.
void RailView::syncCardControllers(qsizetype first, qsizetype last, bool listChanged)
{
    ShelfCardWiring& cards = m_parts.cards;
    QSet<QUuid> visible;
    for (qsizetype i = first; i <= last; ++i) {
        const ClipItemPtr& clip = clips().at(i);
        visible.insert(clip->id());
        if (ClipCardController* existing = m_cardControllers.value(clip->id())) {
            // A new list may carry another object for the same clip.
            if (listChanged)
                existing->setActions(cards.cardActions(clip));
            continue;
        }
        auto* card = new ClipCardController(m_frames, this);
        card->setActions(cards.cardActions(clip));
        card->setInputs(cards.cardInputs(clip));
        // The callback holds the id, not the index, because the card moves as the rail scrolls or
        // changes. Its place is looked up at each repaint, and a clip that has left the rail is
        // passed over.
        const QUuid id = clip->id();
        const auto repaint = [this, id] {
            if (const auto rect = cardPixelRect(id))
                viewport()->update(rect->adjusted(-12, -12, 12, 24));
        };
        connect(card, &ClipCardController::stateChanged, this, repaint);
        connect(card, &ClipCardController::frameAdvanced, this, repaint);
        m_cardControllers.insert(id, card);
    }
    for (auto it = m_cardControllers.begin(); it != m_cardControllers.end();) {
        if (visible.contains(it.key())) {
            ++it;
            continue;
        }
        it.value()->disappear();
        // Deletion waits for the event loop, since one of the card's own actions, such as a click,
        // may be what changed the rail and may still be running.
        it.value()->deleteLater();
        it = m_cardControllers.erase(it);
    }
}

void RailView::updateVisibleCards(bool listChanged)
{
    const auto range = visibleRange();
    // Small offset changes mostly end here: as long as the same cards are in view, controllers,
    // warmups and listeners need no news.
    if (range == m_lastVisible && !listChanged)
        return;
    // Stored before the calls below, so that a nested call for the same range returns at once
    // instead of repeating the work.
    m_lastVisible = range;
    m_ahead.setVisibleRange(range, clips().size());
    // setVisibleRange asks for a slice only if the range or the count differs. A new list of the
    // same length would go unnoticed, so it is asked for outright.
    if (listChanged)
        m_ahead.request();
    syncCardControllers(range.first, range.second, listChanged);
    ClipItemList visible;
    for (qsizetype i = range.first; i <= range.second; ++i)
        visible.append(clips().at(i));
    m_parts.warmups.setVisibleCards(visible);
    emit visibleCardsChanged();
}

QMenu* RailView::openCardMenu(const QUuid& clipID)
{
    const std::optional<qsizetype> index = rail().geometry().index(clipID);
    if (!index)
        return nullptr;
    ShelfCardWiring& cards = m_parts.cards;
    const ClipItemPtr& clip = clips().at(*index);
    // The items carry the card's actions with them; the controller that
    // lists them is needed no longer than that.
    ClipCardController card(m_frames);
    card.setActions(cards.cardActions(clip));
    card.setInputs(cards.cardInputs(clip));
    const QList<MenuSpec> items = card.contextMenuItems(colorSchemeOf(*this));
    if (items.isEmpty())
        return nullptr;
    QMenu* menu = makeMenu(items, this);
    // The centre of the viewport serves a card that is out of view. Otherwise the menu opens a
    // third of the way into the card: 70 right and 100 down in one of 210 by 300 pixels.
    QPoint at = viewport()->rect().center();
    if (const std::optional<QRect> rect = cardPixelRect(clipID); rect && viewport()->rect().intersects(*rect))
        at = rect->topLeft() + QPoint(rect->width() / 3, rect->height() / 3);
    menu->popup(viewport()->mapToGlobal(at));
    // The first entry that can be chosen is made active, so the menu can be worked from the
    // keyboard straight away.
    for (QAction* action : menu->actions()) {
        if (!action->isSeparator() && action->isEnabled() && action->isVisible()) {
            menu->setActiveAction(action);
            break;
        }
    }
    return menu;
}

// ---------------------------------------------------------------------------
// Pointer

void RailView::setHovered(std::optional<QUuid> clipID)
{
    if (m_hovered == clipID)
        return;
    // Set before updateLiveCards, which asks whether a card is hovered when deciding if its widget
    // stays. One call then lets the old card go and keeps the new one.
    m_hovered = clipID;
    if (m_hovered) {
        if (const std::optional<qsizetype> index = rail().geometry().index(*m_hovered);
            index && !m_liveCards.contains(*m_hovered))
            makeLiveCard(clips().at(*index));
    }
    updateLiveCards();
}

QRect RailView::liveCardGeometry(qsizetype index) const
{
    // The widget is larger than the card by its own margins. Growing the frame by the same amount
    // puts the card inside the widget where the painted one stood.
    const QMarginsF margins = ClipCardView::margins();
    const QRectF frame = RailMetrics::frame(index).translated(-contentOffset(), 0).marginsAdded(margins);
    const double scale = DesignScale::of(*viewport());
    return QRect(QPointF(frame.topLeft() * scale).toPoint(), DesignScale::toPixels(*viewport(), frame.size()));
}

ClipCardView* RailView::makeLiveCard(const ClipItemPtr& clip)
{
    ShelfCardWiring& cards = m_parts.cards;
    auto* view = new ClipCardView(viewport(), m_frames);
    view->setServices(cards.cardServices());
    view->setActions(cards.cardActions(clip));
    view->setInputs(cards.cardInputs(clip));
    // The widget's leave event goes to the widget and not to the rail, so eventFilter watches for
    // it.
    view->installEventFilter(this);
    connect(view, &ClipCardView::contextMenuClosed, this, &RailView::updateLiveCards);
    // Entered before the widget is shown, because paintEvent goes by this map to decide which
    // cards it leaves out.
    m_liveCards.insert(clip->id(), view);
    if (const std::optional<qsizetype> index = rail().geometry().index(clip->id()))
        view->setGeometry(liveCardGeometry(*index));
    view->show();
    // A new child goes on top; the count of new clips stays above every card.
    if (m_arrivalsHint)
        m_arrivalsHint->raise();
    // The painted copy underneath has to go, now that the widget draws the card.
    viewport()->update();
    return view;
}

bool RailView::holdsPopover(const ClipCardView& view)
{
    // Each of these belongs to the widget and would be lost with it, so the controller is told of
    // them before it decides whether the widget may go.
    return view.previewPopover() || view.intelligenceResultPopover() || view.intelligenceMenuPopover()
        || view.titleField() || view.controller().isAIMenuPresented() || view.openContextMenu();
}

void RailView::updateLiveCards()
{
    // Making or updating a widget can send signals that lead back here. A nested run could erase
    // entries from m_liveCards while the outer loop still holds an iterator into it.
    if (m_updatingLiveCards)
        return;
    m_updatingLiveCards = true;
    const auto [first, last] = visibleRange();
    const ClipRailGeometryCache& layout = rail().geometry();
    // Cards whose state asks for their widget (an open preview, a rename, an
    // AI answer) get one while they are in view.
    for (const QUuid& wanted : rail().liveCardWishes()) {
        if (m_liveCards.contains(wanted))
            continue;
        if (const std::optional<qsizetype> index = layout.index(wanted); index && *index >= first && *index <= last)
            makeLiveCard(clips().at(*index));
    }
    ShelfCardWiring& cards = m_parts.cards;
    for (auto it = m_liveCards.begin(); it != m_liveCards.end();) {
        const std::optional<qsizetype> index = layout.index(it.key());
        const bool inView = index && *index >= first && *index <= last;
        // A card being dragged is the drag's source, and the drag's own event
        // loop runs inside that card's mouse handler: deleting it would end
        // the drag at once and return into a deleted widget. It stays until
        // the drag has ended, hidden once its clip has left the rail.
        const bool isDragSource = m_parts.drags.draggingClipID() == it.key();
        if (!isDragSource && (!inView || !rail().keepsLiveCard(it.key(), m_hovered == it.key(), holdsPopover(*it.value())))) {
            // The filter comes off first, so that nothing the widget receives while it is being
            // hidden reaches eventFilter. It is hidden at once because deleteLater leaves it alive
            // for a while, and until then it would cover the painted card.
            it.value()->removeEventFilter(this);
            it.value()->hide();
            it.value()->deleteLater();
            it = m_liveCards.erase(it);
            viewport()->update();
            continue;
        }
        if (!index) {
            it.value()->hide();
            ++it;
            continue;
        }
        ClipCardView* view = it.value();
        // A drag's source is placed even when it is out of view, so it stands in the right spot if
        // its card scrolls back.
        view->setGeometry(liveCardGeometry(*index));
        const ClipItemPtr& clip = clips().at(*index);
        view->setActions(cards.cardActions(clip));
        view->setInputs(cards.cardInputs(clip));
        ++it;
    }
    m_updatingLiveCards = false;
}

bool RailView::eventFilter(QObject* watched, QEvent* event)
{
    // The pointer left a live card: it goes back to being painted unless a
    // popover or the rename field keeps it.
    if (event->type() == QEvent::Leave) {
        for (auto it = m_liveCards.cbegin(); it != m_liveCards.cend(); ++it) {
            if (it.value() != watched)
                continue;
            if (m_hovered == it.key()) {
                // A leave event alone does not prove that the pointer left the card, so its
                // present position decides. If it is still over the same card, the hover stays.
                const QPointF at = viewport()->mapFromGlobal(QCursor::pos());
                const std::optional<qsizetype> index = cardIndexAt(toDesign(at));
                if (!index || clips().at(*index)->id() != it.key())
                    QMetaObject::invokeMethod(this, [this] { setHovered(std::nullopt); }, Qt::QueuedConnection);
            }
            break;
        }
    }
    return QAbstractScrollArea::eventFilter(watched, event);
}

void RailView::mousePressEvent(QMouseEvent* event)
{
    // Cleared at every press, so that a release cannot go to the widget of an earlier one.
    m_pressTaker = nullptr;
    // The card's widget passed the press back, as it fell beside its round
    // corner: the rail keeps it and its release, as for a card with no widget.
    if (m_forwardingPress)
        return;
    const std::optional<qsizetype> index = cardIndexAt(toDesign(event->position()));
    if (event->button() != Qt::LeftButton || !index) {
        event->ignore();
        return;
    }
    const QUuid pressed = clips().at(*index)->id();
    m_pressed = pressed;
    // A card that came under a still pointer (the shelf opened beneath it,
    // the rail changed under it) has no widget yet. Made now, it takes the
    // press as after a move: its title renames, a hover button opens, a drag starts.
    setHovered(pressed);
    ClipCardView* view = m_liveCards.value(pressed);
    // With no widget the press stays with the rail, and mouseReleaseEvent clicks the card's
    // controller instead.
    if (!view)
        return;
    QMouseEvent press(QEvent::MouseButtonPress, view->mapFrom(viewport(), event->position()), event->globalPosition(),
        event->button(), event->buttons(), event->modifiers());
    // Both are set before the event is sent. If the widget ignores the press, Qt passes it up to
    // this view; that nested call clears m_pressTaker and returns, m_pressed stays, and the
    // release is then handled by the rail.
    m_pressTaker = view;
    m_forwardingPress = true;
    QCoreApplication::sendEvent(view, &press);
    m_forwardingPress = false;
}

void RailView::mouseMoveEvent(QMouseEvent* event)
{
    const std::optional<qsizetype> index = cardIndexAt(toDesign(event->position()));
    // The hover changes first, as that is what makes the widget the lookup below hopes to find.
    setHovered(index ? std::optional(clips().at(*index)->id()) : std::nullopt);
    // The card widget that now stands under the pointer takes this move as its first.
    if (ClipCardView* view = index ? m_liveCards.value(clips().at(*index)->id()) : nullptr) {
        QMouseEvent moved(QEvent::MouseMove, view->mapFrom(viewport(), event->position()), event->globalPosition(),
            Qt::NoButton, event->buttons(), event->modifiers());
        QCoreApplication::sendEvent(view, &moved);
    }
}

void RailView::mouseReleaseEvent(QMouseEvent* event)
{
    const std::optional<QUuid> pressed = std::exchange(m_pressed, std::nullopt);
    // The pointer is null if the widget was deleted between press and release. The release then
    // falls through to the rail's own click test below.
    if (const QPointer<ClipCardView> taker = std::exchange(m_pressTaker, nullptr)) {
        QMouseEvent release(QEvent::MouseButtonRelease, taker->mapFrom(viewport(), event->position()), event->globalPosition(),
            event->button(), event->buttons(), event->modifiers());
        QCoreApplication::sendEvent(taker, &release);
        return;
    }
    const std::optional<qsizetype> index = cardIndexAt(toDesign(event->position()));
    // A click counts only if the button comes up on the card it went down on. Ids are compared
    // because the rail may have changed meanwhile and put another clip at the same index.
    if (event->button() != Qt::LeftButton || !pressed || !index || clips().at(*index)->id() != *pressed)
        return;
    if (ClipCardController* card = m_cardControllers.value(*pressed))
        card->click();
}

void RailView::leaveEvent(QEvent* event)
{
    setHovered(std::nullopt);
    QAbstractScrollArea::leaveEvent(event);
}

// ---------------------------------------------------------------------------
// Events

void RailView::reportViewportWidth()
{
    rail().handleViewportWidthChange(viewportWidth());
}

void RailView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    // The furthest offset follows the width reported.
    reportViewportWidth();
    // A wider view can lower the furthest offset, so one that was in range before may now lie past
    // the end.
    rail().setContentOffset(std::min(contentOffset(), maximumOffset()));
    // Needed even if the offset stood still, since the width alone can bring cards into view or
    // take them out.
    updateVisibleCards();
    placeArrivalsHint();
}

bool RailView::event(QEvent* event)
{
    // A new scale changes the width in design points while the pixel size stays: 800 pixels are
    // 800 points at scale 1 but 400 at scale 2. No resize event comes for that, so the width is
    // reported from here.
    if (event->type() == DesignScale::changeEvent()) {
        updateVisibleCards();
        reportViewportWidth();
        placeArrivalsHint();
        viewport()->update();
    } else if (event->type() == QEvent::PaletteChange) {
        // A repaint is enough, because paintEvent reads the colour scheme afresh and notices when
        // it differs from the last one.
        viewport()->update();
    }
    return QAbstractScrollArea::event(event);
}

bool RailView::viewportEvent(QEvent* event)
{
    // Paint, pointer and wheel events arrive here first; let the overrides above have them.
    return QAbstractScrollArea::viewportEvent(event);
}

void RailView::showEvent(QShowEvent* event)
{
    QAbstractScrollArea::showEvent(event);
    // Nothing has been painted in this showing yet, so the slice asked for here readies the cards
    // in view.
    m_ahead.request();
    // Controllers outlive a hide, so they are told to appear here and to disappear in hideEvent
    // instead of being made again.
    for (ClipCardController* card : std::as_const(m_cardControllers))
        card->appear();
    rail().handleAppear();
}

void RailView::hideEvent(QHideEvent* event)
{
    setHovered(std::nullopt);
    for (ClipCardController* card : std::as_const(m_cardControllers))
        card->disappear();
    // The next view opens where it is made; a hidden one moves nothing.
    rail().stopScrollAnimation();
    m_animationFrames.reset();
    m_ahead.stop();
    // With the look empty and the flag down, the next showing starts over: slices ready the cards
    // in view, and its first frame asks for those ahead and sends firstFramePainted again.
    m_paintedLook.reset();
    m_paintedSinceShown = false;
    QAbstractScrollArea::hideEvent(event);
}

} // namespace vorlen
