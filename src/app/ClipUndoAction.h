#pragma once

#include "model/ClipCategory.h"
#include "model/ClipItemSnapshot.h"
#include "shelf/core/ShelfSelection.h"
#include "store/ClipMutationState.h"

#include <QList>
#include <QUuid>

#include <optional>

namespace vorlen {

// One step the user can undo: a rename or a move (the clip's state before and
// after), a deletion (snapshots of every clip it removed), or a folder's
// deletion (the folder, where it stood in the list, and snapshots of its
// clips), each with the selection before and after it.
struct ClipUndoAction {
    enum class Kind { rename, move, deletion, folderDeletion };

    Kind kind = Kind::rename;
    QUuid clipID;
    ClipMutationState before;
    ClipMutationState after;
    QList<ClipItemSnapshot> snapshots;
    ClipSelectionState selectionBefore;
    ClipSelectionState selectionAfter;
    ClipCategory folder;
    qsizetype folderPosition = 0;

    static ClipUndoAction rename(QUuid clipID, ClipMutationState before, ClipMutationState after,
        ClipSelectionState selectionBefore, ClipSelectionState selectionAfter)
    {
        return { Kind::rename, clipID, std::move(before), std::move(after), {}, std::move(selectionBefore), std::move(selectionAfter) };
    }
    static ClipUndoAction move(QUuid clipID, ClipMutationState before, ClipMutationState after,
        ClipSelectionState selectionBefore, ClipSelectionState selectionAfter)
    {
        return { Kind::move, clipID, std::move(before), std::move(after), {}, std::move(selectionBefore), std::move(selectionAfter) };
    }
    static ClipUndoAction deletion(QList<ClipItemSnapshot> snapshots, ClipSelectionState selectionBefore,
        ClipSelectionState selectionAfter)
    {
        return { Kind::deletion, {}, {}, {}, std::move(snapshots), std::move(selectionBefore), std::move(selectionAfter) };
    }
    static ClipUndoAction folderDeletion(ClipCategory folder, qsizetype position, QList<ClipItemSnapshot> snapshots,
        ClipSelectionState selectionBefore, ClipSelectionState selectionAfter)
    {
        return { Kind::folderDeletion, {}, {}, {}, std::move(snapshots), std::move(selectionBefore),
            std::move(selectionAfter), std::move(folder), position };
    }
};

enum class ClipUndoDirection { undo, redo };

} // namespace vorlen
