#pragma once

#include "model/ClipCategory.h"
#include "model/FolderList.h"
#include "platform/Clock.h"
#include "store/order/ClipItemList.h"
#include "store/ClipList.h"
#include "store/ClipMutationState.h"
#include "store/ClipStoreHost.h"

#include <QString>

namespace vorlen {

class ClipPayloadAccess;

// What the user changes of a clip that stays: its place (brought to the top,
// moved to a folder, dropped between two others), its title, its favourite
// mark, its link preview's texts, and an undone move or rename put back.
//
// A part of the store, made with what it uses (the list it asks to put in
// order again, the payload files); it saves through its host. Reached as `ClipStore::edits()`.
class ClipEdits {
public:
    ClipEdits(ClipList& list, ClipPayloadAccess& payloads, Clock& clock, ClipStoreHost& host);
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
    ClipList& m_list;
    ClipPayloadAccess& m_payloads;
    Clock& m_clock;
};

} // namespace vorlen
