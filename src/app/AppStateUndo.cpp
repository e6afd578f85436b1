/*
 * Edits clips and folders through the store and keeps the undo and redo stacks for clip edits. An
 * edit takes the state and selection before and after its change and passes them to recordUndo,
 * which drops empty steps and clears the redo stack. undo and redo move one action between the
 * stacks and replay it through applyUndoAction. During a replay m_isReplayingUndoAction is set, so
 * nothing the replay triggers is recorded as a new edit.
 */
#include "app/AppState.h"

#include "capture/ClipboardMonitor.h"
#include "model/ClipItem.h"
#include "model/UserPreferences.h"
#include "store/ClipStore.h"

namespace vorlen {

namespace {

ClipMutationState mutationState(const ClipItem& clip)
{
    return ClipMutationState { clip.id(), clip.categoryRaw(), clip.sortKey(), clip.customTitle() };
}

} // namespace

ClipSelectionState AppState::currentSelection() const
{
    return ClipSelectionState { m_selectedCategory, m_selectedClipID };
}

void AppState::selectFirstVisibleClip()
{
    const auto visible = fetchVisibleClips();
    if (visible.isEmpty())
        setSelectedClipID(std::nullopt);
    else
        setSelectedClipID(visible.first()->id());
}

// The category is set first and the clip last, so the saved clip ID is what stands at the end. An
// empty ID restores a state with no clip selected.
void AppState::restoreSelection(const ClipSelectionState& selection)
{
    setSelectedCategory(selection.category);
    setSelectedClipID(selection.clipID);
}

void AppState::moveClip(ClipItemPtr clip, const ClipCategory& folder, bool selectFolder)
{
    const ClipMutationState before = mutationState(*clip);
    const ClipSelectionState selectionBefore = currentSelection();
    m_store->moveClipToFolder(clip, folder);
    if (selectFolder) {
        setSelectedCategory(folder);
        setSelectedClipID(clip->id());
    } else {
        // Asked again after the move, because the clip may have left the category on show; then
        // the first clip still listed takes the selection.
        const auto visible = fetchVisibleClips();
        const bool stillVisible = std::any_of(visible.begin(), visible.end(),
            [&](const auto& shown) { return shown->id() == clip->id(); });
        if (stillVisible)
            setSelectedClipID(clip->id());
        else
            selectFirstVisibleClip();
    }
    m_monitor->reportMoved(*clip, folder);
    recordUndo(ClipUndoAction::move(clip->id(), before, mutationState(*clip), selectionBefore, currentSelection()));
}

void AppState::reorderClip(ClipItemPtr clip, const ClipCategory& folder, ClipItemPtr target, FolderDropPlacement placement)
{
    if (clip->id() == target->id())
        return;
    const ClipMutationState before = mutationState(*clip);
    const ClipSelectionState selectionBefore = currentSelection();
    m_store->reorderClip(clip, folder, target, placement);
    setSelectedClipID(clip->id());
    // The status line names the folder even when the clip stayed in it.
    m_monitor->reportMoved(*clip, folder);
    recordUndo(ClipUndoAction::move(clip->id(), before, mutationState(*clip), selectionBefore, currentSelection()));
}

void AppState::renameClip(ClipItemPtr clip, const QString& title)
{
    const ClipMutationState before = mutationState(*clip);
    const ClipSelectionState selectionBefore = currentSelection();
    m_store->renameClip(clip, title);
    recordUndo(ClipUndoAction::rename(clip->id(), before, mutationState(*clip), selectionBefore, currentSelection()));
}

void AppState::deleteClip(ClipItemPtr clip)
{
    // Taken before the deletion, since afterwards the selection need not point at this clip any
    // more.
    const bool wasSelected = m_selectedClipID == clip->id();
    QList<ClipItemSnapshot> snapshots = m_store->makeSnapshots(clip);
    const ClipSelectionState selectionBefore = currentSelection();
    m_monitor->reportDeleted(*clip);
    m_store->deleteClip(clip);
    if (wasSelected || !m_selectedClipID)
        selectFirstVisibleClip();
    recordUndo(ClipUndoAction::deletion(std::move(snapshots), selectionBefore, currentSelection()));
}

ClipCategory AppState::createFolder(const QString& name, ClipFolderColor color, const std::optional<QString>& customColorHex)
{
    const ClipCategory folder = m_preferences.addCategory(name, color, customColorHex);
    m_store->syncFolders(m_preferences.categories(), true);
    setSelectedCategory(folder);
    selectFirstVisibleClip();
    return folder;
}

void AppState::deleteFolder(const ClipCategory& folder)
{
    if (folder.id == ClipCategory::history().id)
        return;
    // The clips go first, then the folder's entry in the preferences, so that the sync below works
    // from a list without it.
    const int count = m_store->deleteClipsInFolder(folder);
    m_preferences.removeCategory(folder.id);
    m_store->deleteFolder(folder.id);
    m_store->syncFolders(m_preferences.categories(), true);
    if (m_selectedCategory.id == folder.id) {
        setSelectedCategory(ClipCategory::history());
        selectFirstVisibleClip();
    }
    m_monitor->reportDeletedClips(folder, count);
}

// Puts a finished edit on the undo stack. A deletion counts only if it has snapshots; a move or
// rename counts only if the state before and after differ, so renaming a clip to its present title
// leaves no step.
void AppState::recordUndo(const ClipUndoAction& action)
{
    if (m_isReplayingUndoAction)
        return;
    if (action.kind == ClipUndoAction::Kind::deletion) {
        if (action.snapshots.isEmpty())
            return;
    } else if (action.before == action.after) {
        return; // an edit that changed nothing
    }
    m_undoStack.append(action);
    // The oldest steps fall off the front, so the latest undoStepLimit edits stay undoable.
    while (m_undoStack.size() > undoStepLimit)
        m_undoStack.removeFirst();
    // Undone steps assume the state from before this edit and can't be replayed on top of it. With
    // A and B recorded, undoing B and then doing C leaves A, C to undo and nothing to redo.
    m_redoStack.clear();
    emit undoStacksChanged();
}

// Collects the payload file names held by both stacks, because an undone deletion can still be
// redone and undone again. Renames and moves carry no snapshots and add nothing; a name found
// twice is kept once.
QSet<QString> AppState::undoPayloadFileNames() const
{
    QSet<QString> names;
    for (const QList<ClipUndoAction>* stack : { &m_undoStack, &m_redoStack }) {
        for (const ClipUndoAction& action : *stack) {
            for (const ClipItemSnapshot& snapshot : action.snapshots) {
                for (auto it = snapshot.encryptedPayloadsByFileName.cbegin(); it != snapshot.encryptedPayloadsByFileName.cend(); ++it)
                    names.insert(it.key());
            }
        }
    }
    return names;
}

void AppState::undo()
{
    if (m_undoStack.isEmpty())
        return;
    const ClipUndoAction action = m_undoStack.takeLast();
    applyUndoAction(action, ClipUndoDirection::undo);
    // Appended directly rather than through recordUndo, which would clear the redo stack. The
    // action goes over unchanged, since it holds both sides.
    m_redoStack.append(action);
    emit undoStacksChanged();
}

void AppState::redo()
{
    if (m_redoStack.isEmpty())
        return;
    const ClipUndoAction action = m_redoStack.takeLast();
    applyUndoAction(action, ClipUndoDirection::redo);
    m_undoStack.append(action);
    emit undoStacksChanged();
}

// Replays one action in either direction: undoing a deletion restores its snapshots, redoing it
// deletes the clips again, and a move or rename writes back the saved state of the chosen side.
void AppState::applyUndoAction(const ClipUndoAction& action, ClipUndoDirection direction)
{
    m_isReplayingUndoAction = true;
    const bool undoing = direction == ClipUndoDirection::undo;
    if (action.kind == ClipUndoAction::Kind::deletion) {
        if (undoing) {
            m_store->restoreSnapshots(action.snapshots);
        } else {
            // Snapshots hold IDs, not live clips, so each clip is looked up anew in the current
            // list. One that is no longer there is skipped.
            for (const ClipItemSnapshot& snapshot : action.snapshots) {
                const ClipItemList& clips = m_store->clips();
                const auto found = std::find_if(clips.begin(), clips.end(),
                    [&](const ClipItemPtr& clip) { return clip->id() == snapshot.id; });
                if (found != clips.end()) {
                    const ClipItemPtr clip = *found; // deleting changes the list
                    m_store->deleteClip(clip);
                }
            }
        }
    } else {
        m_store->applyMutationState(undoing ? action.before : action.after);
    }
    // Comes after the clips are back or gone, so the saved selection overrides whatever the replay
    // left.
    restoreSelection(undoing ? action.selectionBefore : action.selectionAfter);
    m_isReplayingUndoAction = false;
}

} // namespace vorlen
