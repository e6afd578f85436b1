#include "shelf/ShelfKeyboardController.h"

#include "ai/IntelligenceActing.h"
#include "model/ClipItem.h"
#include "model/UserPreferences.h"
#include "shelf/ShelfController.h"
#include "shelf/ShelfSearchController.h"
#include "store/ClipStore.h"

namespace vorlen {

namespace {

ClipItemPtr liveClip(const ClipItemList& clips, const std::optional<QUuid>& id)
{
    if (!id)
        return nullptr;
    for (const ClipItemPtr& clip : clips) {
        if (clip->id() == *id)
            return clip;
    }
    return nullptr;
}

QList<QUuid> idsOf(const ClipItemList& clips)
{
    QList<QUuid> ids;
    ids.reserve(clips.size());
    for (const ClipItemPtr& clip : clips)
        ids.append(clip->id());
    return ids;
}

} // namespace

ShelfKeyboardController::ShelfKeyboardController(ShelfController& shelf, ShelfSearchController& search,
    QObject* parent)
    : QObject(parent)
    , m_shelf(shelf)
    , m_search(search)
{
}

bool ShelfKeyboardController::isEditing() const
{
    const ShelfSharedState& shared = m_shelf.shared();
    return (isFolderEditorOpen && isFolderEditorOpen()) || m_shelf.editingClipTitleID().has_value()
        || m_shelf.isEditingIntelligenceResult() || shared.isFolderNameFocused
        || shared.categoryPendingDeletion.has_value();
}

bool ShelfKeyboardController::isPopoverOpen() const
{
    const ShelfSharedState& shared = m_shelf.shared();
    return shared.isShowingICloudSyncDetails || shared.contextMenuCategoryID.has_value()
        || shared.categoryPendingDeletion.has_value() || m_shelf.host().intelligence().intelligenceResult().has_value();
}

ShelfKeyState ShelfKeyboardController::keyState()
{
    ShelfHosting& host = m_shelf.host();
    ShelfKeyState state;
    state.isEditing = isEditing();
    state.isSearchFocused = m_shelf.shared().isSearchFocused;
    state.isSearchTextEmpty = host.searchText().isEmpty();
    state.hasSearchTokens = !host.searchTokens().isEmpty();
    state.areSuggestionsVisible = m_search.areSearchSuggestionsVisible();
    state.canUndo = host.canUndo();
    state.canRedo = host.canRedo();
    state.shouldHandleSpaceKey = [this] { return shouldHandleSpaceKey(); };
    return state;
}

void ShelfKeyboardController::perform(const ShelfKeyDecision& decision)
{
    ShelfHosting& host = m_shelf.host();
    switch (decision.action) {
    case ShelfKeyAction::passOn:
        return;
    case ShelfKeyAction::undo:
        host.undo();
        return;
    case ShelfKeyAction::redo:
        host.redo();
        return;
    case ShelfKeyAction::activate:
        if (m_search.areSearchSuggestionsVisible()) {
            if (const std::optional<SearchTagSuggestion> suggestion = m_search.highlightedSuggestion()) {
                m_search.applySearchSuggestion(*suggestion);
                return;
            }
        }
        if (ClipItemPtr clip = selectedOrFirstClip())
            host.pasteClip(clip);
        return;
    case ShelfKeyAction::switchFolderForward:
        switchFolderByTab(false);
        return;
    case ShelfKeyAction::switchFolderBackward:
        switchFolderByTab(true);
        return;
    case ShelfKeyAction::togglePreview:
        togglePreview();
        return;
    case ShelfKeyAction::removeLastSearchToken:
        m_search.removeLastSearchToken();
        return;
    case ShelfKeyAction::escape:
        handleEscapeKey();
        return;
    case ShelfKeyAction::moveLeft:
    case ShelfKeyAction::moveRight:
        if (m_shelf.shared().isSearchFocused)
            setSearchFocused(false, false);
        handleMoveCommand(decision.action == ShelfKeyAction::moveLeft ? RailMoveDirection::left
                                                                       : RailMoveDirection::right);
        return;
    case ShelfKeyAction::focusSearch:
        setSearchFocused(true, true);
        return;
    case ShelfKeyAction::highlightPreviousSuggestion:
        m_search.moveSuggestionHighlight(-1);
        return;
    case ShelfKeyAction::highlightNextSuggestion:
        m_search.moveSuggestionHighlight(+1);
        return;
    case ShelfKeyAction::leaveSearchAndMoveRight:
        handleMoveCommand(RailMoveDirection::right);
        return;
    case ShelfKeyAction::typeSearchText:
        m_shelf.setPreviewingClipID(std::nullopt);
        host.setSearchText(host.searchText() + decision.text);
        setSearchFocused(true, false);
        return;
    }
}

ClipItemPtr ShelfKeyboardController::selectedOrFirstClip()
{
    ShelfHosting& host = m_shelf.host();
    const ClipItemList live = m_shelf.liveDisplayedClips();
    if (ClipItemPtr selected = liveClip(live, host.selectedClipID()))
        return selected;
    if (live.isEmpty())
        return nullptr;
    host.setSelectedClipID(live.first()->id());
    return live.first();
}

ClipItemPtr ShelfKeyboardController::keyboardTargetClip()
{
    const ClipItemList live = m_shelf.liveDisplayedClips();
    if (ClipItemPtr previewing = liveClip(live, m_shelf.previewingClipID()))
        return previewing;
    if (ClipItemPtr hovered = liveClip(live, m_shelf.pointerTracker().hoveredClipID))
        return hovered;
    return selectedOrFirstClip();
}

bool ShelfKeyboardController::shouldHandleSpaceKey()
{
    if (!keyboardTargetClip())
        return false;
    if (!m_shelf.shared().isSearchFocused)
        return true;
    const ClipPointerTracker& pointer = m_shelf.pointerTracker();
    const bool hoverIsNewer = pointer.hoveredClipID && pointer.hoveredAt > pointer.lastSearchEditAt;
    return m_shelf.host().searchText().isEmpty() || hoverIsNewer;
}

void ShelfKeyboardController::togglePreview()
{
    const ClipItemPtr target = keyboardTargetClip();
    if (!target)
        return;
    if (m_shelf.previewingClipID() == target->id())
        m_shelf.setPreviewingClipID(std::nullopt);
    else
        m_shelf.setPreviewingClipID(target->id());
}

void ShelfKeyboardController::switchFolderByTab(bool backwards)
{
    ShelfHosting& host = m_shelf.host();
    QList<ClipCategory> folders = host.preferences().categories();
    if (folders.isEmpty())
        folders = { ClipCategory::history() };
    const QString currentID = host.selectedCategory().id;
    qsizetype index = 0;
    for (qsizetype i = 0; i < folders.size(); ++i) {
        if (folders[i].id == currentID) {
            index = i;
            break;
        }
    }
    const qsizetype count = folders.size();
    const qsizetype next = (index + (backwards ? -1 : 1) + count) % count;
    host.setSelectedCategory(folders[next]);
    ClipItemList clips = m_shelf.visibleClips();
    host.setSelectedClipID(clips.isEmpty() ? std::nullopt : std::optional<QUuid>(clips.first()->id()));
    m_shelf.setDisplayedClips(std::move(clips));
    m_shelf.scheduleRailAutoPosition(true);
    m_shelf.setPreviewingClipID(std::nullopt);
}

void ShelfKeyboardController::handleEscapeKey()
{
    ShelfSharedState& shared = m_shelf.shared();
    const ShelfEscapeState state { isPopoverOpen(), m_shelf.previewingClipID().has_value(),
        isFolderEditorOpen && isFolderEditorOpen(), m_shelf.editingClipTitleID().has_value() };
    switch (ShelfKeyRouter::escapeStep(state)) {
    case ShelfEscapeStep::closePopover:
        shared.isShowingICloudSyncDetails = false;
        shared.contextMenuCategoryID.reset();
        // The delete-folder confirmation is cancelled, never confirmed, by Escape.
        shared.categoryPendingDeletion.reset();
        m_shelf.notifySharedStateChanged();
        if (m_shelf.host().intelligence().intelligenceResult())
            m_shelf.dismissIntelligenceResult();
        return;
    case ShelfEscapeStep::closePreview:
        m_shelf.setPreviewingClipID(std::nullopt);
        return;
    case ShelfEscapeStep::closeFolderEditor:
        if (closeFolderEditor)
            closeFolderEditor();
        return;
    case ShelfEscapeStep::endTitleEdit: {
        const std::optional<QUuid> id = m_shelf.editingClipTitleID();
        ClipItemPtr clip = liveClip(m_shelf.displayedClips(), id);
        if (!clip)
            clip = liveClip(m_shelf.host().store().clips(), id);
        if (clip)
            m_shelf.updateTitleEditing(clip, false);
        return;
    }
    case ShelfEscapeStep::hideShelf:
        m_shelf.host().hideShelf();
        return;
    }
}

RailViewport ShelfKeyboardController::railViewport() const
{
    const ClipRailGeometryCache& geometry = m_shelf.clipRailGeometry();
    RailViewport viewport;
    viewport.width = geometry.viewportWidth;
    viewport.offset = railScrollOffset ? railScrollOffset() : 0;
    viewport.hasFrames = !geometry.isEmpty();
    viewport.frameOf = [&geometry](const QUuid& id) { return geometry.frame(id); };
    return viewport;
}

void ShelfKeyboardController::handleMoveCommand(RailMoveDirection direction)
{
    if (direction != RailMoveDirection::left && direction != RailMoveDirection::right)
        return;
    m_shelf.beginRailKeyboardNavigation();
    if (m_shelf.shared().isSearchFocused)
        setSearchFocused(false, true);
    const std::optional<RailMove> move = RailKeyboardNavigation::move(direction,
        idsOf(m_shelf.liveDisplayedClips()), m_shelf.host().selectedClipID(), railViewport());
    if (!move)
        return;
    m_shelf.host().setSelectedClipID(move->clipID);
    if (move->reveal) {
        m_shelf.postRailScrollRequest(
            RailScrollRequest { move->clipID, *move->reveal, !m_shelf.reducesMotion() });
    }
    if (move->movesPreview && m_shelf.previewingClipID())
        m_shelf.setPreviewingClipID(move->clipID);
}

void ShelfKeyboardController::setSearchFocused(bool focused, bool animated)
{
    ShelfSharedState& shared = m_shelf.shared();
    if (shared.isSearchFocused == focused)
        return;
    shared.isSearchFocused = focused;
    m_shelf.notifySharedStateChanged();
    emit searchFocusRequested(focused, animated);
}

void ShelfKeyboardController::restoreSelected()
{
    if (isRestoreSelectedEnabled())
        m_shelf.restoreSelectedClip();
}

void ShelfKeyboardController::deleteSelected()
{
    m_shelf.deleteSelectedClip();
}

} // namespace vorlen
