/*
 * Gathers the shelf's state for the key router and carries out the router's decisions on the
 * selection, rail, cards, folders and search. A decision goes first to the handler for folder
 * menus, tabs and card actions; what that does not take first releases the header or tab focus,
 * where the action calls for it, and then acts. The selected clip lives in the shared selection,
 * while this object keeps whether the folder tabs hold the keyboard and which clip was selected
 * before a search. Where the list changes, the rail is refilled before a clip is selected. Focus
 * changes and other events go out as signals.
 */
#include "shelf/keys/ShelfKeyboardController.h"

#include "ai/IntelligenceActing.h"
#include "model/ClipItem.h"
#include "model/UserPreferences.h"
#include "shelf/core/ShelfSelection.h"
#include "shelf/core/SyncDetailsShowing.h"
#include "shelf/folders/FolderStripController.h"
#include "shelf/rail/RailController.h"
#include "shelf/rail/ShelfCardWiring.h"
#include "shelf/search/ShelfSearchController.h"
#include "store/PublishedClips.h"
#include "ui/look/SystemAppearance.h"

namespace vorlen {

namespace {

// Null means either no id or an id that is not in this list, so callers can use it to test whether
// a remembered clip is still there. The list's entries must not be null, as each is read until the
// match.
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

ShelfKeyboardController::ShelfKeyboardController(ShelfParts parts, QObject* parent)
    : QObject(parent)
    , m_parts(parts)
{
    // The clip selected as a search begins, for Escape to come back to: the
    // search's own list drops a selection that is not in it.
    ShelfSelection* selection = &m_parts.services.selection;
    // Starting from the present state keeps a search that is already running from being taken for
    // one that has just begun.
    m_searching = selection->isSearchActive();
    connect(selection, &ShelfSelection::searchChanged, this, [this, selection] {
        const bool searching = selection->isSearchActive();
        // Only the change from no search to search stores the clip. Later changes within the same
        // search leave it alone; otherwise the second letter could replace it with a clip from the
        // filtered list.
        if (searching && !m_searching)
            m_clipBeforeSearch = selection->selectedClipID();
        m_searching = searching;
    });
}

bool ShelfKeyboardController::isFolderEditorOpen() const
{
    return m_parts.folders.folderEditorDraft().has_value();
}

// While this is true the router passes every key on. A pending folder deletion counts too, so its
// confirmation keeps its keys from acting on the rail behind it.
bool ShelfKeyboardController::isEditing() const
{
    FolderStripController& folders = m_parts.folders;
    ShelfCardWiring& cards = m_parts.cards;
    return isFolderEditorOpen() || cards.editingClipTitleID().has_value() || cards.isEditingIntelligenceResult()
        || folders.isFolderNameFocused() || folders.categoryPendingDeletion().has_value();
}

// An open folder menu counts here but not in isEditing: its arrows and choosing keys must still go
// through the router, while Escape must find it as something to close.
bool ShelfKeyboardController::isPopoverOpen() const
{
    FolderStripController& folders = m_parts.folders;
    return m_parts.syncDetails.isShown() || folders.contextMenuCategoryID().has_value()
        || folders.categoryPendingDeletion().has_value() || isIntelligenceResultOnScreen();
}

bool ShelfKeyboardController::isIntelligenceResultOnScreen() const
{
    // The answer's popover hangs from its card: with the card scrolled away
    // nothing shows it, and Escape goes on to what the user can see.
    const std::optional<IntelligenceResult>& result = m_parts.services.intelligence.intelligenceResult();
    // No answer, no rectangle for its card, or a viewport without width all count as not on
    // screen.
    if (!result)
        return false;
    const RailController& rail = m_parts.rail;
    const double width = rail.geometry().viewportWidth;
    const std::optional<QRectF> card = rail.cardRect(result->sourceClipID, rail.contentOffset());
    // Any overlap is enough, but touching an edge is not. In a viewport 800 wide, a card whose
    // left side is at 790 counts; one starting at 800, or ending at 0, does not.
    return card && width > 0 && card->right() > 0 && card->left() < width;
}

// Read afresh at every call, so the answer holds only for the press it was made for.
ShelfKeyState ShelfKeyboardController::keyState()
{
    const ShelfServices& services = m_parts.services;
    ShelfSearchController& search = m_parts.search;
    ShelfKeyState state;
    state.isEditing = isEditing();
    state.isSearchFocused = search.isSearchFocused();
    state.isSearchTextEmpty = services.selection.searchText().isEmpty();
    state.hasSearchTokens = !services.selection.searchTokens().isEmpty();
    state.areSuggestionsVisible = search.areSearchSuggestionsVisible();
    state.canUndo = services.host.canUndo();
    state.canRedo = services.host.canRedo();
    // Handed over as a question, not an answer, because asking may select the first clip. It
    // refers to this controller and must not be called after the controller is gone.
    state.shouldHandleSpaceKey = [this] { return shouldHandleSpaceKey(); };
    // Header stops count from 0; a negative number means that none has the keyboard.
    state.isHeaderControlFocused = focusedHeaderStop() >= 0;
    state.areFolderTabsFocused = m_folderTabsFocused;
    state.isFolderMenuOpen = m_parts.folders.contextMenuCategoryID().has_value();
    // Reordering needs the folder's whole list: under a search, the neighbour on the rail may not
    // be the clip's neighbour in the folder.
    state.canReorderClips = services.selection.selectedCategory().id != ClipCategory::historyID()
        && services.selection.searchText().isEmpty() && services.selection.searchTokens().isEmpty();
    return state;
}

void ShelfKeyboardController::perform(const ShelfKeyDecision& decision)
{
    // Place actions end here, before the focus release below, so that walking the tabs or a
    // folder's menu does not take the keyboard away from them.
    if (performPlace(decision))
        return;
    // Every other key leaves the header buttons and the folder tabs, but
    // for the search an empty folder's tab keeps the keyboard: there is no
    // clip on the rail to take it. Escape that closes a folder's menu leaves
    // the keyboard on the tab the menu came from, as a closed menu does.
    const bool closesFolderMenu
        = decision.action == ShelfKeyAction::escape && m_parts.folders.contextMenuCategoryID().has_value();
    // The two Tab actions are left out because switchFolderByTab must still see which header
    // button is focused; cleared here, Tab would start again from the selected folder.
    if (decision.action != ShelfKeyAction::switchFolderForward && decision.action != ShelfKeyAction::switchFolderBackward
        && !closesFolderMenu) {
        if (focusedHeaderStop() >= 0)
            focusHeaderStop(-1);
        const bool toSearch = decision.action == ShelfKeyAction::typeSearchText || decision.action == ShelfKeyAction::focusSearch;
        // The tabs keep the keyboard only if they have it, the rail is empty and the action does
        // not lead to the search. In the other cases this lets go, or does nothing when they did
        // not hold it.
        if (toSearch || !m_folderTabsFocused || !m_parts.list.visibleClips().isEmpty())
            setFolderTabsFocused(false);
    }
    const ShelfServices& services = m_parts.services;
    ShelfHosting& host = services.host;
    ShelfSearchController& search = m_parts.search;
    switch (decision.action) {
    case ShelfKeyAction::passOn:
        return;
    case ShelfKeyAction::undo:
        host.undo();
        emit editUndone(false);
        return;
    case ShelfKeyAction::redo:
        host.redo();
        emit editUndone(true);
        return;
    case ShelfKeyAction::activate:
        // A visible list with nothing highlighted falls through to the paste, so Return still acts
        // on a clip.
        if (search.areSearchSuggestionsVisible()) {
            if (const std::optional<SearchTagSuggestion> suggestion = search.highlightedSuggestion()) {
                search.applySearchSuggestion(*suggestion);
                return;
            }
        }
        // This may select the first clip as it looks for one. On an empty rail nothing is pasted.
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
        // Focus goes here without animation. Left to handleMoveCommand, it would go with one,
        // which is what leaveSearchAndMoveRight below relies on.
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
        // An open preview is closed first, since typing moves on to a new search.
        m_parts.cards.setPreviewingClipID(std::nullopt);
        // The field takes the keyboard before the letter arrives: a reader
        // told of the text first takes the field for its focus without naming it.
        setSearchFocused(true, false);
        // The letters go at the end of the present text: "ca" and a typed "t" give "cat".
        services.selection.setSearchText(services.selection.searchText() + decision.text);
        return;
    default:
        // The card, folder-tab and folder-menu actions were taken by performPlace.
        return;
    }
}

const ClipItemList& ShelfKeyboardController::showVisibleClips()
{
    // At once, not at the shelf's next pass over its changes: what the keys
    // select next must be on the rail already.
    m_parts.list.setDisplayedClips(m_parts.list.visibleClips());
    return m_parts.list.displayedClips();
}

// Has a lasting effect: when the selected clip is not among the live displayed ones, the first of
// them becomes the selection. Some callers want just that and ignore the result. Null means that
// the rail has no live clip.
ClipItemPtr ShelfKeyboardController::selectedOrFirstClip()
{
    ShelfSelection& selection = m_parts.services.selection;
    const ClipItemList live = m_parts.list.liveDisplayedClips();
    if (ClipItemPtr selected = liveClip(live, selection.selectedClipID()))
        return selected;
    if (live.isEmpty())
        return nullptr;
    selection.setSelectedClipID(live.first()->id());
    return live.first();
}

// The previewed clip comes before the hovered one so that a second Space closes the preview even
// if the pointer has moved to another card. Ids whose clips are no longer displayed are passed
// over.
ClipItemPtr ShelfKeyboardController::keyboardTargetClip()
{
    const ClipItemList live = m_parts.list.liveDisplayedClips();
    if (ClipItemPtr previewing = liveClip(live, m_parts.cards.previewingClipID()))
        return previewing;
    if (ClipItemPtr hovered = liveClip(live, m_parts.cards.pointerTracker().hoveredClipID))
        return hovered;
    return selectedOrFirstClip();
}

// Without a target the Space is left to the focused control. Finding one may change the selection,
// so ask only for a real press.
bool ShelfKeyboardController::shouldHandleSpaceKey()
{
    if (!keyboardTargetClip())
        return false;
    if (!m_parts.search.isSearchFocused())
        return true;
    const ClipPointerTracker& pointer = m_parts.cards.pointerTracker();
    const bool hoverIsNewer = pointer.hoveredClipID && pointer.hoveredAt > pointer.lastSearchEditAt;
    // In a focused field with text, the latest act decides. After typing "red" a Space goes into
    // the text, but if the pointer came to a card after that last edit, it previews the card. In
    // an empty field it previews.
    return m_parts.services.selection.searchText().isEmpty() || hoverIsNewer;
}

void ShelfKeyboardController::togglePreview()
{
    // Finds the target again instead of keeping the one from shouldHandleSpaceKey, so a clip that
    // has gone in between is not previewed.
    const ClipItemPtr target = keyboardTargetClip();
    if (!target)
        return;
    ShelfCardWiring& cards = m_parts.cards;
    if (cards.previewingClipID() == target->id())
        cards.setPreviewingClipID(std::nullopt);
    else
        cards.setPreviewingClipID(target->id());
}

namespace {

// The result has at least one folder. Callers count on that when they take the first entry or
// divide by the size.
QList<ClipCategory> folderList(const ShelfServices& services)
{
    QList<ClipCategory> folders = services.preferences.categories();
    if (folders.isEmpty())
        folders = { ClipCategory::history() };
    return folders;
}

// A folder that is not in the list counts as the first, so the index can be used in a non-empty
// list without a further check.
qsizetype selectedFolderIndex(const QList<ClipCategory>& folders, const QString& currentID)
{
    for (qsizetype i = 0; i < folders.size(); ++i) {
        if (folders[i].id == currentID)
            return i;
    }
    return 0;
}

} // namespace

// With three folders and two header buttons, Tab from the third folder goes to button 0, then to
// button 1, then to the first folder. Shift+Tab from button 0 goes to the third folder.
void ShelfKeyboardController::switchFolderByTab(bool backwards)
{
    const QList<ClipCategory> folders = folderList(m_parts.services);
    const qsizetype count = folders.size();
    const int stops = headerStopCount();
    const int header = focusedHeaderStop();
    // The header's buttons are stops between the last folder and the first:
    // Tab goes on from the last folder to them, and from the last of them
    // back to Clipboard History (Shift+Tab the other way round).
    if (header >= 0) {
        const int next = header + (backwards ? -1 : 1);
        if (next >= 0 && next < stops) {
            focusHeaderStop(next);
            return;
        }
        // The button must give up the keyboard before the folder is selected, or the next Tab
        // would still count from the header.
        focusHeaderStop(-1);
        selectFolderAt(backwards ? count - 1 : 0);
        return;
    }
    setFolderTabsFocused(false);
    const qsizetype index = selectedFolderIndex(folders, m_parts.services.selection.selectedCategory().id);
    // Only the end in the direction of travel leads to the header. Without header buttons this has
    // no effect, and the sum below wraps round the folders.
    const bool leavesFolders = backwards ? index == 0 : index == count - 1;
    if (leavesFolders && stops > 0) {
        m_parts.cards.setPreviewingClipID(std::nullopt);
        focusHeaderStop(backwards ? stops - 1 : 0);
        return;
    }
    // Adding the count keeps the sum from going negative, where the remainder would be negative
    // too: from the first of three folders backwards, (0 - 1 + 3) % 3 is 2.
    selectFolderAt((index + (backwards ? -1 : 1) + count) % count);
    // The tabs do not hold the keyboard: the folder is said beside its clip.
    emit folderSwitchedByTab(m_parts.services.selection.selectedCategory().displayName);
}

// An index outside the list selects the first folder. The category is set first because the clips
// to show are asked for right after it.
void ShelfKeyboardController::selectFolderAt(qsizetype index)
{
    ShelfSelection& selection = m_parts.services.selection;
    const QList<ClipCategory> folders = folderList(m_parts.services);
    selection.setSelectedCategory(folders.value(index, folders.first()));
    // The rail holds the new folder's clips before its first is selected,
    // so the selection lands on a card a screen reader can be told of.
    const ClipItemList& clips = showVisibleClips();
    // An empty folder clears the selection, so that no clip of the folder just left stays
    // selected.
    selection.setSelectedClipID(clips.isEmpty() ? std::nullopt : std::optional<QUuid>(clips.first()->id()));
    m_parts.rail.scheduleAutoPosition(true);
    m_parts.cards.setPreviewingClipID(std::nullopt);
}

void ShelfKeyboardController::handleEscapeKey()
{
    ShelfCardWiring& cards = m_parts.cards;
    FolderStripController& folders = m_parts.folders;
    const ShelfSelection& selection = m_parts.services.selection;
    // The values are matched to the fields by position, and all are of type bool, so a changed
    // order would compile and quietly close the wrong thing.
    const ShelfEscapeState state { isPopoverOpen(), cards.previewingClipID().has_value(), isFolderEditorOpen(),
        cards.editingClipTitleID().has_value(), !selection.searchText().isEmpty() || !selection.searchTokens().isEmpty() };
    switch (ShelfKeyRouter::escapeStep(state)) {
    case ShelfEscapeStep::closePopover:
        // The state says only that some popover is open, not which, so each kind is told to close
        // in the same step.
        m_parts.syncDetails.setShown(false);
        folders.closeFolderMenu();
        // The delete-folder confirmation is cancelled, never confirmed, by Escape.
        folders.cancelFolderDeletion();
        // Asked again so that an answer whose card is scrolled out of view is kept, not dismissed
        // unseen along with another popover.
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
        // The edited clip may have left the rail, so the published clips are searched next. If it
        // is in neither list, this step changes nothing.
        ClipItemPtr clip = liveClip(m_parts.list.displayedClips(), id);
        if (!clip)
            clip = liveClip(m_parts.services.published.clips(), id);
        if (clip)
            cards.updateTitleEditing(clip, false);
        return;
    }
    case ShelfEscapeStep::clearSearch:
        // The keyboard goes back to the rail, on the clip it was on (the
        // list comes back whole around it), else the one it was on as the
        // search began, else the first: the keys and the reader land on a card.
        setSearchFocused(false, false);
        m_parts.search.clearSearch();
        // The clip from before the search is used only if the present selection is not in the
        // restored list and that clip is. A selection made during the search thus survives it.
        if (const ClipItemList& shown = showVisibleClips();
            !liveClip(shown, selection.selectedClipID()) && liveClip(shown, m_clipBeforeSearch))
            m_parts.services.selection.setSelectedClipID(m_clipBeforeSearch);
        // Called for its effect: if neither clip was found, it selects the first.
        selectedOrFirstClip();
        m_parts.rail.scheduleAutoPosition(true);
        emit searchCleared();
        return;
    case ShelfEscapeStep::hideShelf:
        m_parts.services.host.hideShelf();
        return;
    }
}

// Gives the move calculation one reading of the rail's width, offset and card frames. The frame
// lookup refers to the rail's geometry and does not copy it, so use the result at once and do not
// store it.
RailViewport ShelfKeyboardController::railViewport() const
{
    RailController& rail = m_parts.rail;
    const ClipRailGeometryCache& geometry = rail.geometry();
    RailViewport viewport;
    viewport.width = geometry.viewportWidth;
    viewport.offset = rail.contentOffset();
    viewport.hasFrames = !geometry.isEmpty();
    viewport.frameOf = [&geometry](const QUuid& id) { return geometry.frame(id); };
    return viewport;
}

void ShelfKeyboardController::handleMoveCommand(RailMoveDirection direction)
{
    if (direction != RailMoveDirection::left && direction != RailMoveDirection::right)
        return;
    // Comes before the move is worked out, so it also runs when there turns out to be nowhere to
    // go.
    m_parts.list.beginRailKeyboardNavigation();
    // Reached with focus still in the field when Down leaves the search; the plain arrows have
    // already dropped it.
    if (m_parts.search.isSearchFocused())
        setSearchFocused(false, true);
    ShelfSelection& selection = m_parts.services.selection;
    RailController& rail = m_parts.rail;
    // Counted over the live displayed clips, so a move cannot land on one that is no longer live.
    // An empty result leaves the selection and the scroll position as they are.
    const std::optional<RailMove> move = RailKeyboardNavigation::move(direction,
        RailController::idsOf(m_parts.list.liveDisplayedClips()), selection.selectedClipID(), railViewport());
    if (!move)
        return;
    selection.setSelectedClipID(move->clipID);
    // A move without a reveal leaves the rail where it is. The scroll is animated unless motion is
    // reduced.
    if (move->reveal)
        rail.postScrollRequest(RailScrollRequest { move->clipID, *move->reveal, !rail.reducesMotion() });
    ShelfCardWiring& cards = m_parts.cards;
    // An open preview follows the selection; a closed one is not opened by moving.
    if (move->movesPreview && cards.previewingClipID())
        cards.setPreviewingClipID(move->clipID);
}

// The signal goes out only on a real change, and after the new state is set, so a listener that
// asks back finds the new value.
void ShelfKeyboardController::setSearchFocused(bool focused, bool animated)
{
    ShelfSearchController& search = m_parts.search;
    if (search.isSearchFocused() == focused)
        return;
    search.setSearchFocused(focused);
    emit searchFocusRequested(focused, animated);
}

// Pass -1 to take the keyboard from the header. Until a focus function has been supplied the call
// does nothing.
void ShelfKeyboardController::focusHeaderStop(int stop)
{
    if (m_headerStops.focus)
        m_headerStops.focus(stop);
}

// Repeated calls with the same value are silent, so perform can release the tabs on ordinary keys
// without sending a signal each time.
void ShelfKeyboardController::setFolderTabsFocused(bool focused)
{
    if (m_folderTabsFocused == focused)
        return;
    m_folderTabsFocused = focused;
    emit folderTabsFocusChanged(focused);
}

// True means that the action belongs here, even if nothing could be done, such as a card menu on
// an empty rail. False hands it back to perform.
bool ShelfKeyboardController::performPlace(const ShelfKeyDecision& decision)
{
    FolderStripController& folders = m_parts.folders;
    const QList<ClipCategory> list = folderList(m_parts.services);
    const qsizetype index = selectedFolderIndex(list, m_parts.services.selection.selectedCategory().id);
    switch (decision.action) {
    case ShelfKeyAction::openCardMenu:
        openCardMenu();
        return true;
    case ShelfKeyAction::renameSelectedClip:
        renameSelectedClip();
        return true;
    case ShelfKeyAction::moveClipBackward:
    case ShelfKeyAction::moveClipForward:
        moveSelectedClip(decision.action == ShelfKeyAction::moveClipBackward ? -1 : 1);
        return true;
    case ShelfKeyAction::focusFolderTabs:
        // The search lets go before the tabs take over, so the two are not marked as focused at
        // once.
        setSearchFocused(false, false);
        setFolderTabsFocused(true);
        return true;
    case ShelfKeyAction::selectPreviousFolderTab:
    case ShelfKeyAction::selectNextFolderTab: {
        // The tab list wraps, as Tab does, and keeps the keyboard.
        const int step = decision.action == ShelfKeyAction::selectPreviousFolderTab ? -1 : 1;
        // With four folders, a step back from the first gives (0 - 1 + 4) % 4, which is 3, the
        // last.
        selectFolderAt((index + step + list.size()) % list.size());
        return true;
    }
    case ShelfKeyAction::moveFolderBackward:
    case ShelfKeyAction::moveFolderForward:
        folders.moveFolder(list.value(index), decision.action == ShelfKeyAction::moveFolderBackward ? -1 : 1);
        return true;
    case ShelfKeyAction::openFolderTabMenu:
        folders.openFolderMenu(list.value(index), true);
        return true;
    case ShelfKeyAction::leaveFolderTabs:
        // With no clip to receive the keyboard the tabs keep it, and the signal tells listeners
        // that the key was taken but focus stayed.
        if (m_parts.list.visibleClips().isEmpty()) {
            emit folderTabsKept();
            return true;
        }
        setFolderTabsFocused(false);
        // Makes sure a live clip is selected once the keyboard is back on the rail.
        selectedOrFirstClip();
        return true;
    case ShelfKeyAction::previousFolderMenuItem:
    case ShelfKeyAction::nextFolderMenuItem:
        folders.moveFolderMenuHighlight(decision.action == ShelfKeyAction::previousFolderMenuItem ? -1 : 1);
        return true;
    case ShelfKeyAction::chooseFolderMenuItem: {
        const ShelfServices& services = m_parts.services;
        folders.chooseFolderMenuHighlight(services.appearance.colorScheme(preferredColorScheme(services.preferences.appTheme())));
        return true;
    }
    default:
        return false;
    }
}

void ShelfKeyboardController::openCardMenu()
{
    const ClipItemPtr clip = selectedOrFirstClip();
    if (!clip)
        return;
    // The scroll is requested before the menu, as the selected card may be out of view.
    m_parts.rail.postScrollRequest(RailScrollAnchor::center, clip->id());
    emit cardMenuRequested(clip->id());
}

void ShelfKeyboardController::renameSelectedClip()
{
    const ClipItemPtr clip = selectedOrFirstClip();
    if (!clip)
        return;
    ShelfCardWiring& cards = m_parts.cards;
    // Refusal is checked before the scroll, so the rail stays still when the title cannot be
    // edited.
    if (!cards.cardInputs(clip).allowsTitleEditing) {
        emit titleEditRefused();
        return;
    }
    // The title field opens on the card's own widget, which stands only over a card in view.
    m_parts.rail.postScrollRequest(RailScrollAnchor::center, clip->id());
    // A card may come without this action, and calling an empty function would throw.
    if (const auto edit = cards.cardActions(clip).titleEditingChanged)
        edit(true);
}

void ShelfKeyboardController::moveSelectedClip(int direction)
{
    // Only a clip that is already selected moves. Unlike the menu and rename, this does not fall
    // back to the first clip, which would reorder one the user had not picked.
    const ClipItemPtr clip = m_parts.list.selectedLiveClip();
    if (!clip)
        return;
    const ClipItemList live = m_parts.list.liveDisplayedClips();
    const qsizetype at = live.indexOf(clip);
    const qsizetype neighbour = at + direction;
    // Covers a clip missing from the displayed list, where the index is -1, and a move past either
    // end.
    if (at < 0 || neighbour < 0 || neighbour >= live.size())
        return;
    // As a drop on the neighbour's far side would place it.
    m_parts.services.host.reorderClip(clip, m_parts.services.selection.selectedCategory(), live.at(neighbour),
        direction < 0 ? FolderDropPlacement::before : FolderDropPlacement::after);
}

void ShelfKeyboardController::restoreSelected()
{
    // Checked here as well, so a call that arrives while a field is being edited changes nothing.
    if (isRestoreSelectedEnabled())
        m_parts.list.restoreSelectedClip();
}

void ShelfKeyboardController::deleteSelected()
{
    m_parts.list.deleteSelectedClip();
}

} // namespace vorlen
