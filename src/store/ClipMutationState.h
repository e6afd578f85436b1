#pragma once

#include <QString>
#include <QUuid>
#include <optional>

namespace vorlen {

// The undoable part of one clip at one moment: its folder, its stored sort key
// (0 when it sorts by creation date) and its stored custom title. Undo and
// redo of a move or a rename hand one of two such states back to the store.
struct ClipMutationState {
    QUuid clipID;
    QString categoryRaw;
    double sortKey = 0;
    std::optional<QString> customTitle;

    friend bool operator==(const ClipMutationState&, const ClipMutationState&) = default;
};

} // namespace vorlen
