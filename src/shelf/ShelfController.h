#pragma once

#include "model/UserPreferences.h"
#include "shelf/core/SealedClipsNotice.h"
#include "shelf/core/ShelfHosting.h"
#include "shelf/core/ShelfStoreNews.h"
#include "shelf/core/SyncDetailsShowing.h"
#include "shelf/folders/ClipDropController.h"
#include "shelf/folders/FolderStripController.h"
#include "shelf/keys/ShelfParts.h"
#include "shelf/rail/RailCardImages.h"
#include "shelf/rail/RailController.h"
#include "shelf/rail/RailKeyboardWindow.h"
#include "shelf/rail/ShelfCardWiring.h"
#include "shelf/rail/ShelfWarmups.h"
#include "shelf/search/ShelfSearchController.h"
#include "store/order/ClipItemList.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <chrono>
#include <optional>

namespace vorlen {

// The shelf without a display, for the whole run: kept by the application
// state, while every showing assembles new views over it (ShelfShowing), so
// what the user left (folder drags, previews, the caches, the scroll and
// keyboard state) outlives hides and shows. It keeps the rail's clip list in
// step with the store, the folder and the search: each announcement marks
// what changed, and one coalesced pass answers the marks (runHooks states
// its order). The ids the store says came, left or moved are applied to the
// list where the folder and search let them; the store is searched again
// only for a new folder or search, or a list it replaced. It owns the parts
// that each keep one concern:
//
// - rail(): the laid-out clips and their geometry, where the rail stands and its
//   spring, scroll tracking and positioning;
// - keyboardWindow(): the spell after a keyboard move in which the rail stays put;
// - cards(): every card's inputs and actions and the card state (preview, title edit);
// - warmups(): the thumbnail warm-ups;
// - folders() and drops(): the folder strip and editor, and clip drags;
// - search(): the search field's focus, highlight and suggestions;
// - syncDetails(): whether the sync badge's details are open;
// - sealedClips(): the line about clips sealed with a key this keyring lacks.
//
// A showing's controllers are handed parts(), never the shelf itself.
//
// The selection and search it shows are the published ShelfSelection; every
// delay goes through the services' clock.
class ShelfController final : public QObject, public ShelfSteeredList {
    Q_OBJECT
public:
    static constexpr double designHeight = 362;

    explicit ShelfController(ShelfServices services, QObject* parent = nullptr);
    ~ShelfController() override;

    const ShelfServices& services() const { return m_services; }
    ShelfSelection& selection() const { return m_services.selection; }

    // The shelf size preference as a scale factor and a scaled content height.
    static double scale(ShelfSize size);
    static double scaledContentHeight(ShelfSize size) { return designHeight * scale(size); }
    double shelfScale() const;

    // ---------------------------------------------------------------------------
    // Its parts
    RailController& rail() { return m_rail; }
    RailKeyboardWindow& keyboardWindow() { return m_keyboardWindow; }
    ShelfCardWiring& cards() { return m_cards; }
    ShelfWarmups& warmups() { return m_warmups; }
    // The rail's drawn card images; those of the cards a showing opens on
    // outlive the hide, so that the next opening copies them.
    RailCardImages& cardImages() { return m_cardImages; }
    FolderStripController& folders() { return m_folders; }
    ClipDropController& drops() { return m_drops; }
    ShelfSearchController& search() { return m_search; }
    SyncDetailsShowing& syncDetails() { return m_syncDetails; }
    SealedClipsNotice& sealedClips() { return m_sealedClips; }
    // The parts as a showing's keys and header use them.
    ShelfParts parts();

    // ---------------------------------------------------------------------------
    // The displayed clips and the selection among them
    const ClipItemList& displayedClips() const override { return m_displayedClips; }
    // The displayed clips without deleted records, in order.
    ClipItemList liveDisplayedClips() const override;
    // Counts the lists the rail was given.
    quint64 displayedGeneration() const override { return m_displayedGeneration; }
    // The rail shows a clip (its hooks run while it does).
    bool isRailPresent() const override { return m_railPresent; }
    // No showing is on screen since one left it: the store's changes only
    // mark the list stale, and the next showing brings it up to date before
    // its view is made, so a copy while the shelf is away costs nothing here.
    bool isDormant() const { return m_dormant; }
    bool isListStale() const { return m_listStale; }
    // The store's search for the selected folder, text and tokens.
    ClipItemList visibleClips() override;
    // How many times the shelf searched the store for its list.
    quint64 storeQueries() const { return m_storeQueries; }
    QHash<QString, QString> folderNamesByID() const override;
    void syncDisplayedClips();
    // Replaces the rail's list outright (the folder switch of the keys).
    void setDisplayedClips(ClipItemList clips) override;
    // Runs the change hooks now instead of at the next turn of the event loop.
    void reconcileNow();
    // A pass settles in a few rounds, each answering what the one before
    // changed; at this many it stops and is counted, since hooks that keep
    // announcing to each other would otherwise hold the event loop forever.
    static constexpr int passRoundLimit = 16;
    // The passes stopped at the limit (none, unless two hooks undo each other).
    int unsettledPasses() const { return m_unsettledPasses; }
    // Lets go of what the next showing builds again as it draws (the card
    // presentations and images, the search's candidates).
    void releaseCaches();
    // Lets go of what a hidden shelf would hold for the whole history (the
    // rail's index of every clip), the card images but those the next showing
    // opens on (packed small), and the blurs drawn from pictures.
    void releaseHiddenCaches();
    // Takes the card off the rail at once, selects a neighbour, then deletes.
    void deleteClips(const ClipItemPtr& clip) override;
    // The selected clip when it is on the rail; null otherwise.
    ClipItemPtr selectedLiveClip() const override;
    void restoreSelectedClip() override;
    void deleteSelectedClip() override;

