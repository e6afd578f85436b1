#pragma once

#include "ai/IntelligenceResult.h"
#include "cards/CardInputs.h"
#include "cards/ClipCardActions.h"
#include "model/ClipCategory.h"
#include "model/FolderList.h"
#include "model/UserPreferences.h"
#include "platform/Clock.h"
#include "shelf/ClipCardPresentationCache.h"
#include "shelf/ClipPointerTracker.h"
#include "shelf/ClipRailGeometryCache.h"
#include "shelf/RailScrollRequest.h"
#include "shelf/ShelfHosting.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QUuid>

#include <map>
#include <optional>
#include <utility>

namespace vorlen {

// Slots of the shelf state that the header, the folder strip, the folder
// editor and drag and drop read and write. They live here so that they
// survive hides and shows; the controller itself only clears them where its
// own rules say so. Whoever writes them calls notifySharedStateChanged().
struct ShelfSharedState {
    std::optional<ClipCategory> targetedCategory;
    std::optional<QUuid> draggingClipID;
    std::optional<QString> reorderingCategoryID;
    std::optional<QString> reorderTargetCategoryID;
    std::optional<FolderDropPlacement> reorderDropPlacement;
    std::optional<QPointF> reorderDragLocation;
    std::optional<QRectF> reorderingSourceFrame;
    QHash<QString, QRectF> folderTabFrames;
    double folderScrollContentMinX = 0;
    double folderScrollContentWidth = 0;
    double folderScrollViewportWidth = 0;
    std::optional<QUuid> clipReorderTargetID;
    std::optional<FolderDropPlacement> clipReorderDropPlacement;
    std::optional<QString> lastReorderSignature;
    std::optional<ClipCategory> categoryPendingDeletion;
    std::optional<QString> contextMenuCategoryID;
    std::optional<QString> highlightedSearchSuggestionID;
    bool isShowingICloudSyncDetails = false;
    bool isFolderNameFocused = false;
    bool isSearchFocused = false;
};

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

// The shelf's state and decisions, without a display: one for the run, kept
// by the application state. Every show hosts a new ShelfView over it, so
// what the user left (folder drags, previews, the caches, the scroll and
// keyboard state) outlives hides and shows. It keeps the rail's clip list in
// step with the store, the folder and the search through one coalesced pass
// that runs the change hooks in their fixed order; it tracks scrolling,
// positions the rail, wires every card's data and actions, and runs the
// thumbnail warm-ups. Every delay goes through the host's clock.
class ShelfController final : public QObject {
    Q_OBJECT
public:
    static constexpr double designHeight = 362;
    static constexpr double scrollEndDelay = 0.22;
    static constexpr double autoPositionDelay = 0.12;
    static constexpr double keyboardNavigationWindow = 0.7;

    explicit ShelfController(ShelfHosting& host, QObject* parent = nullptr);
    ~ShelfController() override;

    ShelfHosting& host() const { return m_host; }

    // The shelf size preference as a scale factor and a scaled content height.
    static double scale(ShelfSize size);
    static double scaledContentHeight(ShelfSize size) { return designHeight * scale(size); }
    double shelfScale() const;
    // Whether animated rail scrolls are wanted (the desktop's reduce-motion wish).
    bool reducesMotion() const;

    // --- The displayed clips --------------------------------------------------
    const ClipItemList& displayedClips() const { return m_displayedClips; }
    // The displayed clips without deleted records, in order.
    ClipItemList liveDisplayedClips() const;
    // The store's search for the selected folder, text and tokens.
    ClipItemList visibleClips();
    QHash<QString, QString> folderNamesByID() const;
    QString folderListSignature() const;
    bool hasSearchText() const;
    bool isSearchActive() const;
    void syncDisplayedClips();
    // Replaces the rail's list outright (the folder switch of the keys).
    void setDisplayedClips(ClipItemList clips);
    // Runs the change hooks now instead of at the next turn of the event loop.
    void reconcileNow();

