/*
 * Supplies the key router with the shelf's current state and carries out what it decides. For each
 * press keyState gathers the facts, and perform turns the resulting decision into calls on the
 * host, the search, the cards, the folders or the rail. The controller reads the state from those
 * owners each time, so a decision should be performed before that state changes. Several lookups
 * that seem to be plain queries can select a clip, because selectedOrFirstClip falls back to the
 * first one displayed.
 */
#include "shelf/ShelfKeyboardController.h"

#include "ai/IntelligenceActing.h"
#include "model/ClipItem.h"
#include "model/UserPreferences.h"
#include "shelf/ShelfController.h"
#include "shelf/ShelfSearchController.h"
#include "shelf/ShelfSelection.h"
#include "store/ClipStore.h"

namespace vorlen {

namespace {

// Resolves an id against the given list only, so the id of a clip that has left the list gives
// null, just as a missing id does.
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

} // namespace

ShelfKeyboardController::ShelfKeyboardController(ShelfController& shelf, QObject* parent)
    : QObject(parent)
    , m_shelf(shelf)
{
}

bool ShelfKeyboardController::isFolderEditorOpen() const
{
    return m_shelf.folders().folderEditorDraft().has_value();
}

// A pending folder deletion counts as editing although no text is being typed, so the router
// leaves Return and Tab alone while the confirmation waits for an answer.
bool ShelfKeyboardController::isEditing() const
{
    FolderStripController& folders = m_shelf.folders();
    ShelfCardWiring& cards = m_shelf.cards();
    return isFolderEditorOpen() || cards.editingClipTitleID().has_value() || cards.isEditingIntelligenceResult()
        || folders.isFolderNameFocused() || folders.categoryPendingDeletion().has_value();
}

// Gathers the sync details, the folder menu, the delete confirmation and the answer's popover into
// one flag; the closePopover step in handleEscapeKey has to close each of them, or Escape would
// stay stuck on that step.
bool ShelfKeyboardController::isPopoverOpen() const
{
    FolderStripController& folders = m_shelf.folders();
    return m_shelf.isShowingSyncDetails() || folders.contextMenuCategoryID().has_value()
        || folders.categoryPendingDeletion().has_value() || isIntelligenceResultOnScreen();
}

bool ShelfKeyboardController::isIntelligenceResultOnScreen() const
{
    // The answer's popover hangs from its card: with the card scrolled away
    // nothing shows it, and Escape goes on to what the user can see.
    const std::optional<IntelligenceResult>& result = m_shelf.services().intelligence.intelligenceResult();
    if (!result)
        return false;
    const RailController& rail = m_shelf.rail();
    const double width = rail.geometry().viewportWidth;
    const std::optional<QRectF> card = rail.cardRect(result->sourceClipID, rail.contentOffset());
    // The card rectangle is relative to the viewport, and a card that merely touches an edge is
    // off screen. At a width of 800, a card from 790 to 990 still counts, while one starting at
    // 800 or ending at 0 does not.
    return card && width > 0 && card->right() > 0 && card->left() < width;
}

ShelfKeyState ShelfKeyboardController::keyState()
{
    const ShelfServices& services = m_shelf.services();
    ShelfSearchController& search = m_shelf.search();
    ShelfKeyState state;
    state.isEditing = isEditing();
    state.isSearchFocused = search.isSearchFocused();
    state.isSearchTextEmpty = services.selection.searchText().isEmpty();
    state.hasSearchTokens = !services.selection.searchTokens().isEmpty();
    state.areSuggestionsVisible = search.areSearchSuggestionsVisible();
    state.canUndo = services.host.canUndo();
    state.canRedo = services.host.canRedo();
    // Only the Space question is deferred; the other fields are fixed now. The callback holds this
    // controller, so the state must not be kept beyond its lifetime.
    state.shouldHandleSpaceKey = [this] { return shouldHandleSpaceKey(); };
    return state;
}

void ShelfKeyboardController::perform(const ShelfKeyDecision& decision)
{
    const ShelfServices& services = m_shelf.services();
    ShelfHosting& host = services.host;
    ShelfSearchController& search = m_shelf.search();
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
        // Visible suggestions without a highlighted one do not block Return; it goes on to paste.
        if (search.areSearchSuggestionsVisible()) {
            if (const std::optional<SearchTagSuggestion> suggestion = search.highlightedSuggestion()) {
                search.applySearchSuggestion(*suggestion);
                return;
            }
        }
        // The clip is null when nothing live is displayed, and Return then does nothing.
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
        search.removeLastSearchToken();
        return;
    case ShelfKeyAction::escape:
        handleEscapeKey();
        return;
    case ShelfKeyAction::moveLeft:
    case ShelfKeyAction::moveRight:
        // Focus is dropped here without animation, so handleMoveCommand finds the field already
        // unfocused and skips its own animated change. The Down key's case below leaves that step
        // to handleMoveCommand and so gets the animation.
        if (search.isSearchFocused())
            setSearchFocused(false, false);
        handleMoveCommand(decision.action == ShelfKeyAction::moveLeft ? RailMoveDirection::left
                                                                       : RailMoveDirection::right);
        return;
    case ShelfKeyAction::focusSearch:
        setSearchFocused(true, true);
        return;
    case ShelfKeyAction::highlightPreviousSuggestion:
        search.moveSuggestionHighlight(-1);
        return;
    case ShelfKeyAction::highlightNextSuggestion:
        search.moveSuggestionHighlight(+1);
        return;
    case ShelfKeyAction::leaveSearchAndMoveRight:
        handleMoveCommand(RailMoveDirection::right);
        return;
    case ShelfKeyAction::typeSearchText:
        m_shelf.cards().setPreviewingClipID(std::nullopt);
        // The router chooses this only while the field is unfocused, so the field has not received
        // the character. It is appended to what is there, "ab" and "c" giving "abc", before the
        // focus moves so that further keys reach the field directly.
        services.selection.setSearchText(services.selection.searchText() + decision.text);
        setSearchFocused(true, false);
        return;
    }
}

