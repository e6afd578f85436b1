#pragma once

#include "model/ClipItem.h"
#include "platform/Clock.h"
#include "platform/Date.h"
#include "store/ClipAtRest.h"
#include "store/database/ClipDatabase.h"
#include "store/ClipDeletion.h"
#include "store/ClipEdits.h"
#include "store/ClipFolderRecords.h"
#include "store/ClipIngest.h"
#include "store/ClipList.h"
#include "store/ClipPayloadAccess.h"
#include "store/ClipSearch.h"
#include "store/ClipStoreHost.h"
#include "store/ClipSyncControls.h"
#include "store/ClipSyncState.h"
#include "store/ICloudDriveSyncCoordinating.h"
#include "store/ICloudSyncPhase.h"
#include "store/database/PayloadFiles.h"

#include <QFuture>

#include <QHash>
#include <QSet>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace vorlen {

class ModelContainer;
class ModelContext;
class PayloadVault;
class UserPreferences;

// The store's own: its collaborators, the published list, the database, the
// sync state, what it knows of the published list's keys, and its parts,
// each made with what it uses and after the parts it names. Only the store's
// own files (ClipStore*.cpp) include this.
struct ClipStorePrivate {
    ClipStorePrivate(ClipStoreHost& host, ClipList::Announce announceList, std::function<void()> searchTextsPrepared, PayloadVault& vault,
        UserPreferences& preferences, Clock& clock, CloudSyncCoordinatorFactory cloudSyncFactory, bool inMemory,
        QString ownBundleIdentifier)
        : vault(vault)
        , preferences(preferences)
        , clock(clock)
        , cloudSyncFactory(std::move(cloudSyncFactory))
        , list(clock, std::move(announceList))
        , database(vault, clock, inMemory)
        , payloads(std::make_unique<ClipPayloadAccess>(list, database, vault, clock, host))
        , folders(std::make_unique<ClipFolderRecords>(database, preferences, syncState, clock, host))
        , search(std::make_unique<ClipSearch>(list, database, clock, std::move(searchTextsPrepared)))
        , sync(std::make_unique<ClipSyncControls>(list, database, syncState, host))
        , atRest(std::make_unique<ClipAtRest>(list, database, *payloads, vault, host))
        , edits(std::make_unique<ClipEdits>(list, *payloads, clock, host))
        , deletion(std::make_unique<ClipDeletion>(list, database, *atRest, *folders, preferences, clock, host))
        , ingest(std::make_unique<ClipIngest>(list, database, *atRest, *deletion, *edits, *folders, *payloads, vault,
              preferences, clock, std::move(ownBundleIdentifier), host))
    {
    }

    PayloadVault& vault;
    UserPreferences& preferences;
    Clock& clock;
    CloudSyncCoordinatorFactory cloudSyncFactory;

    ClipList list;
    ClipDatabase database;
    ClipSyncState syncState;
    std::optional<QString> lastErrorMessage;
    // The clock time after which a capture looks for expired tombstones.
    double nextTombstoneExpiry = 0;
    // The published clips sealed with a key this keyring lacks, known from
    // each whole replacement of the list and kept up by the removals after it.
    QSet<QUuid> sealedWithAnotherKey;
    // Every clip's row opened under this keyring's key (ClipStore::knowsEveryClipRowOpens).
    bool everyClipRowOpens = false;
    // The database was replaced by the recovery one, or by memory, with a
    // message that says why: sync shows it as its failure.
    bool openedWithRecoveryMessage = false;
    // A large history's launch published its newest clips; the rest are
    // read a part at a time, up to this key so far (ClipStore::readLaunchPart).
    struct LaunchRest {
        qint64 readUpTo = 0;
        TaskHandle task;
        // The search's preparation walks the parts read from then on
        // (ClipSearch::walkLaunchPart), leaving the cores to the first answer.
        Date walkFrom;
    };
    std::optional<LaunchRest> launchRest;
    // The launch's last part has just read every row: its reload need not read the file again.
    bool launchReadWhole = false;

    // The parts, each after those it names; last, so that they go first, the
    // ones that name others before those.
    std::unique_ptr<ClipPayloadAccess> payloads;
    std::unique_ptr<ClipFolderRecords> folders;
    std::unique_ptr<ClipSearch> search;
    std::unique_ptr<ClipSyncControls> sync;
    std::unique_ptr<ClipAtRest> atRest;
    std::unique_ptr<ClipEdits> edits;
    std::unique_ptr<ClipDeletion> deletion;
    std::unique_ptr<ClipIngest> ingest;
};

} // namespace vorlen