    // --- Lifecycle ------------------------------------------------------------
    // The view came on screen / left it.
    void installEventMonitors();
    void removeEventMonitors();
    bool areEventMonitorsInstalled() const { return m_monitorsInstalled; }

    // --- Scroll tracking ------------------------------------------------------
    void handleScrollWheelEvent(const ShelfScrollEvent& event);
    void beginScrollTracking();
    void scheduleScrollEnd();
    bool isScrolling() const { return m_isScrolling; }
    bool defersThumbnailUpdates() const { return m_defersThumbnailUpdates; }

    // --- Rail geometry and positioning ----------------------------------------
    ClipRailGeometryCache& clipRailGeometry() { return m_clipRailGeometry; }
    const ClipRailGeometryCache& clipRailGeometry() const { return m_clipRailGeometry; }
    double clipRailViewportWidth() const { return m_clipRailViewportWidth; }
    void rebuildRailGeometry(const QList<QUuid>& ids);
    void handleRailViewportWidthChange(double width);
    void handleRailAppear();
    void scheduleRailAutoPosition(bool animated);
    void autoPositionRail(bool animated);
    std::optional<std::pair<QUuid, RailScrollAnchor>> railAutoPositionTarget() const;
    const std::optional<RailScrollRequest>& railScrollRequest() const { return m_railScrollRequest; }
    // Posts a request; the rail executes it once.
    void postRailScrollRequest(RailScrollAnchor anchor, const QUuid& id);
    void postRailScrollRequest(RailScrollRequest request);
    bool pendingRailAutoPosition() const { return m_pendingRailAutoPosition; }
    bool hasRailAutoPositionTask() const { return m_railAutoPositionTask.isPending(); }

    // --- Keyboard navigation of the rail -------------------------------------
    // Suspends auto-positioning for the navigation window after each move.
    void beginRailKeyboardNavigation();
    // Ends the navigation at once: its task, its flag and a waiting auto-position.
    void endRailKeyboardNavigation();
    bool isKeyboardNavigatingRail() const { return m_isKeyboardNavigatingRail; }

    // --- Card wiring ------------------------------------------------------------
    CardInputs cardInputs(const ClipItemPtr& clip);
    ClipCardActions cardActions(const ClipItemPtr& clip);
    ClipCardPresentationCache& presentationCache() { return m_presentationCache; }
    ClipPointerTracker& pointerTracker() { return m_pointerTracker; }
    void updateCardHover(const ClipItemPtr& clip, bool isHovering);
    void updateTitleEditing(const ClipItemPtr& clip, bool isEditing);
    void deleteClips(const ClipItemPtr& clip);
    void restoreSelectedClip();
    void deleteSelectedClip();
    void copyTextToPasteboard(const IntelligenceResult& result);
    void dismissIntelligenceResult();
    std::optional<IntelligenceResult> cardIntelligenceResult(const QUuid& clipID) const;
    void setCardIntelligenceResult(const QUuid& clipID, std::optional<IntelligenceResult> result);
    std::optional<QString> fullTextPreview(const ClipItem& clip);
    std::optional<QString> fullPreviewText(const ClipItem& clip);
    QString contextFolderName(const ClipItem& clip) const;

    const std::optional<QUuid>& previewingClipID() const { return m_previewingClipID; }
    void setPreviewingClipID(std::optional<QUuid> id);
    const std::optional<std::pair<QUuid, std::optional<QString>>>& fullTextPreviewCache() const
    {
        return m_fullTextPreviewCache;
    }
    const std::optional<QUuid>& editingClipTitleID() const { return m_editingClipTitleID; }
    bool isEditingIntelligenceResult() const { return m_isEditingIntelligenceResult; }
    void setEditingIntelligenceResult(bool editing);