// Falls back to the first clip when the selection is missing or no longer displayed, and selects
// it, so that what a key acts on is also what the shelf marks as selected.
ClipItemPtr ShelfKeyboardController::selectedOrFirstClip()
{
    ShelfSelection& selection = m_shelf.selection();
    const ClipItemList live = m_shelf.liveDisplayedClips();
    if (ClipItemPtr selected = liveClip(live, selection.selectedClipID()))
        return selected;
    if (live.isEmpty())
        return nullptr;
    selection.setSelectedClipID(live.first()->id());
    return live.first();
}

// The previewed clip wins over the hovered one, and that over the selection. Each must still be
// among the live displayed clips, so a stale preview or hover id falls through to the next.
ClipItemPtr ShelfKeyboardController::keyboardTargetClip()
{
    const ClipItemList live = m_shelf.liveDisplayedClips();
    if (ClipItemPtr previewing = liveClip(live, m_shelf.cards().previewingClipID()))
        return previewing;
    if (ClipItemPtr hovered = liveClip(live, m_shelf.cards().pointerTracker().hoveredClipID))
        return hovered;
    return selectedOrFirstClip();
}

bool ShelfKeyboardController::shouldHandleSpaceKey()
{
    // This lookup may select the first clip, even if the answer below turns out to be no.
    if (!keyboardTargetClip())
        return false;
    if (!m_shelf.search().isSearchFocused())
        return true;
    const ClipPointerTracker& pointer = m_shelf.cards().pointerTracker();
    // In a focused field with text, Space types a space unless the pointer came to a clip after
    // the last edit. Typing "red" and then hovering a card makes Space preview it; typing on after
    // that gives Space back to the field.
    const bool hoverIsNewer = pointer.hoveredClipID && pointer.hoveredAt > pointer.lastSearchEditAt;
    return m_shelf.selection().searchText().isEmpty() || hoverIsNewer;
}

void ShelfKeyboardController::togglePreview()
{
    const ClipItemPtr target = keyboardTargetClip();
    if (!target)
        return;
    ShelfCardWiring& cards = m_shelf.cards();
    // As the target lookup prefers the previewed clip, Space closes a live preview even while the
    // pointer is over another card.
    if (cards.previewingClipID() == target->id())
        cards.setPreviewingClipID(std::nullopt);
    else
        cards.setPreviewingClipID(target->id());
}

void ShelfKeyboardController::switchFolderByTab(bool backwards)
{
    ShelfSelection& selection = m_shelf.selection();
    QList<ClipCategory> folders = m_shelf.services().preferences.categories();
    // The fallback keeps the count at one or more, as the remainder below would otherwise divide
    // by zero.
    if (folders.isEmpty())
        folders = { ClipCategory::history() };
    const QString currentID = selection.selectedCategory().id;
    // A selected folder that is not in the list counts as the first one.
    qsizetype index = 0;
    for (qsizetype i = 0; i < folders.size(); ++i) {
        if (folders[i].id == currentID) {
            index = i;
            break;
        }
    }
    const qsizetype count = folders.size();
    // Adding the count keeps the value from going negative. With three folders, backwards from 0
    // gives (0 - 1 + 3) % 3 = 2, and forwards from 2 gives 3 % 3 = 0.
    const qsizetype next = (index + (backwards ? -1 : 1) + count) % count;
    selection.setSelectedCategory(folders[next]);
    // The folder must be selected before the clips are fetched, so that they are the new folder's.
    // The first id is then read before the list is moved away; an empty folder clears the
    // selection.
    ClipItemList clips = m_shelf.visibleClips();
    selection.setSelectedClipID(clips.isEmpty() ? std::nullopt : std::optional<QUuid>(clips.first()->id()));
    m_shelf.setDisplayedClips(std::move(clips));
    m_shelf.rail().scheduleAutoPosition(true);
    m_shelf.cards().setPreviewingClipID(std::nullopt);
}

