#include "shelf/ShelfController.h"

#include "ai/IntelligenceActing.h"
#include "capture/ClipboardMonitor.h"
#include "capture/ClipboardParser.h"
#include "capture/ClipboardWriter.h"
#include "model/ClipItem.h"
#include "model/FolderList.h"
#include "platform/Pasteboard.h"
#include "previews/ThumbnailService.h"
#include "store/ClipStore.h"
#include "ui/SystemAppearance.h"

#include <QLocale>
#include <QSet>

namespace vorlen {

namespace {

QString uuidText(const QUuid& id) { return id.toString(QUuid::WithoutBraces).toUpper(); }

// The hooks run until nothing they watch moves any more; a list that keeps
// changing under its own hooks would be a fault, not a reason to spin.
constexpr int maximumHookPasses = 8;

} // namespace

ShelfController::ShelfController(ShelfHosting& host, QObject* parent)
    : QObject(parent)
    , m_host(host)
{
    setDisplayed(m_host.fetchVisibleClips());
    m_railPresent = !m_displayedClips.isEmpty();
    m_observed = observe();

    ShelfHostSignals& notices = m_host.shelfHostSignals();
    connect(&notices, &ShelfHostSignals::selectedCategoryChanged, this, [this] {
        requestReconcile();
        emit chromeChanged();
    });
    connect(&notices, &ShelfHostSignals::searchChanged, this, [this] {
        requestReconcile();
        emit chromeChanged();
    });
    connect(&notices, &ShelfHostSignals::shelfPresentationIDChanged, this, &ShelfController::requestReconcile);
    connect(&notices, &ShelfHostSignals::selectedClipIDChanged, this, &ShelfController::cardsChanged);
    connect(&notices, &ShelfHostSignals::intelligenceResultChanged, this, &ShelfController::cardsChanged);
    connect(&notices, &ShelfHostSignals::intelligenceInProgressClipIDChanged, this, &ShelfController::cardsChanged);

    // The store publishes while its list is still being replaced: the query
    // runs in the coalesced pass, after the event loop turned once.
    connect(&m_host.store(), &ClipStore::clipsChanged, this, [this] {
        m_storeDelivered = true;
        requestReconcile();
        emit cardsChanged();
    });
    connect(&m_host.store(), &ClipStore::cloudContentGenerationChanged, this, [this] {
        updateWarmups();
        emit cardsChanged();
    });
    UserPreferences& preferences = m_host.preferences();
    connect(&preferences, &UserPreferences::categoriesChanged, this, [this] {
        requestReconcile();
        emit cardsChanged();
        emit chromeChanged();
    });
    for (auto signal : { &UserPreferences::capturePausedChanged, &UserPreferences::iCloudSyncEnabledChanged,
             &UserPreferences::shelfSizeChanged, &UserPreferences::appThemeChanged })
        connect(&preferences, signal, this, &ShelfController::chromeChanged);
    connect(&preferences, &UserPreferences::aiActionsEnabledChanged, this, &ShelfController::cardsChanged);
    connect(&m_host.thumbnailService(), &ThumbnailService::changed, this, &ShelfController::cardsChanged);

    // The store's publisher hands over its current list once when first watched.
    m_storeDelivered = true;
    requestReconcile();
}

ShelfController::~ShelfController()
{
    emit aboutToBeDestroyed();
}

Clock& ShelfController::clock() const { return m_host.clock(); }

double ShelfController::scale(ShelfSize size)
{
    switch (size) {
    case ShelfSize::small: return 0.88;
    case ShelfSize::medium: return 1.0;
    case ShelfSize::large: return 1.12;
    }
    return 1.0;
}

double ShelfController::shelfScale() const { return scale(m_host.preferences().shelfSize()); }

bool ShelfController::reducesMotion() const { return m_host.appearance().reduceMotion(); }

// MARK: Displayed clips

ClipItemList ShelfController::liveDisplayedClips() const
{
    ClipItemList live;
    live.reserve(m_displayedClips.size());
    for (const ClipItemPtr& clip : m_displayedClips)
        if (clip && !clip->isDeleted())
            live.append(clip);
    return live;
}

QHash<QString, QString> ShelfController::folderNamesByID() const
{
    return vorlen::folderNamesByID(m_host.preferences().categories());
}

QString ShelfController::folderListSignature() const
{
    QStringList lines;
    for (const ClipCategory& category : m_host.preferences().categories())
        lines.append(category.id + QLatin1Char('|') + category.displayName);
    return lines.join(QLatin1Char('\n'));
}

bool ShelfController::hasSearchText() const { return !m_host.searchText().trimmed().isEmpty(); }

bool ShelfController::isSearchActive() const { return hasSearchText() || !m_host.searchTokens().isEmpty(); }

ClipItemList ShelfController::visibleClips()
{
    return m_host.store().searchClips(m_host.selectedCategory(), m_host.searchText(), m_host.searchTokens(),
        isSearchActive(), folderNamesByID());
}

QList<QUuid> ShelfController::displayedIDs() const
{
    QList<QUuid> ids;
    ids.reserve(m_displayedClips.size());
    for (const ClipItemPtr& clip : m_displayedClips)
        ids.append(clip ? clip->id() : QUuid());
    return ids;
}

void ShelfController::setDisplayed(ClipItemList clips)
{
    m_displayedClips = std::move(clips);
    ++m_displayedGeneration;
}

void ShelfController::syncDisplayedClips()
{
    ClipItemList visible = visibleClips();
    bool same = visible.size() == m_displayedClips.size();
    for (qsizetype i = 0; same && i < visible.size(); ++i)
        same = visible.at(i) && m_displayedClips.at(i) && visible.at(i)->id() == m_displayedClips.at(i)->id();
    // Equal ids keep the displayed objects, even when the query returned others.
    if (same)
        return;
    setDisplayed(std::move(visible));
    emit displayedClipsChanged();
    scheduleRailAutoPosition(true);
}

void ShelfController::setDisplayedClips(ClipItemList clips)
{
    setDisplayed(std::move(clips));
    emit displayedClipsChanged();
    requestReconcile();
}

// MARK: The coalesced pass

ShelfController::Observed ShelfController::observe() const
{
    Observed observed;
    observed.displayedGeneration = m_displayedGeneration;
    for (const ClipCategory& category : m_host.preferences().categories())
        observed.folderIDs.append(category.id);
    observed.selectedCategoryID = m_host.selectedCategory().id;
    observed.searchText = m_host.searchText();
    observed.trimmedSearchText = observed.searchText.trimmed();
    observed.searchTokens = m_host.searchTokens();
    observed.folderSignature = folderListSignature();
    observed.isEditingIntelligenceResult = m_isEditingIntelligenceResult;
    observed.presentationID = m_host.shelfPresentationID();
    observed.previewingClipID = m_previewingClipID;
    return observed;
}

void ShelfController::requestReconcile()
{
    if (m_reconcileTask.isPending())
        return;
    m_reconcileTask = clock().schedule(0, [this] { reconcileNow(); });
}

void ShelfController::reconcileNow()
{
    m_reconcileTask = TaskHandle();
    for (int pass = 0; pass < maximumHookPasses; ++pass) {
        const Observed before = m_observed;
        const Observed now = observe();
        const bool storeDelivered = std::exchange(m_storeDelivered, false);
        const bool moved = storeDelivered || before.displayedGeneration != now.displayedGeneration
            || before.folderIDs != now.folderIDs || before.selectedCategoryID != now.selectedCategoryID
            || before.searchText != now.searchText || before.searchTokens != now.searchTokens
            || before.folderSignature != now.folderSignature
            || before.isEditingIntelligenceResult != now.isEditingIntelligenceResult
            || before.presentationID != now.presentationID || before.previewingClipID != now.previewingClipID;
        if (!moved)
            break;
        m_observed = now;
        runHooks(before, now, storeDelivered);
    }
    updateWarmups();
}

void ShelfController::runHooks(const Observed& before, const Observed& now, bool storeDelivered)
{
    // The root's hooks, in the order they are attached.
    const bool displayedChanged = before.displayedGeneration != now.displayedGeneration;
    if (displayedChanged)
        handleDisplayedClipIDsChange();
    if (before.folderIDs != now.folderIDs)
        handleFolderListChange(now.folderIDs);
    if (storeDelivered)
        syncDisplayedClips();
    if (before.selectedCategoryID != now.selectedCategoryID)
        syncDisplayedClips();
    if (before.searchText != now.searchText)
        handleSearchTextChange();
    if (before.searchTokens != now.searchTokens)
        handleSearchTokensChange();
    if (before.folderSignature != now.folderSignature)
        syncDisplayedClips();
    if (before.isEditingIntelligenceResult != now.isEditingIntelligenceResult)
        handleIntelligenceEditingChange(now.isEditingIntelligenceResult);

    // The rail's hooks exist while it shows a clip; a rail that comes back
    // appears anew instead.
    const bool railWasPresent = m_railPresent;
    m_railPresent = !m_displayedClips.isEmpty();
    if (!railWasPresent) {
        if (m_railPresent)
            handleRailAppear();
        return;
    }
    if (before.presentationID != now.presentationID)
        handleShelfPresentationChange();
    if (before.trimmedSearchText != now.trimmedSearchText || before.searchTokens != now.searchTokens)
        handleRailQueryChange();
    if (displayedChanged)
        handleRailClipIDsChange();
    if (before.previewingClipID != now.previewingClipID)
        handlePreviewingClipChange();
}

void ShelfController::handleDisplayedClipIDsChange()
{
    QSet<QUuid> ids;
    ids.reserve(m_displayedClips.size());
    for (const ClipItemPtr& clip : m_displayedClips)
        if (clip)
            ids.insert(clip->id());
    m_presentationCache.prune(ids);
    if (const auto selected = m_host.selectedClipID(); selected && !ids.contains(*selected))
        m_host.setSelectedClipID(std::nullopt);
}

void ShelfController::handleFolderListChange(const QStringList& folderIDs)
{
    if (!folderIDs.contains(m_host.selectedCategory().id))
        m_host.setSelectedCategory(ClipCategory::history());
}

void ShelfController::handleSearchTextChange()
{
    if (m_shared.highlightedSearchSuggestionID) {
        m_shared.highlightedSearchSuggestionID.reset();
        emit sharedStateChanged();
    }
    m_pointerTracker.lastSearchEditAt = clock().now();
    syncDisplayedClips();
}

void ShelfController::handleSearchTokensChange()
{
    if (m_shared.highlightedSearchSuggestionID) {
        m_shared.highlightedSearchSuggestionID.reset();
        emit sharedStateChanged();
    }
    syncDisplayedClips();
}

void ShelfController::handleIntelligenceEditingChange(bool editing)
{
    if (editing)
        setPreviewingClipID(std::nullopt);
}

// MARK: Lifecycle

void ShelfController::installEventMonitors()
{
    if (m_monitorsInstalled)
        return;
    m_monitorsInstalled = true;
    emit eventMonitorsInstalled();
}

void ShelfController::removeEventMonitors()
{
    const bool wereInstalled = std::exchange(m_monitorsInstalled, false);
    m_scrollEndTask = TaskHandle();
    setScrolling(false);
    m_railAutoPositionTask = TaskHandle();
    // The navigation ends with the showing: a flag left set would drop every
    // later auto-position.
    endRailKeyboardNavigation();
    if (wereInstalled)
        emit eventMonitorsRemoved();
}

// MARK: Scroll tracking

void ShelfController::setScrolling(bool scrolling)
{
    if (m_isScrolling == scrolling && m_defersThumbnailUpdates == scrolling)
        return;
    m_isScrolling = scrolling;
    m_defersThumbnailUpdates = scrolling;
    emit scrollStateChanged();
    updateWarmups();
}

void ShelfController::handleScrollWheelEvent(const ShelfScrollEvent& event)
{
    const auto has = [&](int bit) { return (event.phase & bit) != 0 || (event.momentumPhase & bit) != 0; };
    if (has(ShelfScrollEvent::ended) || has(ShelfScrollEvent::cancelled)) {
        if (m_isScrolling)
            scheduleScrollEnd();
        return;
    }
    if (!(std::abs(event.dx) > 0.5 && std::abs(event.dx) >= std::abs(event.dy)))
        return;
    if (has(ShelfScrollEvent::began)) {
        beginScrollTracking();
        return;
    }
    if (m_isScrolling)
        m_host.setLastShelfScrollActivityAt(clock().now());
    else
        beginScrollTracking();
    if (event.phase == ShelfScrollEvent::none && event.momentumPhase == ShelfScrollEvent::none)
        scheduleScrollEnd();
}

void ShelfController::beginScrollTracking()
{
    m_host.setLastShelfScrollActivityAt(clock().now());
    m_scrollEndTask.cancel();
    setScrolling(true);
}

void ShelfController::scheduleScrollEnd()
{
    m_scrollEndTask = clock().schedule(scrollEndDelay, [this] {
        m_scrollEndTask = TaskHandle();
        setScrolling(false);
        if (m_pendingRailAutoPosition) {
            m_pendingRailAutoPosition = false;
            scheduleRailAutoPosition(true);
        }
    });
}

// MARK: Rail geometry and positioning

void ShelfController::rebuildRailGeometry(const QList<QUuid>& ids) { m_clipRailGeometry.rebuild(ids); }

void ShelfController::handleRailViewportWidthChange(double width)
{
    // An empty first layout pass reports nothing worth a rebuild.
    if (!(width > 0) || std::abs(m_clipRailViewportWidth - width) <= 0.5)
        return;
    m_clipRailViewportWidth = width;
    if (std::abs(m_clipRailGeometry.viewportWidth - width) > 0.5)
        m_clipRailGeometry.viewportWidth = width;
    QList<QUuid> ids;
    for (const ClipItemPtr& clip : liveDisplayedClips())
        ids.append(clip->id());
    rebuildRailGeometry(ids);
    scheduleRailAutoPosition(true);
}

void ShelfController::handleRailAppear()
{
    rebuildRailGeometry(displayedIDs());
    scheduleRailAutoPosition(false);
}

void ShelfController::scheduleRailAutoPosition(bool animated)
{
    m_railAutoPositionTask = TaskHandle();
    if (m_isKeyboardNavigatingRail) {
        m_pendingRailAutoPosition = false;
        return;
    }
    if (m_isScrolling) {
        m_pendingRailAutoPosition = true;
        return;
    }
    m_railAutoPositionTask = clock().schedule(autoPositionDelay, [this, animated] { runRailAutoPositionTask(animated); });
}

void ShelfController::runRailAutoPositionTask(bool animated)
{
    if (m_isScrolling) {
        m_pendingRailAutoPosition = true;
        m_railAutoPositionTask = TaskHandle();
        return;
    }
    const auto target = railAutoPositionTarget();
    if (target)
        postRailScrollRequest(RailScrollRequest { target->first, target->second, animated && !reducesMotion() });
    m_railAutoPositionTask = TaskHandle();
}

void ShelfController::autoPositionRail(bool animated)
{
    m_railAutoPositionTask = TaskHandle();
    m_pendingRailAutoPosition = false;
    setPreviewingClipID(std::nullopt);
    const ClipItemList live = liveDisplayedClips();
    if (live.isEmpty())
        return;
    m_host.setSelectedClipID(live.first()->id());
    postRailScrollRequest(RailScrollRequest { live.first()->id(), RailScrollAnchor::leading, animated && !reducesMotion() });
}

std::optional<std::pair<QUuid, RailScrollAnchor>> ShelfController::railAutoPositionTarget() const
{
    const ClipItemList live = liveDisplayedClips();
    if (live.isEmpty())
        return std::nullopt;
    if (const auto selected = m_host.selectedClipID()) {
        for (const ClipItemPtr& clip : live)
            if (clip->id() == *selected)
                return std::pair { *selected, RailScrollAnchor::leading };
    }
    return std::pair { live.first()->id(), RailScrollAnchor::leading };
}

void ShelfController::postRailScrollRequest(RailScrollAnchor anchor, const QUuid& id)
{
    postRailScrollRequest(RailScrollRequest { id, anchor, !reducesMotion() });
}

void ShelfController::postRailScrollRequest(RailScrollRequest request)
{
    m_railScrollRequest = request;
    emit railScrollRequested(request);
}

void ShelfController::handleShelfPresentationChange()
{
    m_pointerTracker.reset();
    m_scrollEndTask = TaskHandle();
    setScrolling(false);
    // Each showing starts without the last one's keyboard navigation.
    endRailKeyboardNavigation();
    autoPositionRail(false);
}

void ShelfController::handleRailQueryChange() { scheduleRailAutoPosition(true); }

void ShelfController::handleRailClipIDsChange()
{
    rebuildRailGeometry(displayedIDs());
    scheduleRailAutoPosition(true);
}

// MARK: Keyboard navigation

void ShelfController::beginRailKeyboardNavigation()
{
    m_railAutoPositionTask = TaskHandle();
    m_pendingRailAutoPosition = false;
    m_isKeyboardNavigatingRail = true;
    m_railKeyboardNavigationTask = clock().schedule(keyboardNavigationWindow, [this] {
        m_isKeyboardNavigatingRail = false;
        m_railKeyboardNavigationTask = TaskHandle();
    });
}

void ShelfController::endRailKeyboardNavigation()
{
    m_railKeyboardNavigationTask = TaskHandle();
    m_isKeyboardNavigatingRail = false;
    m_pendingRailAutoPosition = false;
}

// MARK: Card wiring

CardInputs ShelfController::cardInputs(const ClipItemPtr& clip)
{
    CardInputs inputs = CardInputs::forClip(clip);
    const ClipItem& c = *clip;
    const QUuid id = c.id();
    ThumbnailService& thumbnails = m_host.thumbnailService();
    IntelligenceActing& intelligence = m_host.intelligence();
    const std::optional<QString> textPreview = thumbnails.textPreview(c);
    const std::optional<QUrl> fileURL = thumbnails.fileURL(c);

    inputs.isSelected = m_host.selectedClipID() == id;
    inputs.thumbnail = thumbnails.cachedImage(c).value_or(QImage());
    inputs.previewState = thumbnails.thumbnailState(c);
    inputs.fileURL = fileURL;
    inputs.sourceIconImage = thumbnails.sourceIcon(c).value_or(QImage());
    inputs.isDragging = m_shared.draggingClipID == id;
    inputs.categories = m_host.preferences().categories();
    if (isSearchActive())
        inputs.contextSubtitle = contextFolderName(c);
    inputs.presentation = m_presentationCache.presentation(c, textPreview, fileURL, thumbnails.textCharacterCount(c));
    inputs.fullTextPreview = fullTextPreview(c);
    inputs.allowsTitleEditing = c.categoryRaw() != ClipCategory::historyID();
    inputs.isTitleEditing = inputs.allowsTitleEditing && m_editingClipTitleID == id;
    inputs.areIntelligenceActionsEnabled = m_host.preferences().aiActionsEnabled();
    inputs.isGeneratingIntelligence = intelligence.intelligenceInProgressClipID() == id;
    inputs.isPreviewingAtBuild = m_previewingClipID == id;
    if (const auto& result = intelligence.intelligenceResult(); result && result->sourceClipID == id)
        inputs.intelligenceResultIDAtBuild = result->id;
    return inputs;
}

ClipCardActions ShelfController::cardActions(const ClipItemPtr& clip)
{
    ClipCardActions actions;
    const QUuid id = clip->id();
    ThumbnailService* thumbnails = &m_host.thumbnailService();
    actions.dragPayload = [thumbnails, clip] { return thumbnails->dragPayload(*clip); };
    actions.dragStarted = [this, id] {
        m_shared.draggingClipID = id;
        emit sharedStateChanged();
        emit cardsChanged();
    };
    // The marker lives exactly as long as the drag, so no later drop can
    // borrow it.
    actions.dragEnded = [this] {
        m_shared.draggingClipID.reset();
        m_shared.targetedCategory.reset();
        m_shared.clipReorderTargetID.reset();
        m_shared.clipReorderDropPlacement.reset();
        emit sharedStateChanged();
        emit cardsChanged();
    };
    actions.hoverChanged = [this, clip](bool hovering) { updateCardHover(clip, hovering); };
    if (clip->categoryRaw() != ClipCategory::historyID())
        actions.titleEditingChanged = [this, clip](bool editing) { updateTitleEditing(clip, editing); };
    else
        actions.titleEditingChanged = [](bool) {};
    actions.renameTitle = [this, clip](const QString& title) { m_host.renameClip(clip, title); };
    actions.restore = [this, clip] { m_host.pasteClip(clip); };
    actions.toggleFavorite = [this, clip] { m_host.store().toggleFavorite(clip); };
    actions.moveToCategory = [this, clip](const ClipCategory& folder) { m_host.moveClip(clip, folder, true); };
    actions.intelligenceActions = [this, clip] {
        const auto presentation = cardInputs(clip).presentation;
        return m_host.intelligence().availableIntelligenceActions(clip, presentation && presentation->isCodePreview);
    };
    actions.performIntelligenceAction = [this, clip](IntelligenceAction action) {
        m_host.intelligence().performIntelligenceAction(action, clip);
    };
    actions.copyIntelligenceResult = [this](const IntelligenceResult& result) { copyTextToPasteboard(result); };
    actions.dismissIntelligenceResult = [this] { dismissIntelligenceResult(); };
    actions.deleteClip = [this, clip] { deleteClips(clip); };
    actions.previewingClipID = { [this] { return m_previewingClipID; },
        [this](std::optional<QUuid> value) { setPreviewingClipID(value); } };
    actions.intelligenceResult = { [this, id] { return cardIntelligenceResult(id); },
        [this, id](std::optional<IntelligenceResult> value) { setCardIntelligenceResult(id, std::move(value)); } };
    actions.isEditingIntelligenceResult = { [this] { return m_isEditingIntelligenceResult; },
        [this](bool value) { setEditingIntelligenceResult(value); } };
    return actions;
}

void ShelfController::updateCardHover(const ClipItemPtr& clip, bool isHovering)
{
    m_pointerTracker.updateHover(isHovering, clip->id(), clock().now());
}

void ShelfController::updateTitleEditing(const ClipItemPtr& clip, bool isEditing)
{
    if (clip->categoryRaw() == ClipCategory::historyID())
        return;
    const QUuid id = clip->id();
    if (isEditing)
        m_editingClipTitleID = id;
    else if (m_editingClipTitleID == id)
        m_editingClipTitleID.reset();
    else
        return;
    emit cardsChanged();
}

void ShelfController::deleteClips(const ClipItemPtr& clip)
{
    const QUuid id = clip->id();
    const ClipItemList live = liveDisplayedClips();
    qsizetype index = -1;
    for (qsizetype i = 0; i < live.size() && index < 0; ++i)
        if (live.at(i)->id() == id)
            index = i;
    if (index < 0) {
        m_host.deleteClip(clip);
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
    if (m_host.selectedClipID() == id)
        m_host.setSelectedClipID(next);
    m_host.deleteClip(clip);
    requestReconcile();
}

ClipItemPtr ShelfController::selectedLiveClip() const
{
    const auto selected = m_host.selectedClipID();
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
        m_host.pasteClip(std::move(clip));
}

void ShelfController::deleteSelectedClip()
{
    if (ClipItemPtr clip = selectedLiveClip())
        deleteClips(clip);
}

void ShelfController::copyTextToPasteboard(const IntelligenceResult& result)
{
    // The title waits for the capture of exactly this text: any other
    // content captured first, or a capture that keeps no clip, drops it.
    m_host.monitor().setNextCapturedClipTitle(result.title, ClipboardParser::plainTextFingerprint(result.text));
    Pasteboard& pasteboard = m_host.pasteboard();
    pasteboard.clearContents();
    pasteboard.writeItem(ClipboardWriter::plainTextEntries(result.text));
    m_host.showCopiedFeedback();
}

void ShelfController::dismissIntelligenceResult() { m_host.intelligence().dismissIntelligenceResult(); }

std::optional<IntelligenceResult> ShelfController::cardIntelligenceResult(const QUuid& clipID) const
{
    const auto& result = m_host.intelligence().intelligenceResult();
    if (result && result->sourceClipID == clipID)
        return result;
    return std::nullopt;
}

void ShelfController::setCardIntelligenceResult(const QUuid& clipID, std::optional<IntelligenceResult> result)
{
    // Only a clearing by the result's own card counts.
    if (result)
        return;
    const auto& current = m_host.intelligence().intelligenceResult();
    if (current && current->sourceClipID == clipID)
        m_host.intelligence().dismissIntelligenceResult();
}

std::optional<QString> ShelfController::fullPreviewText(const ClipItem& clip)
{
    const ClipKind kind = clip.kind();
    if (kind != ClipKind::text && kind != ClipKind::richText)
        return std::nullopt;
    QString text = m_host.store().plainText(clip);
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

std::optional<QString> ShelfController::fullTextPreview(const ClipItem& clip)
{
    if (m_previewingClipID != clip.id())
        return std::nullopt;
    if (m_fullTextPreviewCache && m_fullTextPreviewCache->first == clip.id())
        return m_fullTextPreviewCache->second;
    return fullPreviewText(clip);
}

QString ShelfController::contextFolderName(const ClipItem& clip) const
{
    const QHash<QString, QString> names = folderNamesByID();
    if (const auto it = names.constFind(clip.categoryRaw()); it != names.cend())
        return it.value();
    return ClipCategory::fallback(clip.categoryRaw()).displayName;
}

void ShelfController::setPreviewingClipID(std::optional<QUuid> id)
{
    if (m_previewingClipID == id)
        return;
    m_previewingClipID = id;
    // The full text follows at once, so the card opening its preview gets it
    // with its next inputs; the pass below then finds nothing left to do.
    handlePreviewingClipChange();
    m_observed.previewingClipID = id;
    emit previewingClipIDChanged();
    emit cardsChanged();
}

void ShelfController::handlePreviewingClipChange()
{
    if (!m_previewingClipID) {
        m_fullTextPreviewCache.reset();
        return;
    }
    for (const ClipItemPtr& clip : m_displayedClips) {
        if (clip && clip->id() == *m_previewingClipID) {
            m_fullTextPreviewCache = std::pair { *m_previewingClipID, fullPreviewText(*clip) };
            return;
        }
    }
    m_fullTextPreviewCache.reset();
}

void ShelfController::setEditingIntelligenceResult(bool editing)
{
    if (m_isEditingIntelligenceResult == editing)
        return;
    m_isEditingIntelligenceResult = editing;
    requestReconcile();
}

// MARK: Warm-ups

QString ShelfController::prewarmSignature(const ClipItem& clip)
{
    return uuidText(clip.id()) + QLatin1Char('-') + QString::number(clip.updatedAt().secondsSinceReferenceDate, 'g', QLocale::FloatingPointShortest)
        + QLatin1Char('-') + QString::number(clip.payloadByteCount());
}

QString ShelfController::cardPrewarmTaskID(const ClipItem& clip) const
{
    return QString::number(m_host.store().cloudContentGeneration()) + QLatin1Char(':')
        + uuidText(m_host.shelfPresentationID()) + QLatin1Char(':') + prewarmSignature(clip) + QLatin1Char(':')
        + (m_defersThumbnailUpdates ? QStringLiteral("paused") : QStringLiteral("live"));
}

void ShelfController::setVisibleCards(const ClipItemList& clips)
{
    m_visibleCards = clips;
    updateWarmups();
}

void ShelfController::updateWarmups()
{
    const QString state = m_defersThumbnailUpdates ? QStringLiteral("paused") : QStringLiteral("live");
    // The rail's warm-up restarts with each showing, list and scroll state.
    // The list enters its identity by generation: joining every id would
    // make each pass cost the whole history.
    const QString railIdentity = m_railPresent
        ? uuidText(m_host.shelfPresentationID()) + QLatin1Char(':') + QString::number(m_displayedGeneration)
            + QLatin1Char(':') + state
        : QString();
    if (railIdentity != m_railWarmup.identity) {
        m_railWarmup.identity = railIdentity;
        m_railWarmup.task = TaskHandle();
        if (!railIdentity.isEmpty() && !m_defersThumbnailUpdates) {
            ++m_railWarmupStarts;
            m_railWarmup.task = m_host.thumbnailService().prewarmClips(m_displayedClips);
        }
    }

    QSet<QUuid> visible;
    for (const ClipItemPtr& clip : m_visibleCards) {
        if (!clip || clip->isDeleted())
            continue;
        visible.insert(clip->id());
        const QString identity = cardPrewarmTaskID(*clip);
        Warmup& warmup = m_cardWarmups[clip->id()];
        if (warmup.identity == identity)
            continue;
        warmup.identity = identity;
        warmup.task = m_defersThumbnailUpdates ? TaskHandle() : m_host.thumbnailService().prewarmClip(clip);
    }
    for (auto it = m_cardWarmups.begin(); it != m_cardWarmups.end();) {
        if (visible.contains(it->first))
            ++it;
        else
            it = m_cardWarmups.erase(it);
    }
}

} // namespace vorlen