    // --- Thumbnail warm-ups -------------------------------------------------
    // The cards now on screen; each gets its own warm-up while it shows.
    void setVisibleCards(const ClipItemList& clips);
    static QString prewarmSignature(const ClipItem& clip);
    QString cardPrewarmTaskID(const ClipItem& clip) const;
    bool isRailWarmupRunning() const { return m_railWarmup.task.isPending(); }
    int railWarmupStarts() const { return m_railWarmupStarts; }

    // --- Slots of the other shelf parts -------------------------------------
    ShelfSharedState& shared() { return m_shared; }
    const ShelfSharedState& shared() const { return m_shared; }
    void notifySharedStateChanged() { emit sharedStateChanged(); }

signals:
    // The rail's list was replaced.
    void displayedClipsChanged();
    // A scroll request was posted.
    void railScrollRequested(const RailScrollRequest& request);
    // What the cards show may have changed (selection, thumbnails, AI state,
    // preview, title editing, folders): views re-read their inputs.
    void cardsChanged();
    // What the empty state and the chrome show may have changed.
    void chromeChanged();
    void scrollStateChanged();
    void previewingClipIDChanged();
    void sharedStateChanged();
    // The shelf came on screen or left it: the key handling follows these.
    void eventMonitorsInstalled();
    void eventMonitorsRemoved();

private:
    struct Observed {
        quint64 displayedGeneration = 0;
        QStringList folderIDs;
        QString selectedCategoryID;
        QString searchText;
        QString trimmedSearchText;
        QList<ClipSearchToken> searchTokens;
        QString folderSignature;
        bool isEditingIntelligenceResult = false;
        QUuid presentationID;
        std::optional<QUuid> previewingClipID;
    };
    Observed observe() const;
    void requestReconcile();
    void runHooks(const Observed& before, const Observed& now, bool storeDelivered);
    void handleDisplayedClipIDsChange();
    void handleFolderListChange(const QStringList& folderIDs);
    void handleSearchTextChange();
    void handleSearchTokensChange();
    void handleIntelligenceEditingChange(bool editing);
    void handleShelfPresentationChange();
    void handleRailQueryChange();
    void handleRailClipIDsChange();
    void handlePreviewingClipChange();
    void runRailAutoPositionTask(bool animated);
    void setScrolling(bool scrolling);
    void setDisplayed(ClipItemList clips);
    QList<QUuid> displayedIDs() const;
    void updateWarmups();
    Clock& clock() const;

    ShelfHosting& m_host;
    ShelfSharedState m_shared;

    ClipItemList m_displayedClips;
    quint64 m_displayedGeneration = 0;
    Observed m_observed;
    TaskHandle m_reconcileTask;
    bool m_storeDelivered = false;
    bool m_railPresent = false;

    std::optional<RailScrollRequest> m_railScrollRequest;
    std::optional<QUuid> m_previewingClipID;
    std::optional<std::pair<QUuid, std::optional<QString>>> m_fullTextPreviewCache;
    std::optional<QUuid> m_editingClipTitleID;
    ClipCardPresentationCache m_presentationCache;
    bool m_isEditingIntelligenceResult = false;
    bool m_monitorsInstalled = false;
    bool m_isScrolling = false;
    bool m_defersThumbnailUpdates = false;
    TaskHandle m_scrollEndTask;
    TaskHandle m_railAutoPositionTask;
    TaskHandle m_railKeyboardNavigationTask;
    bool m_pendingRailAutoPosition = false;
    bool m_isKeyboardNavigatingRail = false;
    double m_clipRailViewportWidth = 0;
    ClipRailGeometryCache m_clipRailGeometry;
    ClipPointerTracker m_pointerTracker;

    // A warm-up and the identity it was started for; a new identity restarts it.
    struct Warmup {
        QString identity;
        TaskHandle task;
    };
    Warmup m_railWarmup;
    int m_railWarmupStarts = 0;
    std::map<QUuid, Warmup> m_cardWarmups;
    ClipItemList m_visibleCards;
};

} // namespace vorlen