    // ---------------------------------------------------------------------------
    // Keyboard navigation of the rail
    // Suspends auto-positioning for the keyboard window after each move.
    void beginRailKeyboardNavigation() override;
    // Ends the navigation at once: its window and a waiting auto-position.
    void endRailKeyboardNavigation();

    // ---------------------------------------------------------------------------
    // The chrome
    bool isShowingSyncDetails() const { return m_syncDetails.isShown(); }
    void setShowingSyncDetails(bool showing) { m_syncDetails.setShown(showing); }

    // ---------------------------------------------------------------------------
    // Lifecycle
    // A showing's view came on screen / left it. The panel lets an old view go
    // after the next one is on screen, so only the showing on screen ends
    // its time there; another's leaving changes nothing.
    void installEventMonitors(const QObject* showing);
    void removeEventMonitors(const QObject* showing);
    bool areEventMonitorsInstalled() const { return m_showingOnScreen != nullptr; }
    // How long the last opening took: from the showing asked for to the first
    // frame that puts the shelf on screen, and to its first frame of cards
    // painted (none while that frame is to come). The slide brings the cards
    // into the window only about a third of its way in, so the second also
    // holds the slide's own time.
    void noteShowingRequested();
    void noteShelfFramePainted();
    void noteFirstFramePainted();
    std::optional<double> lastShelfFrameMilliseconds() const { return m_lastShelfFrameMilliseconds; }
    std::optional<double> lastOpeningMilliseconds() const { return m_lastOpeningMilliseconds; }

signals:
    // The rail's list was replaced.
    void displayedClipsChanged();
    // The showing on screen left it, whichever way the shelf was closed.
    void showingLeftScreen();
    // What the empty state and the chrome show may have changed.
    void chromeChanged();
    // The controller is going while its members still stand: a view that
    // outlives it (the panel keeps its root until quit) lets go of it now.
    void aboutToBeDestroyed();

public:
    // What the next pass answers, as the announcements said it.
    enum class Change : unsigned {
        displayedList = 1 << 0,
        folders = 1 << 1,
        selectedCategory = 1 << 2,
        searchText = 1 << 3,
        searchTokens = 1 << 4,
        editingIntelligenceResult = 1 << 5,
        presentation = 1 << 6,
    };
    Q_DECLARE_FLAGS(Changes, Change)
    // The changes the store is searched again for.
    static constexpr Changes requeryingChanges
        = Changes(Change::folders) | Change::selectedCategory | Change::searchText | Change::searchTokens;

private:
    void announce(Changes change);
    // The store's list changed as `m_storeNews` says: the pass answers it.
    void storeListChanged();
    void requestReconcile();
    void runHooks(Changes changes, bool storeDelivered);
    void handleDisplayedClipIDsChange();
    // Applies the store's news to the list, or searches the store when the
    // ids cannot say what it is now.
    void answerStoreNews(Changes changes);
    // The clip is in the displayed list (deleted or not).
    bool displays(const QUuid& id) const;
    void handleFolderListChange();
    void handleShelfPresentationChange();
    void setDisplayed(ClipItemList clips);
    // The store's clips for the folder and search, when their ids differ from
    // the displayed ones; true when the list was replaced.
    bool replaceWithVisibleClips();
    // Leaves the dormant state; a stale list is replaced at once.
    void wake();

    ShelfServices m_services;
    // The parts, in the order they are made: each may use the ones above it.
    FolderStripController m_folders;
    ClipDropController m_drops;
    ShelfSearchController m_search;
    RailKeyboardWindow m_keyboardWindow;
    ShelfCardWiring m_cards;
    RailController m_rail;
    ShelfWarmups m_warmups;
    SyncDetailsShowing m_syncDetails;
    SealedClipsNotice m_sealedClips;
    RailCardImages m_cardImages;

    ClipItemList m_displayedClips;
    quint64 m_displayedGeneration = 0;
    Changes m_pending;
    // The search text as the last pass saw it, trimmed.
    QString m_trimmedSearchText;
    TaskHandle m_reconcileTask;
    bool m_storeDelivered = false;
    ShelfStoreNews m_storeNews;
    quint64 m_storeQueries = 0;
    int m_unsettledPasses = 0;
    bool m_railPresent = false;
    bool m_dormant = false;
    bool m_listStale = false;
    const QObject* m_showingOnScreen = nullptr;
    std::optional<std::chrono::steady_clock::time_point> m_showingRequestedAt;
    std::optional<double> m_lastShelfFrameMilliseconds;
    std::optional<double> m_lastOpeningMilliseconds;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(ShelfController::Changes)

} // namespace vorlen
