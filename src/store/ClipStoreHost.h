#pragma once

#include "platform/Error.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

namespace vorlen {

class ClipItem;

// What the store's parts ask of the store that holds them: the saves, with
// the sync pass each asks for, the announcements of what changed, and the
// sync phase those follow. The store alone implements it; a part sees nothing else of the store, so a change to how
// the store saves is made here and in ClipStore.cpp, not in every part.
class ClipStoreHost {
public:
    // ---------------------------------------------------------------------------
    // Saving
    // Journal (through the coordinator), save, then ask for a sync pass.
    virtual void saveContext() = 0;
    // An immediate save of a change: the phase, the pending debounced save
    // cancelled, then the save.
    virtual void saveNow() = 0;
    // The same for a copy whose payloads were synced to disk as they were
    // written: its rows need only follow them there in order.
    virtual void saveCaptureNow() = 0;
    // The debounced save: one save shortly after the last request.
    virtual void scheduleSave(const QString& reason) = 0;
    // Cancels the pending debounced save, if any (a step of every immediate save).
    virtual void flushPendingSave() = 0;
    // Saves the database alone (no journal, no sync pass) and, once that
    // committed, removes the files of the rows it removed.
    virtual Expected<void> commitContext() = 0;
    // Whole-program crash tests stop the process at these moments.
    virtual void crashPoint(const char* point) const = 0;

    // ---------------------------------------------------------------------------
    // Sync phase
    // Recomputes the phase after a local change.
    virtual void refreshICloudSyncPhase() = 0;
    virtual void scheduleCloudSyncStart() = 0;

    // ---------------------------------------------------------------------------
    // Publishing and announcing
    virtual void reloadClips(bool refreshContext, bool repairsSyncState) = 0;
    // A large history's launch shows its newest clips first: a part that
    // looks at the whole list calls this before, and reads the rest first.
    virtual void awaitWholeHistory() = 0;
    virtual void setLastErrorMessage(const QString& message) = 0;
    virtual void announceClipChanged(const QUuid& id) = 0;
    // Before the save that commits the row's removal.
    virtual void announceClipRemoved(const ClipItem& clip) = 0;
    virtual void announceHistoryCleared() = 0;
    // Content the sync folder also carries changed here (a hand-off copy merged).
    virtual void announceCloudContentChanged(const QSet<QUuid>& clipIDs) = 0;

protected:
    ~ClipStoreHost() = default;
};

} // namespace vorlen
