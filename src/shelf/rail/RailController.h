#pragma once

#include "model/FolderList.h"
#include "platform/Clock.h"
#include "shelf/core/ShelfHosting.h"
#include "shelf/rail/ClipRailGeometryCache.h"
#include "shelf/rail/RailScrollRequest.h"
#include "store/order/ClipItemList.h"

#include <QList>
#include <QMarginsF>
#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QUuid>

#include <optional>
#include <utility>

namespace vorlen {

class RailKeyboardWindow;
class ShelfCardWiring;

// One scroll-wheel event as the scroll tracking reads it. Phases use the
// platform's bit values: 0 none, 1 began, 2 stationary, 4 changed, 8 ended,
// 16 cancelled, 32 may begin.
struct ShelfScrollEvent {
    static constexpr int none = 0;
    static constexpr int began = 1;
    static constexpr int stationary = 2;
    static constexpr int changed = 4;
    static constexpr int ended = 8;
    static constexpr int cancelled = 16;
    static constexpr int mayBegin = 32;

    int phase = none;
    int momentumPhase = none;
    // Scrolling deltas in points.
    double dx = 0;
    double dy = 0;
};

// The rail's state and decisions, without a display, for the whole run:
// which clips it lays out and where (the one geometry the view, the keys and
// the positioning share), where the rail stands and the spring that moves
// it, whether the user is scrolling, where the rail is positioned on its own
// and when, and which cards stand as live widgets. The rail view paints from
// this and forwards its input here; it drives the spring with its frames.
class RailController final : public QObject {
    Q_OBJECT
public:
    static constexpr double scrollEndDelay = 0.22;
    static constexpr double autoPositionDelay = 0.12;
    // Room around a card's painted image for its shadow and drag halo.
    inline static const QMarginsF cardImageMargins { 10, 4, 10, 16 };

    RailController(ShelfServices services, const RailKeyboardWindow& keyboardWindow, const ShelfCardWiring& cards,
        QObject* parent = nullptr);
    ~RailController() override;

    // What the rail was made with (the selection, the clock, the store).
    const ShelfServices& services() const { return m_services; }

    // Whether animated rail scrolls are wanted (the desktop's reduce-motion wish).
    bool reducesMotion() const;
    static QList<QUuid> idsOf(const ClipItemList& clips);
    // The clips without deleted records, in order; the list itself (shared,
    // not copied) when none is deleted.
    static ClipItemList withoutDeleted(const ClipItemList& clips);

    // ---------------------------------------------------------------------------
    // The laid-out clips
    // The displayed clips without deleted records, in order.
    const ClipItemList& clips() const { return m_clips; }
    // Lays out a new list (always announced: a new list may carry other
    // objects for the same clips).
    void layOut(ClipItemList liveClips);
    // Lays the list out again without the clips deleted since; announced
    // only when one was.
    void relayOut();
    ClipRailGeometryCache& geometry() { return m_geometry; }
    const ClipRailGeometryCache& geometry() const { return m_geometry; }
    double viewportWidth() const { return m_viewportWidth; }
    void handleViewportWidthChange(double width);
    // The rail came on screen, or came back with clips: positioned without animation.
    void handleAppear();

    // ---------------------------------------------------------------------------
    // Where the rail stands, in design units, and the spring that moves it
    // What a view moving the rail knows: the time on its frame clock, and
    // whether it is on screen (a rail out of sight jumps instead of springing).
    struct ScrollMoment {
        double now = 0;
        bool onScreen = false;
    };
    double contentOffset() const { return m_contentOffset; }
    // The furthest the rail scrolls, for the viewport width the view reported last.
    double maximumOffset() const;
    // Puts the rail at `offset` as given, unclamped: a new view opens the rail at its start.
    void setContentOffset(double offset);
    // Jumps or springs to `offset`, clamped to the content. A new target
    // starts a fresh spring from where the rail is.
    void scrollToOffset(double offset, bool animated, ScrollMoment moment);
    // Brings a requested card to its anchor; a clip without a card leaves the rail where it is.
    void performScrollRequest(const RailScrollRequest& request, ScrollMoment moment);
    // The user moved the rail by `dx` design points: a running spring ends.
    void scrollByUser(double dx);
    // A scroll by the user came to an end: the rail settles on a card edge.
    void settleAfterUserScroll(ScrollMoment moment);
    bool isAnimatingScroll() const { return m_spring.has_value(); }
    // Advances a running spring to `now`; false once it is at rest.
    bool advanceScroll(double now);
    void stopScrollAnimation() { m_spring.reset(); }

    // ---------------------------------------------------------------------------
    // Geometry at a scroll offset, in design units of the viewport
    // Indexes of the cards (with their image margins) that meet the viewport.
    std::pair<qsizetype, qsizetype> visibleRange(double offset, double viewportWidth) const;
    // The card under a point, hit on its rounded shape.
    std::optional<qsizetype> cardIndexAt(QPointF point, double offset) const;
    std::optional<QRectF> cardRect(const QUuid& clipID, double offset) const;
    // The card under a drag and the side it would land on.
    std::optional<std::pair<ClipItemPtr, FolderDropPlacement>> dropTargetAt(QPointF point, double offset) const;

