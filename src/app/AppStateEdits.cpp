/*
 * Applies the user's edits to clips and folders and makes the clip edits and folder deletion
 * undoable. Those edits share one order: copy the clip's state or its snapshots and the selection,
 * change the store, settle the selection, then hand the undo history one action with both sides.
 * The "before" values must be read first, because the same clip and selection objects are read
 * again for the "after" side. Creating a folder records no step, and undo and redo only forward to
 * the history.
 */
#include "app/AppState.h"

#include "app/UndoHistory.h"
#include "capture/ClipboardMonitor.h"
#include "model/ClipItem.h"
#include "model/UserPreferences.h"
#include "store/ClipDeletion.h"
#include "store/ClipEdits.h"
#include "store/ClipFolderRecords.h"

namespace vorlen {

namespace {

// Copies the values that a move or rename is recorded by. It is called on the same clip before and
// after the edit, so the two copies differ exactly where the edit changed something.
ClipMutationState mutationState(const ClipItem& clip)
{
    return ClipMutationState { clip.id(), clip.categoryRaw(), clip.sortKey(), clip.customTitle() };
}

} // namespace

void AppState::selectFirstVisibleClip()
{
    const auto visible = fetchVisibleClips();
    if (visible.isEmpty())
        m_selection.setSelectedClipID(std::nullopt);
    else
        m_selection.setSelectedClipID(visible.first()->id());
}

void AppState::moveClip(ClipItemPtr clip, const ClipCategory& folder, bool selectFolder)
{
    const ClipMutationState before = mutationState(*clip);
    const ClipSelectionState selectionBefore = m_selection.current();
    m_edits.moveClipToFolder(clip, folder);
    if (selectFolder) {
        m_selection.setSelectedCategory(folder);
        m_selection.setSelectedClipID(clip->id());
    } else {
        // The selection stays with the moved clip only while the current view still lists it.
        // Moving a clip from folder A to B while A is shown drops it from the list, so A's first
        // remaining clip is selected instead.
        const auto visible = fetchVisibleClips();
        const bool stillVisible = std::any_of(visible.begin(), visible.end(),
            [&](const auto& shown) { return shown->id() == clip->id(); });
        if (stillVisible)
            m_selection.setSelectedClipID(clip->id());
        else
            selectFirstVisibleClip();
    }
    m_monitor->reportMoved(*clip, folder);
    m_undoHistory->record(
        ClipUndoAction::move(clip->id(), before, mutationState(*clip), selectionBefore, m_selection.current()));
}

void AppState::reorderClip(ClipItemPtr clip, const ClipCategory& folder, ClipItemPtr target, FolderDropPlacement placement)
{
    // Dropping a clip on itself gives no new place, so no step is recorded.
    if (clip->id() == target->id())
        return;
    const ClipMutationState before = mutationState(*clip);
    const ClipSelectionState selectionBefore = m_selection.current();
    m_edits.reorderClip(clip, folder, target, placement);
    m_selection.setSelectedClipID(clip->id());
    // The status line names the folder even when the clip stayed in it.
    m_monitor->reportMoved(*clip, folder);
    m_undoHistory->record(
        ClipUndoAction::move(clip->id(), before, mutationState(*clip), selectionBefore, m_selection.current()));
}

void AppState::renameClip(ClipItemPtr clip, const QString& title)
{
    const ClipMutationState before = mutationState(*clip);
    const ClipSelectionState selectionBefore = m_selection.current();
    m_edits.renameClip(clip, title);
    m_undoHistory->record(
        ClipUndoAction::rename(clip->id(), before, mutationState(*clip), selectionBefore, m_selection.current()));
}

void AppState::deleteClip(ClipItemPtr clip)
{
    // Read before the deletion, as are the snapshots, which are all that undo has to rebuild the
    // clip from.
    const bool wasSelected = m_selection.selectedClipID() == clip->id();
    QList<ClipItemSnapshot> snapshots = m_deletion.makeSnapshots(clip);
    const ClipSelectionState selectionBefore = m_selection.current();
    m_monitor->reportDeleted(*clip);
    m_deletion.deleteClip(clip);
    // Deleting a clip that was not selected leaves the selection alone, unless nothing is selected
    // by now.
    if (wasSelected || !m_selection.selectedClipID())
        selectFirstVisibleClip();
    m_undoHistory->record(ClipUndoAction::deletion(std::move(snapshots), selectionBefore, m_selection.current()));
}

ClipCategory AppState::createFolder(const QString& name, ClipFolderColor color, const std::optional<QString>& customColorHex)
{
    UserPreferences& preferences = this->preferences();
    const ClipCategory folder = preferences.addCategory(name, color, customColorHex);
    // The folder list is passed on only after the preferences have added the new folder, so the
    // sync includes it.
    m_folders.syncFolders(preferences.categories(), true);
    m_selection.setSelectedCategory(folder);
    selectFirstVisibleClip();
    return folder;
}

void AppState::deleteFolder(const ClipCategory& folder)
{
    // The history category is what the selection falls back to below, so it can't be deleted.
    if (folder.id == ClipCategory::historyID())
        return;
    // The one undo step brings back the folder where it stood and its clips:
    // Ctrl+Z right after must not reach past it to an older edit.
    const QList<ClipCategory>& folders = preferences().categories();
    const auto listed = std::find_if(folders.cbegin(), folders.cend(),
        [&](const ClipCategory& category) { return category.id == folder.id; });
    // The listed entry is preferred over the caller's copy, and is copied out before the deletion.
    // With folders A, B, C, deleting B stores position 1; a folder that is not listed gets
    // position 3, the end of the list.
    const ClipCategory stored = listed != folders.cend() ? *listed : folder;
    const qsizetype position = listed != folders.cend() ? listed - folders.cbegin() : folders.size();
    QList<ClipItemSnapshot> snapshots = m_deletion.makeFolderSnapshots(folder);
    const ClipSelectionState selectionBefore = m_selection.current();
    const int count = m_deletion.deleteFolderWithClips(folder);
    if (m_selection.selectedCategory().id == folder.id) {
        m_selection.setSelectedCategory(ClipCategory::history());
        selectFirstVisibleClip();
    }
    m_monitor->reportDeletedClips(folder, count);
    m_undoHistory->record(ClipUndoAction::folderDeletion(stored, position, std::move(snapshots), selectionBefore,
        m_selection.current()));
}

void AppState::undo() { m_undoHistory->undo(); }

void AppState::redo() { m_undoHistory->redo(); }

bool AppState::canUndo() const { return m_undoHistory->canUndo(); }

bool AppState::canRedo() const { return m_undoHistory->canRedo(); }

} // namespace vorlen
