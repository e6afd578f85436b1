#pragma once

#include "model/ClipItem.h"
#include "platform/Clock.h"
#include "platform/Date.h"
#include "store/ClipAtRest.h"
#include "store/ClipDeletion.h"
#include "store/ClipEdits.h"
#include "store/ClipFolderRecords.h"
#include "store/ClipIngest.h"
#include "store/ClipList.h"
#include "store/ClipPayloadAccess.h"
#include "store/ClipSearch.h"
#include "store/ClipStoreHost.h"
#include "store/ClipSyncControls.h"
#include "store/ICloudDriveSyncCoordinating.h"
#include "store/ICloudSyncPhase.h"
#include "store/PayloadFiles.h"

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

// What the store knows, which it and its parts work on: the published list
// (held by its owner, ClipList), the database, the sync state and the caches beside them. Only the store's
// own files include this; everyone else reads it through ClipStore and its
// parts.
struct ClipStoreState {
    ClipStoreState(ClipStoreHost& host, ClipList::Announce announceList, PayloadVault& vault,
        UserPreferences& preferences, Clock& clock, CloudSyncCoordinatorFactory cloudSyncFactory, bool inMemory,
        QString ownBundleIdentifier)
        : vault(vault)
        , preferences(preferences)
        , clock(clock)
        , cloudSyncFactory(std::move(cloudSyncFactory))
        , inMemory(inMemory)
        , list(clock, std::move(announceList))
        , ownBundleIdentifier(std::move(ownBundleIdentifier))
        , payloadFiles(std::make_unique<PayloadFiles>(vault))
        , ingest(std::make_unique<ClipIngest>(*this, host))
        , search(std::make_unique<ClipSearch>(*this))
        , deletion(std::make_unique<ClipDeletion>(*this, host))
        , payloads(std::make_unique<ClipPayloadAccess>(*this, host))
        , edits(std::make_unique<ClipEdits>(*this, host))
        , folders(std::make_unique<ClipFolderRecords>(*this, host))
        , atRest(std::make_unique<ClipAtRest>(*this, host))
        , sync(std::make_unique<ClipSyncControls>(*this, host))
    {
    }

    PayloadVault& vault;
    UserPreferences& preferences;
    Clock& clock;
    CloudSyncCoordinatorFactory cloudSyncFactory;
    bool inMemory = false;

    ClipList list;
    std::optional<QString> lastErrorMessage;
    ICloudSyncPhase iCloudSyncPhase;
    bool iCloudSyncConfigured = false;
    QString ownBundleIdentifier;
    bool usesRecoveryStore = false;
    bool cloudSyncSetupFailed = false;
    std::shared_ptr<ICloudDriveSyncCoordinating> cloudSync;
    // Sync cannot run in this process, whatever the switch says.
    bool isCloudSyncBlocked() const { return usesRecoveryStore || cloudSyncSetupFailed; }
    qint64 cloudContentGeneration = 0;
    QSet<QUuid> cloudChangedClipIDs;
    std::shared_ptr<ModelContainer> container;
    std::unique_ptr<ModelContext> context;
    TaskHandle pendingInteractionSaveTask;
    QString pendingInteractionSaveReason = QStringLiteral("interaction");
    std::unique_ptr<PayloadFiles> payloadFiles;
    // The check's work on its thread: it uses the vault, so the store waits for it before going.
    QFuture<PayloadCheckReport> payloadCheckWork;
    std::function<void(const char*)> crashPointHook;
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

    // Clips whose text key was read from their files (their row predates the
    // stored key) and not saved yet; the launch saves them.
    QSet<QUuid> learntTextKeys;
    // That the repair passes compared every stored row up to a key by these
    // columns and found nothing, held back while the text keys they learnt
    // wait to be saved: saving them would take a note written before away.
    struct ComparedRows {
        QStringList comparedBy;
        qint64 upTo = 0;
    };
    std::optional<ComparedRows> comparedOnceKeysSaved;
    // A key of an earlier build (the text itself) was sealed into a digest:
    // the file still holds the text until it is rebuilt.
    bool earlierTextKeysSealed = false;
    // Short payloads moved from the pack into their rows: every row was
    // written anew, leaving its old room spread over the file.
    bool payloadsMovedIntoRows = false;
    // The clock time after which a capture looks for expired tombstones.
    double nextTombstoneExpiry = 0;
    // Fingerprint tombstones made since their count was last brought within bounds.
    qsizetype fingerprintTombstonesAdded = 0;
    // The user deleted clips or a folder: the save that removes them also
    // gives their room back and empties the log, whatever their size.
    bool deletionToReclaim = false;
    // The published clips sealed with a key this keyring lacks, known from
    // each whole replacement of the list and kept up by the removals after it.
    QSet<QUuid> sealedWithAnotherKey;
    // Every clip's row opened under this keyring's key (ClipStore::knowsEveryClipRowOpens).
    bool everyClipRowOpens = false;
    // The parts, over this state; last, so that they go first.
    std::unique_ptr<ClipIngest> ingest;
    std::unique_ptr<ClipSearch> search;
    std::unique_ptr<ClipDeletion> deletion;
    std::unique_ptr<ClipPayloadAccess> payloads;
    std::unique_ptr<ClipEdits> edits;
    std::unique_ptr<ClipFolderRecords> folders;
    std::unique_ptr<ClipAtRest> atRest;
    std::unique_ptr<ClipSyncControls> sync;
};

} // namespace vorlen
