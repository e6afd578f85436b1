#pragma once

#include "model/ClipCategory.h"
#include "model/FolderList.h"
#include "store/ClipItemList.h"
#include "store/ClipMutationState.h"
#include "store/ClipStoreHost.h"

#include <QString>

namespace vorlen {

struct ClipStoreState;

// What the user changes of a clip that stays: its place (brought to the top,
// moved to a folder, dropped between two others), its title, its favourite
// mark, its link preview's texts, and an undone move or rename put back.
//
// A part of the store: it works on the store's state and saves through its
// host. Reached as `ClipStore::edits()`.
class ClipEdits {
public:
    ClipEdits(ClipStoreState& state, ClipStoreHost& host);
    ClipEdits(const ClipEdits&) = delete;
    ClipEdits& operator=(const ClipEdits&) = delete;

    // A clip chosen again comes to the top of its folder, unless it is there.
    void restoreClip(ClipItemPtr clip);
    void moveClipToFolder(ClipItemPtr clip, const ClipCategory& folder);
    void reorderClip(ClipItemPtr clip, const ClipCategory& folder, ClipItemPtr target, FolderDropPlacement placement);
    void toggleFavorite(ClipItemPtr clip);
    void renameClip(ClipItemPtr clip, const QString& title);
    void updatePreviewText(ClipItemPtr clip, const QString& title, const QString& subtitle);
    // Puts a clip back where an undone move or rename found it.
    void applyMutationState(const ClipMutationState& state);

private:
    ClipStoreHost& m_host;
    ClipStoreState* d;
};

} // namespace vorlen
