#pragma once

#include "store/order/ClipItemList.h"
#include "store/ClipList.h"
#include "store/ClipStoreHost.h"
#include "store/ICloudDriveSyncCoordinating.h"
#include "store/ICloudSyncPhase.h"

#include <QSet>
#include <QUuid>

namespace vorlen {

class ClipDatabase;
struct ClipSyncState;

// What folder sync carries, for the figures shown beside its controls.
struct ClipSyncCounts {
    // Copies that came from another device through the shared clipboard stay
    // out: they belong to the device they came from.
    int clips = 0;
    qint64 payloadBytes = 0;
    // The folder records in the database.
    int folderRecords = 0;
};

// Folder sync as the store runs it, for the views beside its controls: its
// phase, whether it is set up or cannot run in this process, what the last
// remote change touched, the figures of what it carries, and a pass asked
// for now. The store announces changes of the phase and of the remote
// content (PublishedClips::iCloudSyncPhaseChanged, cloudContentGenerationChanged);
// switching sync on or off is the store's own (ClipStore::setICloudSyncEnabled).
//
// A part of the store: it reads the published list, the database and where
// sync stands (ClipSyncState), and saves through its host. Reached as `ClipStore::syncControls()`.
class ClipSyncControls {
public:
    ClipSyncControls(const ClipList& list, ClipDatabase& database, const ClipSyncState& syncState, ClipStoreHost& host);
    ClipSyncControls(const ClipSyncControls&) = delete;
    ClipSyncControls& operator=(const ClipSyncControls&) = delete;

    const ICloudSyncPhase& iCloudSyncPhase() const;
    bool iCloudSyncConfigured() const;
    ICloudDriveSyncCoordinating* cloudSync() const;
    // True while the recovery database stands in for the main one.
    bool usesRecoveryStore() const;
    // Sync cannot run in this process: the recovery database is in use, or the
    // coordinator could not be set up. Switching sync on does not change that.
    bool isCloudSyncBlocked() const;
    // Goes up with each change of clips' content that sync brought (a remote
    // change, a hand-off copy taking its placeholder's place); the clips the
    // last one touched.
    qint64 cloudContentGeneration() const;
    const QSet<QUuid>& cloudChangedClipIDs() const;

    ClipSyncCounts syncCounts() const;
    // The samples that switching sync on would remove.
    ClipItemList untouchedDemoClips() const;
    // Saves and asks for a pass; the number of clips it offers to sync.
    int syncNow();

private:
    ClipStoreHost& m_host;
    const ClipList& m_list;
    ClipDatabase& m_database;
    const ClipSyncState& m_syncState;
};

} // namespace vorlen
