/*
 * Decides where the rail stands and moves it there. Positioning runs from `scheduleAutoPosition`
 * through a short delay to `runAutoPositionTask`, which picks a card and posts a request;
 * `performScrollRequest` turns a request into an offset, reached at once or by a spring that
 * `advanceScroll` steps. Every change of offset ends in `setContentOffset`, which also keeps the
 * count of new clips before the view up to date. While the user scrolls, automatic positioning
 * waits for the scroll to end.
 */
#include "shelf/rail/RailController.h"

#include "ai/IntelligenceActing.h"
#include "cards/ClipCardLayout.h"
#include "model/ClipItem.h"
#include "shelf/core/ShelfSelection.h"
#include "shelf/folders/ClipDropController.h"
#include "shelf/rail/RailKeyboardWindow.h"
#include "shelf/rail/RailSpring.h"
#include "shelf/rail/ShelfCardWiring.h"
#include "store/order/ClipOrdering.h"
#include "store/PublishedClips.h"
#include "ui/look/SystemAppearance.h"

#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <limits>

namespace vorlen {

// The keyboard window and the card wiring are kept as references, so both must outlive the
// controller.
RailController::RailController(ShelfServices services, const RailKeyboardWindow& keyboardWindow,
    const ShelfCardWiring& cards, QObject* parent)
    : QObject(parent)
    , m_services(services)
    , m_keyboardWindow(keyboardWindow)
    , m_cards(cards)
{
}

RailController::~RailController() = default;

bool RailController::reducesMotion() const { return m_services.appearance.reduceMotion(); }

// Every entry must be non-null, as in a list that went through `withoutDeleted`.
QList<QUuid> RailController::idsOf(const ClipItemList& clips)
{
    QList<QUuid> ids;
    ids.reserve(clips.size());
    for (const ClipItemPtr& clip : clips)
        ids.append(clip->id());
    return ids;
}

// A null entry counts as deleted. The search comes first so that the usual list, with nothing to
// drop, is returned without building a new one.
ClipItemList RailController::withoutDeleted(const ClipItemList& clips)
{
    const auto isGone = [](const ClipItemPtr& clip) { return !clip || clip->isDeleted(); };
    const auto firstGone = std::find_if(clips.cbegin(), clips.cend(), isGone);
    if (firstGone == clips.cend())
        return clips;
    ClipItemList live;
    live.reserve(clips.size());
    std::copy_if(clips.cbegin(), clips.cend(), std::back_inserter(live), [&](const ClipItemPtr& clip) { return !isGone(clip); });
    return live;
}

// ---------------------------------------------------------------------------
// Layout

void RailController::layOut(ClipItemList liveClips)
{
    // Read before the list is replaced: finding this clip further down in the new list shows that
    // others arrived ahead of it.
    const std::optional<QUuid> formerFirst
        = m_clips.isEmpty() ? std::nullopt : std::optional(m_clips.constFirst()->id());
    m_clips = std::move(liveClips);
    m_geometry.rebuild(m_clips);
    if (formerFirst && (standsAtStart() || m_arrivalsPlaced)) {
        // If the former first clip is gone there is no place to compare, and the flag stays as it
        // was.
        const std::optional<qsizetype> place = m_geometry.index(*formerFirst);
        if (place && *place > 0)
            m_keepsArrivalsInView = true;
    }
    // The list runs newest first: what arrived since the start was seen leads it.
    m_newClips = 0;
    // Counting stops at the first clip that is not above the key: keys 9, 8, 5 with 6 seen give 2.
    // Until the start has been seen once there is no key, and nothing counts as new.
    if (m_seenStartKey) {
        while (m_newClips < m_clips.size() && ClipOrdering::effectiveSortKey(*m_clips.at(m_newClips)) > *m_seenStartKey)
            ++m_newClips;
    }
    // Always announced: a new list may carry other objects for the same clips.
    emit clipsLaidOut();
    // The offset has not moved, but the number of new clips ahead of it may have.
    announceNewClipsBeforeView();
}

void RailController::setContentOffset(double offset)
{
    if (offset == m_contentOffset)
        return;
    // Taken before the offset changes, so that only coming to the start marks it seen, not a small
    // move within it.
    const bool wasAtStart = standsAtStart();
    const double delta = offset - m_contentOffset;
    m_contentOffset = offset;
    if (!wasAtStart && standsAtStart())
        markStartSeen();
    // `markStartSeen` announces as well; this call then finds the count unchanged and emits
    // nothing.
    announceNewClipsBeforeView();
    emit contentOffsetChanged(delta);
}

double RailController::maximumOffset() const
{
    // Zero when the content is narrower than the viewport. It uses the width as last reported,
    // since `m_viewportWidth` ignores changes of half a unit or less.
    return std::max(0.0, m_geometry.contentWidth() - m_reportedViewportWidth);
}

void RailController::scrollToOffset(double offset, bool animated, ScrollMoment moment)
{
    // Clamped before the comparison below, so a target past the end counts as reached when the
    // rail already stands at the end.
    offset = std::clamp(offset, 0.0, maximumOffset());
    if (!animated || !moment.onScreen || std::abs(offset - m_contentOffset) < 0.5) {
        m_spring.reset();
        setContentOffset(offset);
        return;
    }
    // Replaces a running spring, starting from the current offset; the old spring's speed is not
    // carried over.
    m_spring = ScrollSpring { m_contentOffset, offset, moment.now, RailSpring::settleTime(offset - m_contentOffset) };
}

bool RailController::advanceScroll(double now)
{
    if (!m_spring)
        return false;
    const double elapsed = now - m_spring->start;
    if (elapsed >= m_spring->duration) {
        // Copied out because the reset destroys it. The spring ends before the offset is set, so
        // whoever hears the change already sees the rail at rest.
        const double target = m_spring->to;
        m_spring.reset();
        setContentOffset(std::clamp(target, 0.0, maximumOffset()));
        return false;
    }
    // Worked out from the start and the elapsed time rather than from the last frame, so uneven
    // frames add up no error. Clamped again because the content may have shrunk since the spring
    // began.
    const double offset = m_spring->from + (m_spring->to - m_spring->from) * RailSpring::progress(elapsed);
    setContentOffset(std::clamp(offset, 0.0, maximumOffset()));
    return true;
}

void RailController::performScrollRequest(const RailScrollRequest& request, ScrollMoment moment)
{
    const std::optional<qsizetype> index = m_geometry.index(request.id);
    if (!index)
        return;
    const double target = RailScrollRequest::targetOffset(RailMetrics::frame(*index), request.anchor,
        m_reportedViewportWidth, m_geometry.contentWidth());
    // The wish for reduced motion is read again here, so it overrides a request posted as
    // animated.
    scrollToOffset(target, request.animated && !reducesMotion(), moment);
}

// `dx` is subtracted: at offset 100 a `dx` of 30 leads to 70. The flag lets
// `settleAfterUserScroll` tell a scroll by the user from other moves.
void RailController::scrollByUser(double dx)
{
    m_spring.reset();
    m_userScrolled = true;
    setContentOffset(std::clamp(m_contentOffset - dx, 0.0, maximumOffset()));
}

void RailController::settleAfterUserScroll(ScrollMoment moment)
{
    // Clears the flag as it reads it, so one scroll settles once.
    if (!std::exchange(m_userScrolled, false))
        return;
    // At the far end the rail stays: rounding to a card edge could pull the last card partly out
    // of view.
    if (m_clips.isEmpty() || m_contentOffset >= maximumOffset() - 0.5)
        return;
    // Goes to the nearest card edge: with a stride of 200, offset 310 settles at 400 and 290 at
    // 200. A target past the end is clamped by `scrollToOffset`.
    const double target = std::round(m_contentOffset / RailMetrics::stride) * RailMetrics::stride;
    scrollToOffset(target, !reducesMotion(), moment);
}

void RailController::markStartSeen()
{
    // Stays at minus infinity when both lists are empty, so every clip that comes later counts as
    // new.
    double newest = -std::numeric_limits<double>::infinity();
    if (const ClipItemList& all = m_services.published.clips(); !all.isEmpty())
        newest = ClipOrdering::effectiveSortKey(*all.first());
    // The laid-out list can start with another clip than the published one, so the higher key of
    // the two is taken.
    if (!m_clips.isEmpty())
        // Read without detaching: the list is the shelf's displayed list, shared.
        newest = std::max(newest, ClipOrdering::effectiveSortKey(*m_clips.constFirst()));
    m_seenStartKey = newest;
    m_newClips = 0;
    announceNewClipsBeforeView();
}

qsizetype RailController::newClipsBeforeView() const
{
    if (m_newClips == 0 || standsAtStart())
        return 0;
    // Cards whose leading edge lies before the view's are out of it, wholly or in part.
    const double cut = (m_contentOffset - RailMetrics::leadingPadding) / RailMetrics::stride;
    // Rounded up to include a card cut by the edge: a cut of 1.5 counts cards 0 and 1, while a cut
    // of exactly 2 leaves card 2 whole and also gives 2. With 5 new clips the answer is then 2.
    const auto beforeView = cut > 0 ? static_cast<qsizetype>(std::ceil(cut)) : 0;
    return std::min(m_newClips, beforeView);
}

void RailController::announceNewClipsBeforeView()
{
    const qsizetype count = newClipsBeforeView();
    if (count == m_announcedNewClipsBeforeView)
        return;
    // Stored before the signal, so a call made while it is being handled does not announce the
    // same count again.
    m_announcedNewClipsBeforeView = count;
    emit newClipsBeforeViewChanged();
}

void RailController::goToNewClips()
{
    positionOnFirstCard(true);
}

void RailController::relayOut()
{
    // A clip deleted since the list was laid out leaves the rail now.
    ClipItemList live = withoutDeleted(m_clips);
    // Comparing sizes is enough, since `withoutDeleted` only takes clips away.
    if (live.size() != m_clips.size())
        layOut(std::move(live));
}

void RailController::handleViewportWidthChange(double width)
{
    // An empty first layout pass reports nothing worth a rebuild.
    if (!(width > 0))
        return;
    // Stored even for a tiny change, so that `maximumOffset` stays exact; only a change of more
    // than half a unit repositions the rail.
    m_reportedViewportWidth = width;
    if (std::abs(m_viewportWidth - width) <= 0.5)
        return;
    m_viewportWidth = width;
    if (std::abs(m_geometry.viewportWidth - width) > 0.5)
        m_geometry.viewportWidth = width;
    relayOut();
    scheduleAutoPosition(true);
}

void RailController::handleAppear()
{
    relayOut();
    scheduleAutoPosition(false);
}

std::pair<qsizetype, qsizetype> RailController::visibleRange(double offset, double viewportWidth) const
{
    const qsizetype count = m_clips.size();
    if (count == 0)
        return { 0, -1 };
    // The margins change sides: a card leaving on the left still shows its right margin, and one
    // entering on the right shows its left margin first.
    const double left = offset - cardImageMargins.right();
    const double right = offset + viewportWidth + cardImageMargins.left();
    // The first card whose right edge lies past `left`. With a padding of 20, cards 200 wide and a
    // stride of 210, card 0 ends at 220: a `left` of 219 gives 0 and 230 gives 1.
    const auto first = static_cast<qsizetype>(
        std::floor((left - RailMetrics::leadingPadding - RailMetrics::cardWidth) / RailMetrics::stride) + 1);
    const auto last = static_cast<qsizetype>(std::floor((right - RailMetrics::leadingPadding) / RailMetrics::stride));
    // The last index may fall to -1, which makes the range empty when the view ends before the
    // first card.
    return { std::clamp<qsizetype>(first, 0, count - 1), std::clamp<qsizetype>(last, -1, count - 1) };
}

std::optional<qsizetype> RailController::cardIndexAt(QPointF point, double offset) const
{
    const double x = point.x() + offset - RailMetrics::leadingPadding;
    if (x < 0)
        return std::nullopt;
    // Each stride covers a card and the gap after it, so this index can also stand for the gap;
    // the rounded shape below turns that down, along with the corners and points above or below
    // the card.
    const auto index = static_cast<qsizetype>(std::floor(x / RailMetrics::stride));
    if (index >= m_clips.size())
        return std::nullopt;
    const QRectF frame = RailMetrics::frame(index).translated(-offset, 0);
    QPainterPath shape;
    shape.addRoundedRect(frame, ClipCardLayout::cornerRadius, ClipCardLayout::cornerRadius);
    if (!shape.contains(point))
        return std::nullopt;
    return index;
}

// Answers for every laid-out card, in view or not, so the rectangle may lie outside the viewport.
std::optional<QRectF> RailController::cardRect(const QUuid& clipID, double offset) const
{
    const std::optional<qsizetype> index = m_geometry.index(clipID);
    if (!index)
        return std::nullopt;
    return RailMetrics::frame(*index).translated(-offset, 0);
}

std::optional<std::pair<ClipItemPtr, FolderDropPlacement>> RailController::dropTargetAt(QPointF point,
    double offset) const
{
    const std::optional<qsizetype> index = cardIndexAt(point, offset);
    if (!index)
        return std::nullopt;
    const QRectF frame = RailMetrics::frame(*index).translated(-offset, 0);
    // The side is chosen from the position within the card, so the card's left edge is taken off
    // first.
    return std::pair { m_clips.at(*index), ClipDropController::placementForCardX(point.x() - frame.left()) };
}

// ---------------------------------------------------------------------------
// Live cards

QList<QUuid> RailController::liveCardWishes() const
{
    QList<QUuid> wishes;
    for (const std::optional<QUuid>& wanted : { m_cards.previewingClipID(), m_cards.editingClipTitleID(),
             m_services.intelligence.intelligenceResult()
                 ? std::optional(m_services.intelligence.intelligenceResult()->sourceClipID)
                 : std::nullopt }) {
        // A card that is, say, both previewed and renamed is listed twice.
        if (wanted)
            wishes.append(*wanted);
    }
    return wishes;
}

bool RailController::keepsLiveCard(const QUuid& clipID, bool isHovered, bool widgetHoldsPopover) const
{
    if (isHovered || m_cards.previewingClipID() == clipID || m_cards.editingClipTitleID() == clipID)
        return true;
    if (m_cards.cardIntelligenceResult(clipID))
        return true;
    return widgetHoldsPopover;
}

// ---------------------------------------------------------------------------
// Scroll tracking

void RailController::setScrolling(bool scrolling)
{
    // Both flags change only here and together, so one signal covers the pair.
    if (m_isScrolling == scrolling && m_defersThumbnailUpdates == scrolling)
        return;
    m_isScrolling = scrolling;
    m_defersThumbnailUpdates = scrolling;
    emit scrollStateChanged();
}

void RailController::handleScrollWheelEvent(const ShelfScrollEvent& event)
{
    const auto has = [&](int bit) { return (event.phase & bit) != 0 || (event.momentumPhase & bit) != 0; };
    // Checked before the deltas, because an ending event may carry none. It only starts the end
    // delay, so a momentum phase that begins within it cancels the end and continues the same
    // scroll.
    if (has(ShelfScrollEvent::ended) || has(ShelfScrollEvent::cancelled)) {
        if (m_isScrolling)
            scheduleScrollEnd();
        return;
    }
    // Only mainly horizontal movement counts: dx 4 with dy 3 passes, dx 3 with dy 4 does not.
    if (!(std::abs(event.dx) > 0.5 && std::abs(event.dx) >= std::abs(event.dy)))
        return;
    if (has(ShelfScrollEvent::began)) {
        beginScrollTracking();
        return;
    }
    if (m_isScrolling)
        m_services.host.setLastShelfScrollActivityAt(m_services.clock.now());
    else
        beginScrollTracking();
    // A wheel without phases reports no end, so each of its events schedules the end anew.
    if (event.phase == ShelfScrollEvent::none && event.momentumPhase == ShelfScrollEvent::none)
        scheduleScrollEnd();
}

void RailController::beginScrollTracking()
{
    // Once the user moves the rail, later arrivals must not treat its place as one chosen for
    // them.
    endArrivalPlacement();
    m_services.host.setLastShelfScrollActivityAt(m_services.clock.now());
    m_scrollEndTask.cancel();
    setScrolling(true);
}

void RailController::scheduleScrollEnd()
{
    m_scrollEndTask = m_services.clock.schedule(scrollEndDelay, [this] {
        m_scrollEndTask = TaskHandle();
        setScrolling(false);
        // A positioning held back during the scroll is taken up now. Scrolling must already be
        // off, or `scheduleAutoPosition` would only put it back to waiting.
        if (m_pendingAutoPosition) {
            m_pendingAutoPosition = false;
            scheduleAutoPosition(true);
        }
    });
}

// Does not take up a waiting positioning, unlike the delayed end; `m_pendingAutoPosition` keeps
// its value.
void RailController::endScrolling()
{
    m_scrollEndTask = TaskHandle();
    setScrolling(false);
}

// ---------------------------------------------------------------------------
// Positioning

void RailController::scheduleAutoPosition(bool animated)
{
    // The latest call wins, with its own choice of animation.
    m_autoPositionTask = TaskHandle();
    // With the keyboard window open the positioning is dropped, whereas during a scroll it is only
    // postponed.
    if (m_keyboardWindow.isOpen()) {
        m_pendingAutoPosition = false;
        return;
    }
    if (m_isScrolling) {
        m_pendingAutoPosition = true;
        return;
    }
    m_autoPositionTask = m_services.clock.schedule(autoPositionDelay, [this, animated] { runAutoPositionTask(animated); });
}

void RailController::cancelAutoPosition()
{
    m_autoPositionTask = TaskHandle();
    m_pendingAutoPosition = false;
    m_keepsArrivalsInView = false;
    endArrivalPlacement();
}

void RailController::runAutoPositionTask(bool animated)
{
    // A scroll may have begun during the delay. `m_keepsArrivalsInView` is left set for the
    // postponed run.
    if (m_isScrolling) {
        m_pendingAutoPosition = true;
        m_autoPositionTask = TaskHandle();
        return;
    }
    // Must come before the flag is cleared below, since `autoPositionTarget` reads it.
    const auto target = autoPositionTarget();
    const bool forArrivals = m_keepsArrivalsInView && target && target->second == RailScrollAnchor::trailingInset;
    m_keepsArrivalsInView = false;
    // Posting resets `m_arrivalsPlaced`, so the new value is set only afterwards.
    if (target)
        postScrollRequest(RailScrollRequest { target->first, target->second, animated && !reducesMotion() });
    // Where this leaves the rail, the next arrivals are placed alike.
    m_arrivalsPlaced = forArrivals;
    m_autoPositionTask = TaskHandle();
}

void RailController::positionOnFirstCard(bool animated)
{
    // Marked at once rather than when the rail gets there, so the count of new clips falls to zero
    // while it is still moving, and also when no card is left to select.
    markStartSeen();
    const ClipItemList live = withoutDeleted(m_clips);
    if (live.isEmpty())
        return;
    m_services.selection.setSelectedClipID(live.first()->id());
    postScrollRequest(RailScrollRequest { live.first()->id(), RailScrollAnchor::leading, animated && !reducesMotion() });
}

std::optional<std::pair<QUuid, RailScrollAnchor>> RailController::autoPositionTarget() const
{
    const ClipItemList live = withoutDeleted(m_clips);
    if (live.isEmpty())
        return std::nullopt;
    if (const auto selected = m_services.selection.selectedClipID()) {
        const std::optional<qsizetype> index = m_geometry.index(*selected);
        // A selected clip that is deleted or not laid out falls through to the first card.
        if (index && *index < m_clips.size() && !m_clips.at(*index)->isDeleted()) {
            if (!m_keepsArrivalsInView || !(standsAtStart() || m_arrivalsPlaced) || !(m_viewportWidth > 0))
                return std::pair { *selected, RailScrollAnchor::leading };
            // The frame is measured from the start of the content, so this asks whether the card
            // is whole with the rail at its start: in a view 1000 wide, a right edge at 900 sends
            // the rail to its start, and one at 1200 brings the card to the trailing edge.
            if (RailMetrics::frame(*index).right() <= m_viewportWidth)
                return std::pair { live.first()->id(), RailScrollAnchor::leading };
            return std::pair { *selected, RailScrollAnchor::trailingInset };
        }
    }
    return std::pair { live.first()->id(), RailScrollAnchor::leading };
}

void RailController::postScrollRequest(RailScrollAnchor anchor, const QUuid& id)
{
    postScrollRequest(RailScrollRequest { id, anchor, !reducesMotion() });
}

// All requests pass through here. The request is stored before the signal, so `scrollRequest`
// already gives it to whoever is listening.
void RailController::postScrollRequest(RailScrollRequest request)
{
    endArrivalPlacement();
    m_scrollRequest = request;
    emit scrollRequested(request);
}

} // namespace vorlen
