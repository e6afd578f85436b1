#include "shelf/ShelfController.h"

#include "model/ClipItem.h"
#include "model/FolderList.h"
#include "platform/Log.h"
#include "previews/ThumbnailService.h"
#include "shelf/core/ShelfSelection.h"
#include "store/PublishedClips.h"
#include "ui/look/BlurEffects.h"
#include "ui/look/SystemAppearance.h"

#include <algorithm>

namespace vorlen {

ShelfController::ShelfController(ShelfServices services, QObject* parent)
    : QObject(parent)
    , m_services(services)
    , m_folders(services)
    , m_drops(services, m_folders)
    , m_search(services, services.clipSearch)
    , m_keyboardWindow(services.clock)
    , m_cards(services, m_drops, *this)
    , m_rail(services, m_keyboardWindow, m_cards)
    , m_warmups(services, m_rail, *this)
    , m_sealedClips(services.published, services.clock)
{
    setDisplayed(visibleClips());
    m_railPresent = !m_displayedClips.isEmpty();
    // The first list is laid out as it stands: no hook answers it.
    m_pending = {};
    m_trimmedSearchText = m_services.selection.searchText().trimmed();

    // Each announcement marks what the next pass answers; the pass runs the
    // hooks in their fixed order once the event loop turned.
    ShelfSelection& selection = m_services.selection;
    connect(&selection, &ShelfSelection::selectedCategoryChanged, this, [this] {
        announce(Change::selectedCategory);
        emit chromeChanged();
    });
    connect(&selection, &ShelfSelection::searchTextChanged, this, [this] { announce(Change::searchText); });
    connect(&selection, &ShelfSelection::searchTokensChanged, this, [this] { announce(Change::searchTokens); });
    connect(&selection, &ShelfSelection::searchChanged, this, &ShelfController::chromeChanged);
    connect(&selection, &ShelfSelection::presentationIDChanged, this, [this] {
        wake();
        announce(Change::presentation);
    });

    // The store publishes while its list is still being replaced: its news
    // is gathered and answered in the coalesced pass, after the event loop
    // turned once. While no showing is on screen the pass waits for the next
    // one. Clips that left the store matter only when the rail lists them.
    PublishedClips& store = m_services.published;
    for (auto signal : { &PublishedClips::clipsInserted, &PublishedClips::clipsMoved }) {
        connect(&store, signal, this, [this](const QList<QUuid>& ids) {
            m_storeNews.notePlaced(ids);
            storeListChanged();
        });
    }
    connect(&store, &PublishedClips::clipsReplaced, this, [this] {
        m_storeNews.noteReplaced();
        storeListChanged();
    });
    connect(&store, &PublishedClips::clipsRemoved, this, [this](const QList<QUuid>& ids) {
        if (std::none_of(ids.cbegin(), ids.cend(), [this](const QUuid& id) { return displays(id); }))
            return;
        m_storeNews.noteRemoved(ids);
        storeListChanged();
    });
    connect(&store, &PublishedClips::cloudContentGenerationChanged, this, [this] { m_warmups.update(); });
    // A search typed while the launch's texts were made found the newest
    // clips alone: it is asked again now, as for a new list.
    connect(&store, &PublishedClips::searchTextsPrepared, this, [this] {
        m_search.invalidateCandidates();
        if (m_services.selection.searchText().trimmed().isEmpty())
            return;
        m_storeNews.noteReplaced();
        storeListChanged();
    });
    UserPreferences& preferences = m_services.preferences;
    connect(&preferences, &UserPreferences::categoriesChanged, this, [this] {
        announce(Change::folders);
        emit chromeChanged();
    });
    for (auto signal : { &UserPreferences::capturePausedChanged, &UserPreferences::iCloudSyncEnabledChanged,
             &UserPreferences::shelfSizeChanged, &UserPreferences::appThemeChanged })
        connect(&preferences, signal, this, &ShelfController::chromeChanged);

    // An opened preview reads its full text as it opens (ShelfCardWiring), so
    // only an AI answer being edited is answered here: it closes the preview.
    connect(&m_cards, &ShelfCardWiring::editingIntelligenceResultChanged, this,
        [this] { announce(Change::editingIntelligenceResult); });
    connect(&m_rail, &RailController::scrollStateChanged, this, [this] { m_warmups.update(); });

    // The store's publisher hands over its current list once when first
    // watched: the list just queried, so it brings no news.
    m_storeDelivered = true;
    requestReconcile();
}

ShelfController::~ShelfController()
{
    emit aboutToBeDestroyed();
}

double ShelfController::scale(ShelfSize size)
{
    switch (size) {
    case ShelfSize::small: return 0.88;
    case ShelfSize::medium: return 1.0;
    case ShelfSize::large: return 1.12;
    }
    return 1.0;
}

double ShelfController::shelfScale() const { return scale(m_services.preferences.shelfSize()); }

// ---------------------------------------------------------------------------
// Displayed clips

ClipItemList ShelfController::liveDisplayedClips() const
{
    return RailController::withoutDeleted(m_displayedClips);
}

QHash<QString, QString> ShelfController::folderNamesByID() const
{
    return vorlen::folderNamesByID(m_services.preferences.categories());
}

ShelfParts ShelfController::parts()
{
    return ShelfParts { m_services, *this, m_rail, m_cards, m_folders, m_search, m_syncDetails };
}

ClipItemList ShelfController::visibleClips()
{
    ++m_storeQueries;
    return m_services.selection.visibleClips(m_services.clipSearch, m_services.preferences);
}

void ShelfController::setDisplayed(ClipItemList clips)
{
    m_displayedClips = std::move(clips);
    ++m_displayedGeneration;
    m_pending |= Change::displayedList;
    m_rail.layOut(liveDisplayedClips());
}

bool ShelfController::replaceWithVisibleClips()
{
    m_listStale = false;
    // The query answers whatever the store said before it.
    m_storeNews = {};
    ClipItemList visible = visibleClips();
    // Equal ids keep the displayed objects, even when the query returned others.
    const auto sameClip = [](const ClipItemPtr& a, const ClipItemPtr& b) { return a == b || a->id() == b->id(); };
    if (std::equal(visible.cbegin(), visible.cend(), m_displayedClips.cbegin(), m_displayedClips.cend(), sameClip))
        return false;
    setDisplayed(std::move(visible));
    emit displayedClipsChanged();
    return true;
}

void ShelfController::syncDisplayedClips()
{
    if (replaceWithVisibleClips())
        m_rail.scheduleAutoPosition(true);
}

void ShelfController::setDisplayedClips(ClipItemList clips)
{
    setDisplayed(std::move(clips));
    emit displayedClipsChanged();
    requestReconcile();
}

void ShelfController::releaseHiddenCaches()
{
    // The next showing opens where the rail stood, or at its start when the
    // list moved on: the cards in view at either place keep their images.
    const ClipItemList& laidOut = m_rail.clips();
    QSet<QUuid> opening;
    for (const double offset : { m_rail.contentOffset(), 0.0 }) {
        const auto [first, last] = m_rail.visibleRange(offset, m_rail.viewportWidth());
        for (qsizetype i = std::max<qsizetype>(0, first); i <= last && i < laidOut.size(); ++i)
            opening.insert(laidOut.at(i)->id());
    }
    m_cardImages.keepPacked(opening);
    m_rail.geometry().releaseIndex();
    BlurEffects::releasePictureBlurs();
}

void ShelfController::noteShowingRequested()
{
    m_showingRequestedAt = std::chrono::steady_clock::now();
    m_lastShelfFrameMilliseconds.reset();
    m_lastOpeningMilliseconds.reset();
}

void ShelfController::noteShelfFramePainted()
{
    if (!m_showingRequestedAt || m_lastShelfFrameMilliseconds)
        return;
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - *m_showingRequestedAt;
    m_lastShelfFrameMilliseconds = took.count();
}

void ShelfController::noteFirstFramePainted()
{
    if (!m_showingRequestedAt)
        return;
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - *m_showingRequestedAt;
    m_lastOpeningMilliseconds = took.count();
    m_showingRequestedAt.reset();
}

void ShelfController::releaseCaches()
{
    m_cards.presentationCache().clear();
    m_cardImages.retain([](const QUuid&) { return false; });
    m_search.invalidateCandidates();
}

void ShelfController::deleteClips(const ClipItemPtr& clip)
{
    ShelfHosting& host = m_services.host;
    ShelfSelection& selection = m_services.selection;
    const QUuid id = clip->id();
    const ClipItemList live = liveDisplayedClips();
    qsizetype index = -1;
    for (qsizetype i = 0; i < live.size() && index < 0; ++i)
        if (live.at(i)->id() == id)
            index = i;
    if (index < 0) {
        host.deleteClip(clip);
        return;
    }
    std::optional<QUuid> next;
    if (live.size() >= 2)
        next = index + 1 < live.size() ? live.at(index + 1)->id() : live.at(index - 1)->id();
    ClipItemList remaining;
    remaining.reserve(m_displayedClips.size());
    for (const ClipItemPtr& displayed : m_displayedClips)
        if (!displayed || displayed->id() != id)
            remaining.append(displayed);
    // The card leaves the rail before the coordinator deletes the record.
    setDisplayed(std::move(remaining));
    emit displayedClipsChanged();
    if (selection.selectedClipID() == id)
        selection.setSelectedClipID(next);
    host.deleteClip(clip);
    requestReconcile();
}

ClipItemPtr ShelfController::selectedLiveClip() const
{
    const auto selected = m_services.selection.selectedClipID();
    if (!selected)
        return nullptr;
    for (const ClipItemPtr& clip : liveDisplayedClips())
        if (clip->id() == *selected)
            return clip;
    return nullptr;
}

void ShelfController::restoreSelectedClip()
{
    if (ClipItemPtr clip = selectedLiveClip())
        m_services.host.pasteClip(std::move(clip));
}

void ShelfController::deleteSelectedClip()
{
    if (ClipItemPtr clip = selectedLiveClip())
        deleteClips(clip);
}

// ---------------------------------------------------------------------------
// The coalesced pass

void ShelfController::announce(Changes change)
{
    m_pending |= change;
    requestReconcile();
}

void ShelfController::storeListChanged()
{
    m_storeDelivered = true;
    if (m_dormant) {
        // The next showing queries the list once instead.
        m_listStale = true;
        m_storeNews = {};
        return;
    }
    requestReconcile();
}

void ShelfController::requestReconcile()
{
    if (m_reconcileTask.isPending())
        return;
    m_reconcileTask = m_services.clock.schedule(0, [this] { reconcileNow(); });
}

void ShelfController::reconcileNow()
{
    m_reconcileTask = TaskHandle();
    // A hook's own changes (a list replaced, a folder reset) are answered
    // in the next round; each setter announces only a real change, so this
    // settles within a few rounds.
    for (int round = 0;; ++round) {
        // Away, the store's news waits for the next showing (another change
        // may still run the hooks, e.g. a folder refreshed as it stands).
        const bool storeDelivered = !m_dormant && m_storeDelivered;
        if (!m_pending && !storeDelivered)
            break;
        if (round == passRoundLimit) {
            qCWarning(lcShelf) << "the shelf's change pass did not settle in" << passRoundLimit
                               << "rounds; left unanswered:" << m_pending.toInt();
            ++m_unsettledPasses;
            m_pending = {};
            break;
        }
        if (storeDelivered)
            m_storeDelivered = false;
        runHooks(std::exchange(m_pending, {}), storeDelivered);
    }
    m_warmups.update();
}

// The pass, in the one order it runs:
//  1. the displayed ids changed: the cached presentations and the selection
//     follow them;
//  2. the folder list changed: a selected folder that went leaves Clipboard
//     History selected;
//  3. the store's news is applied to the list (or the store searched);
//  4. the search text or tokens changed: the suggestion highlight goes, and
//     a keystroke is stamped;
//  5. a new folder, search or folder list: the store is searched again;
//  6. an AI answer being edited closes the preview;
//  7. the rail: it appears with its first clip, or is positioned for a new
//     showing, a search that moved or a new list.
void ShelfController::runHooks(Changes changes, bool storeDelivered)
{
    const bool displayedChanged = changes.testFlag(Change::displayedList);
    if (displayedChanged)
        handleDisplayedClipIDsChange();
    if (changes.testFlag(Change::folders))
        handleFolderListChange();
    if (storeDelivered)
        answerStoreNews(changes);
    if (changes.testFlag(Change::searchText)) {
        m_search.setHighlightedSuggestionID(std::nullopt);
        m_cards.pointerTracker().lastSearchEditAt = m_services.clock.now();
    }
    if (changes.testFlag(Change::searchTokens))
        m_search.setHighlightedSuggestionID(std::nullopt);
    if (changes.testAnyFlags(requeryingChanges))
        syncDisplayedClips();
    if (changes.testFlag(Change::editingIntelligenceResult) && m_cards.isEditingIntelligenceResult())
        m_cards.setPreviewingClipID(std::nullopt);

    // White space typed at either end moves nothing.
    bool searchMoved = changes.testFlag(Change::searchTokens);
    if (changes.testFlag(Change::searchText)) {
        QString trimmed = m_services.selection.searchText().trimmed();
        searchMoved = searchMoved || trimmed != m_trimmedSearchText;
        m_trimmedSearchText = std::move(trimmed);
    }

    // The rail's hooks exist while it shows a clip; a rail that comes back
    // appears anew instead.
    const bool presentationChanged = changes.testFlag(Change::presentation);
    const bool railWasPresent = m_railPresent;
    m_railPresent = !m_displayedClips.isEmpty();
    if (!railWasPresent) {
        if (m_railPresent) {
            m_rail.handleAppear();
            // The clips may arrive with the showing (the first after a launch),
            // or copies may come to an empty one (the first look at the
            // clipboard once onboarding is done): its first card is selected
            // as a showing's is.
            if (presentationChanged)
                handleShelfPresentationChange();
            else if ((storeDelivered || !m_search.isSearchFocused()) && !selectedLiveClip())
                m_rail.positionOnFirstCard(false);
        }
        return;
    }
    if (presentationChanged)
        handleShelfPresentationChange();
    if (searchMoved)
        m_rail.scheduleAutoPosition(true);
    if (displayedChanged) {
        m_rail.relayOut();
        m_rail.scheduleAutoPosition(true);
    }
}

void ShelfController::answerStoreNews(Changes changes)
{
    const ShelfStoreNews news = std::exchange(m_storeNews, {});
    // The store is searched later in this pass anyway.
    if (changes.testAnyFlags(requeryingChanges))
        return;
    const ShelfSelection& selection = m_services.selection;
    ClipItemList clips = m_displayedClips;
    switch (news.applyTo(clips, m_services.published.clips(), selection.selectedCategory().id, selection.isSearchActive())) {
    case ShelfStoreNews::Outcome::unchanged:
        return;
    case ShelfStoreNews::Outcome::needsQuery:
        syncDisplayedClips();
        return;
    case ShelfStoreNews::Outcome::applied:
        setDisplayed(std::move(clips));
        emit displayedClipsChanged();
        m_rail.scheduleAutoPosition(true);
        return;
    }
}

bool ShelfController::displays(const QUuid& id) const
{
    // The rail's index holds the live clips; only a deleted one still listed
    // needs the walk.
    if (m_rail.geometry().index(id))
        return true;
    return std::any_of(m_displayedClips.cbegin(), m_displayedClips.cend(),
        [&id](const ClipItemPtr& clip) { return clip && clip->isDeleted() && clip->id() == id; });
}

void ShelfController::handleDisplayedClipIDsChange()
{
    // Asked per cached presentation and for the selection, not per clip: a
    // new head on a long list costs what the change does.
    m_cards.presentationCache().prune([this](const QUuid& id) { return displays(id); });
    ShelfSelection& selection = m_services.selection;
    if (const auto selected = selection.selectedClipID(); selected && !displays(*selected))
        selection.setSelectedClipID(std::nullopt);
}

void ShelfController::handleFolderListChange()
{
    ShelfSelection& selection = m_services.selection;
    const QString& selected = selection.selectedCategory().id;
    const QList<ClipCategory>& folders = m_services.preferences.categories();
    if (std::none_of(folders.cbegin(), folders.cend(), [&selected](const ClipCategory& folder) { return folder.id == selected; }))
        selection.setSelectedCategory(ClipCategory::history());
}

void ShelfController::handleShelfPresentationChange()
{
    m_cards.pointerTracker().reset();
    m_rail.endScrolling();
    // Each showing starts without the last one's keyboard navigation.
    endRailKeyboardNavigation();
    m_rail.cancelAutoPosition();
    m_cards.setPreviewingClipID(std::nullopt);
    m_rail.positionOnFirstCard(false);
}

// ---------------------------------------------------------------------------
// Keyboard navigation

void ShelfController::beginRailKeyboardNavigation()
{
    m_rail.cancelAutoPosition();
    m_keyboardWindow.begin();
}

void ShelfController::endRailKeyboardNavigation()
{
    m_keyboardWindow.end();
    m_rail.dropPendingAutoPosition();
}

// ---------------------------------------------------------------------------
// Lifecycle

void ShelfController::installEventMonitors(const QObject* showing)
{
    m_showingOnScreen = showing;
    wake();
}

void ShelfController::wake()
{
    if (!std::exchange(m_dormant, false) || !m_listStale)
        return;
    // The list is brought up to date before the showing's view is made, so
    // its first frame shows the clips copied while the shelf was away. The
    // showing's own pass then finds the list settled and only positions it.
    m_storeDelivered = false;
    if (!replaceWithVisibleClips())
        return;
    handleDisplayedClipIDsChange();
    m_pending.setFlag(Change::displayedList, false);
}

void ShelfController::removeEventMonitors(const QObject* showing)
{
    if (showing != m_showingOnScreen)
        return;
    m_showingOnScreen = nullptr;
    m_dormant = true;
    m_rail.endScrolling();
    m_rail.cancelAutoPosition();
    // The navigation ends with the showing: an open window would drop every
    // later auto-position.
    endRailKeyboardNavigation();
    emit showingLeftScreen();
}

} // namespace vorlen
