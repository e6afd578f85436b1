/*
 * Keeps two stacks of finished edits and replays them against the clips. An edit enters through
 * record; undo takes the newest step, has apply set the clips back through m_deletion or m_edits,
 * and moves the step to the redo stack, while redo goes the other way. A replay does not change
 * the step itself, so it can move between the stacks repeatedly. m_isReplaying is set for the
 * length of apply and makes record ignore what the replay causes.
 */
#include "app/UndoHistory.h"

#include "model/ClipItem.h"
#include "shelf/core/ShelfSelection.h"
#include "store/ClipDeletion.h"
#include "store/ClipEdits.h"
#include "store/PublishedClips.h"

namespace vorlen {

UndoHistory::UndoHistory(const PublishedClips& published, ClipDeletion& deletion, ClipEdits& edits,
    ShelfSelection& selection, QObject* parent)
    : QObject(parent)
    , m_published(published)
    , m_deletion(deletion)
    , m_edits(edits)
    , m_selection(selection)
{
}

void UndoHistory::record(const ClipUndoAction& action)
{
    // Without this a replay's own changes would be taken for a new edit, and the redo steps would
    // be cleared in the middle of an undo.
    if (m_isReplaying)
        return;
    if (action.kind == ClipUndoAction::Kind::deletion) {
        if (action.snapshots.isEmpty())
            return;
    } else if (action.kind != ClipUndoAction::Kind::folderDeletion && action.before == action.after) {
        return; // an edit that changed nothing (an empty folder's deletion still brings the folder back)
    }
    m_undoStack.append(action);
    // Appending first and trimming after keeps the newest step: the 51st edit pushes out the
    // first.
    while (m_undoStack.size() > stepLimit)
        m_undoStack.removeFirst();
    m_redoStack.clear();
    emit stacksChanged();
}

QSet<QString> UndoHistory::payloadFileNames() const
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

void UndoHistory::undo()
{
    if (m_undoStack.isEmpty())
        return;
    const ClipUndoAction action = m_undoStack.takeLast();
    apply(action, ClipUndoDirection::undo);
    m_redoStack.append(action);
    emit stacksChanged();
}

void UndoHistory::redo()
{
    if (m_redoStack.isEmpty())
        return;
    const ClipUndoAction action = m_redoStack.takeLast();
    apply(action, ClipUndoDirection::redo);
    m_undoStack.append(action);
    emit stacksChanged();
}

void UndoHistory::apply(const ClipUndoAction& action, ClipUndoDirection direction)
{
    m_isReplaying = true;
    const bool undoing = direction == ClipUndoDirection::undo;
    if (action.kind == ClipUndoAction::Kind::folderDeletion) {
        if (undoing)
            m_deletion.restoreFolder(action.folder, action.folderPosition, action.snapshots);
        else
            m_deletion.deleteFolderWithClips(action.folder);
    } else if (action.kind == ClipUndoAction::Kind::deletion) {
        if (undoing) {
            m_deletion.restoreSnapshots(action.snapshots);
        } else {
            // Redo looks each clip up again by id, in the list as it stands after the deletion
            // before it; one that is no longer there is passed over.
            for (const ClipItemSnapshot& snapshot : action.snapshots) {
                const ClipItemList& clips = m_published.clips();
                const auto found = std::find_if(clips.begin(), clips.end(),
                    [&](const ClipItemPtr& clip) { return clip->id() == snapshot.id; });
                if (found != clips.end()) {
                    const ClipItemPtr clip = *found; // deleting changes the list
                    m_deletion.deleteClip(clip);
                }
            }
        }
    } else {
        m_edits.applyMutationState(undoing ? action.before : action.after);
    }
    // Comes after the clips, so a clip an undo has just brought back is there to be selected.
    m_selection.restore(undoing ? action.selectionBefore : action.selectionAfter);
    m_isReplaying = false;
}

} // namespace vorlen