void ShelfKeyboardController::handleEscapeKey()
{
    ShelfCardWiring& cards = m_shelf.cards();
    FolderStripController& folders = m_shelf.folders();
    const ShelfSelection& selection = m_shelf.selection();
    // The values are matched to the fields by position, so their order must follow the declaration
    // of ShelfEscapeState; they are all flags, and a swap would still compile.
    const ShelfEscapeState state { isPopoverOpen(), cards.previewingClipID().has_value(), isFolderEditorOpen(),
        cards.editingClipTitleID().has_value(), !selection.searchText().isEmpty() || !selection.searchTokens().isEmpty() };
    switch (ShelfKeyRouter::escapeStep(state)) {
    case ShelfEscapeStep::closePopover:
        // The flag does not say which popover is open, so each kind is closed in turn.
        m_shelf.setShowingSyncDetails(false);
        folders.closeFolderMenu();
        // The delete-folder confirmation is cancelled, never confirmed, by Escape.
        folders.cancelFolderDeletion();
        // An answer whose card is scrolled out of view is kept, since this Escape was meant for
        // something the user can see.
        if (isIntelligenceResultOnScreen())
            cards.dismissIntelligenceResult();
        return;
    case ShelfEscapeStep::closePreview:
        cards.setPreviewingClipID(std::nullopt);
        return;
    case ShelfEscapeStep::closeFolderEditor:
        folders.closeFolderEditor();
        return;
    case ShelfEscapeStep::endTitleEdit: {
        const std::optional<QUuid> id = cards.editingClipTitleID();
        // The edited clip may have dropped out of the displayed list, for example through a
        // search, so the store is searched as well before giving up.
        ClipItemPtr clip = liveClip(m_shelf.displayedClips(), id);
        if (!clip)
            clip = liveClip(m_shelf.services().store.clips(), id);
        if (clip)
            cards.updateTitleEditing(clip, false);
        return;
    }
    case ShelfEscapeStep::clearSearch:
        m_shelf.search().clearSearch();
        return;
    case ShelfEscapeStep::hideShelf:
        m_shelf.services().host.hideShelf();
        return;
    }
}

RailViewport ShelfKeyboardController::railViewport() const
{
    RailController& rail = m_shelf.rail();
    const ClipRailGeometryCache& geometry = rail.geometry();
    RailViewport viewport;
    viewport.width = geometry.viewportWidth;
    viewport.offset = rail.contentOffset();
    viewport.hasFrames = !geometry.isEmpty();
    // The callback refers to the rail's own geometry cache and does not copy it, so the viewport
    // is meant for immediate use, as in handleMoveCommand.
    viewport.frameOf = [&geometry](const QUuid& id) { return geometry.frame(id); };
    return viewport;
}

void ShelfKeyboardController::handleMoveCommand(RailMoveDirection direction)
{
    if (direction != RailMoveDirection::left && direction != RailMoveDirection::right)
        return;
    // Navigation is announced and the search left even if no move follows, for instance when the
    // rail has no clip to go to.
    m_shelf.beginRailKeyboardNavigation();
    if (m_shelf.search().isSearchFocused())
        setSearchFocused(false, true);
    ShelfSelection& selection = m_shelf.selection();
    RailController& rail = m_shelf.rail();
    const std::optional<RailMove> move = RailKeyboardNavigation::move(direction,
        RailController::idsOf(m_shelf.liveDisplayedClips()), selection.selectedClipID(), railViewport());
    if (!move)
        return;
    selection.setSelectedClipID(move->clipID);
    // A scroll is requested only when the move asks for one, and it is animated unless the rail
    // reduces motion.
    if (move->reveal)
        rail.postScrollRequest(RailScrollRequest { move->clipID, *move->reveal, !rail.reducesMotion() });
    ShelfCardWiring& cards = m_shelf.cards();
    // An open preview follows the selection, but a move never opens one.
    if (move->movesPreview && cards.previewingClipID())
        cards.setPreviewingClipID(move->clipID);
}

void ShelfKeyboardController::setSearchFocused(bool focused, bool animated)
{
    ShelfSearchController& search = m_shelf.search();
    // Leaving early when nothing changes keeps the signal to real changes. The state is set before
    // the signal, so a receiver that reads it back sees the new value.
    if (search.isSearchFocused() == focused)
        return;
    search.setSearchFocused(focused);
    emit searchFocusRequested(focused, animated);
}

void ShelfKeyboardController::restoreSelected()
{
    // The test is repeated here because the action's enabled state is only as fresh as its last
    // refresh, and an edit may have begun since.
    if (isRestoreSelectedEnabled())
        m_shelf.restoreSelectedClip();
}

void ShelfKeyboardController::deleteSelected()
{
    m_shelf.deleteSelectedClip();
}

} // namespace vorlen
