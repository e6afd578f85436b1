#pragma once

#include "model/ClipItemSnapshot.h"
#include "shelf/ShelfSelection.h"
#include "store/ClipMutationState.h"

#include <QList>
#include <QUuid>

#include <optional>

namespace vorlen {

// One step the user can undo: a rename or a move (the clip's state before and
// after), or a deletion (snapshots of every clip it removed), each with the
// selection before and after it.
struct ClipUndoAction {
    enum class Kind { rename, move, deletion };

    Kind kind = Kind::rename;
    QUuid clipID;
    ClipMutationState before;
    ClipMutationState after;
    QList<ClipItemSnapshot> snapshots;
    ClipSelectionState selectionBefore;
    ClipSelectionState selectionAfter;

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
};

enum class ClipUndoDirection { undo, redo };

} // namespace vorlen