    // ---------------------------------------------------------------------------
    // Live card widgets
    // Cards whose own state asks for a widget: an open preview, a rename, an AI answer.
    QList<QUuid> liveCardWishes() const;
    // Whether a card keeps its widget: hovered, wished for, or its widget
    // holds a popover or the rename field.
    bool keepsLiveCard(const QUuid& clipID, bool isHovered, bool widgetHoldsPopover) const;

    // ---------------------------------------------------------------------------
    // Scroll tracking
    void handleScrollWheelEvent(const ShelfScrollEvent& event);
    void beginScrollTracking();
    void scheduleScrollEnd();
    // Ends a scroll at once (the showing ended or began).
    void endScrolling();
    bool isScrolling() const { return m_isScrolling; }
    bool defersThumbnailUpdates() const { return m_defersThumbnailUpdates; }

    // ---------------------------------------------------------------------------
    // Positioning
    void scheduleAutoPosition(bool animated);
    // Drops a scheduled or waiting auto-position.
    void cancelAutoPosition();
    // Drops only one waiting for a scroll to end.
    void dropPendingAutoPosition() { m_pendingAutoPosition = false; }
    // Selects the first card and scrolls it to the leading edge.
    void positionOnFirstCard(bool animated);
    // The selected card at the leading edge, or else the first card. Clips
    // that arrived before the first card while the rail stood at its start,
    // or where the last arrivals left it (copies made while the shelf is
    // open, or synced in from another computer), stay in view instead: the
    // rail keeps its start while the selected card fits beside them, or
    // brings the selected card only to the trailing edge. The selection
    // stays where the user left it, so a Return pastes what they chose.
    std::optional<std::pair<QUuid, RailScrollAnchor>> autoPositionTarget() const;
    bool keepsArrivalsInView() const { return m_keepsArrivalsInView; }
    // How many clips that arrived since the user last saw the rail's start
    // lie beyond its leading edge, wholly or in part: more than the
    // selection lets the rail show. The view says so at that edge.
    qsizetype newClipsBeforeView() const;
    // Takes the user to those clips: the newest is selected and comes to the
    // leading edge.
    void goToNewClips();
    const std::optional<RailScrollRequest>& scrollRequest() const { return m_scrollRequest; }
    // Posts a request; the rail executes it once.
    void postScrollRequest(RailScrollAnchor anchor, const QUuid& id);
    void postScrollRequest(RailScrollRequest request);
    bool pendingAutoPosition() const { return m_pendingAutoPosition; }
    bool hasAutoPositionTask() const { return m_autoPositionTask.isPending(); }

signals:
    // The laid-out clips changed: the view reloads.
    void clipsLaidOut();
    // The rail moved by `delta` design points.
    void contentOffsetChanged(double delta);
    void scrollRequested(const RailScrollRequest& request);
    void scrollStateChanged();
    void newClipsBeforeViewChanged();

private:
    void setScrolling(bool scrolling);
    void runAutoPositionTask(bool animated);
    bool standsAtStart() const { return m_contentOffset <= 0.5; }
    // The rail stands where it is for the user: arrivals no longer steer it.
    void endArrivalPlacement() { m_arrivalsPlaced = false; }
    // The user has seen the rail's start: nothing before it is new.
    void markStartSeen();
    void announceNewClipsBeforeView();

    ShelfServices m_services;
    const RailKeyboardWindow& m_keyboardWindow;
    const ShelfCardWiring& m_cards;
    ClipItemList m_clips;
    ClipRailGeometryCache m_geometry;
    double m_viewportWidth = 0;
    // The width as last reported, for the furthest offset.
    double m_reportedViewportWidth = 0;
    double m_contentOffset = 0;
    struct ScrollSpring {
        double from = 0;
        double to = 0;
        double start = 0;
        double duration = 0;
    };
    std::optional<ScrollSpring> m_spring;
    bool m_userScrolled = false;
    bool m_isScrolling = false;
    bool m_defersThumbnailUpdates = false;
    TaskHandle m_scrollEndTask;
    TaskHandle m_autoPositionTask;
    bool m_pendingAutoPosition = false;
    bool m_keepsArrivalsInView = false;
    // The last positioning brought the selected card to the trailing edge
    // for arrivals, and the user has not moved the rail since.
    bool m_arrivalsPlaced = false;
    // The order key of the newest clip the user has seen at the rail's
    // start; clips above it at the head of the list arrived since.
    std::optional<double> m_seenStartKey;
    // How many clips at the head of the list arrived since.
    qsizetype m_newClips = 0;
    qsizetype m_announcedNewClipsBeforeView = 0;
    std::optional<RailScrollRequest> m_scrollRequest;
};

} // namespace vorlen
