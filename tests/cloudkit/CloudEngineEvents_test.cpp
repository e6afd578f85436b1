/*
 * Hands engine events one at a time to the sync coordinator of a simulated device and checks what
 * they leave behind in the checkpoint, the journal entries, the engine's queue and the reported
 * phases. The fixture first takes one clip through a whole sync, so that the journal and the
 * server agree on a clip record and a chunk record, and then forgets the phases of that sync. A
 * test builds an event, often from a copy of the record the server stores, passes it through
 * handle(), which waits until the coordinator is done, and then reads the state. The send failure
 * cases go one step further and sync again, to show that the entry recovers.
 */
#include "cloudkit/CloudRecordError.h"
#include "cloudkit/CloudRecordLayout.h"
#include "model/CloudSyncCheckpoint.h"
#include "model/CloudSyncEntry.h"
#include "model/CloudSyncError.h"
#include "support/NamedCase.h"
#include "support/cloudkit/CloudDevices.h"
#include "sync/CloudEnvelope.h"
#include "sync/CloudRecordName.h"

#include <QCoro/QCoroTask>
#include <gtest/gtest.h>

using namespace vorlen;
using namespace vorlen::test;

namespace {

using Code = CloudRecordError::Code;
using Account = CloudSyncEvent::AccountChange;

// A zone the coordinator does not own; the tests mix it into events to see that its zones and
// records are passed over.
const CloudRecordZoneID otherZone { QStringLiteral("Elsewhere") };

// A device that synced a clip, so that its engine runs and its journal holds
// a clip entry and a chunk entry the server saved.
class CloudEngineEvents : public ::testing::Test {
protected:
    // The names are read after the sync, when the clip has its payload. The phases are cleared
    // last, so that a test can compare the whole list with what its own events caused. Index 0 is
    // enough because so short a text fits in one chunk.
    CloudEngineEvents()
    {
        clip = device.addClip(QStringLiteral("synced"));
        device.sync();
        clipName = device.clipRecordName(*clip);
        chunkName = cloudAssetName(clip->representations().first().payload, 0);
        device.phases.clear();
    }

    // Blocks until the coroutine has finished, so a test can check its effects on the next line.
    // The engine is dereferenced unchecked: it has to exist, which the sync in the constructor
    // provides.
    void handle(CloudSyncEngineEvent event)
    {
        QCoro::waitFor(device.coordinator->handleEvent(std::move(event), *device.engine()));
    }

    // Compares the record name alone: a queued change counts whatever its type or zone.
    bool engineQueues(const QString& name)
    {
        for (const CloudPendingRecordZoneChange& change : device.engine()->state().pendingRecordZoneChanges()) {
            if (change.recordID.recordName == name)
                return true;
        }
        return false;
    }

    // The record the server holds for an entry.
    CloudRecord serverRecord(const QString& name) const
    {
        // Looks in the account _alice and unwraps the result unchecked, so the record must have
        // been saved before. The returned copy carries the server's system fields, which makes it
        // a realistic base for saved and conflicting records.
        return service.server.storedRecord(QStringLiteral("_alice"), CloudSyncCoordinator::recordID(name)).value();
    }

    // Stages chunk 0 of the clip and returns the path of its file. A failure is recorded by the
    // expectation and gives an empty path.
    QString stageChunk()
    {
        // The device's worker runs on the test's thread: the answer is there at once.
        const Expected<CloudAssetWorker::StagedChunk> staged
            = device.worker->stageChunk(CloudChunk { clip->representations().first().payload, 0 }).result();
        EXPECT_TRUE(staged);
        return staged ? staged->filePath : QString();
    }

    // Declared before the device, which is constructed with it: members are built in this order
    // and destroyed in reverse, so the service outlives the device.
    CloudService service;
    CloudDevice device { service, QStringLiteral("A") };
    std::shared_ptr<ClipItem> clip;
    QString clipName;
    QString chunkName;
};

} // namespace

// A state update is written to the checkpoint as sorted JSON and saved at once, hence no unsaved
// changes afterwards. Once the checkpoint is suspended, an update is dropped: the state with db-42
// stays although db-43 arrives.
TEST_F(CloudEngineEvents, TheEngineStateIsKeptOnlyWhileSyncCanRun)
{
    CloudSyncEngineStateSerialization state;
    state.userRecordName = QStringLiteral("_alice");
    state.databaseChangeToken = QStringLiteral("db-42");
    handle(CloudSyncEvent::StateUpdate { state });
    EXPECT_EQ(device.coordinator->checkpoint().engineState(), encodeSortedJSONEngineState(state).value());
    EXPECT_FALSE(device.context->hasChanges());

    const std::optional<QByteArray> kept = device.coordinator->checkpoint().engineState();
    device.coordinator->checkpoint().setSuspended(true);
    state.databaseChangeToken = QStringLiteral("db-43");
    handle(CloudSyncEvent::StateUpdate { state });
    EXPECT_EQ(device.coordinator->checkpoint().engineState(), kept);
}

// Walks through four account changes in turn: a switch from _alice to _bob, a sign-in of _bob, the
// return of _alice and a sign-out. The steps build on each other, as the suspension left by one is
// the starting point of the next.
TEST_F(CloudEngineEvents, AnotherAccountPausesSyncUntilTheOriginalSignsBackIn)
{
    const std::optional<QByteArray> engineState = device.coordinator->checkpoint().engineState();
    handle(Account { Account::Type::switchAccounts, QStringLiteral("_alice"), QStringLiteral("_bob") });
    EXPECT_FALSE(device.coordinator->verifiedAccount());
    EXPECT_TRUE(device.coordinator->checkpoint().suspended());
    // The checkpoint goes on naming the original account. That is what lets the later sign-in of
    // _alice be told apart from that of _bob.
    EXPECT_EQ(device.coordinator->checkpoint().accountName(), "_alice");
    EXPECT_EQ(device.coordinator->checkpoint().engineState(), engineState);
    EXPECT_FALSE(device.context->hasChanges());
    EXPECT_EQ(device.phases, QList<ICloudSyncPhase> { ICloudSyncPhase::failed(CloudSyncError::accountChanged().description()) });

    // Nothing but account changes is taken in meanwhile.
    handle(CloudSyncEvent::FetchedDatabaseChanges { {}, { CloudSyncCoordinator::zoneID() } });
    // Losing the own zone would report a failure of its own, as the next test shows. The count
    // staying at one proves that the suspended coordinator skipped the event.
    EXPECT_EQ(device.phases.size(), 1);

    handle(Account { Account::Type::signIn, std::nullopt, QStringLiteral("_bob") });
    EXPECT_FALSE(device.coordinator->canSync());
    EXPECT_EQ(device.phases.last(), ICloudSyncPhase::failed(CloudSyncError::accountChanged().description()));

    // Marked by hand, because the first sync left nothing to send. The return of the account must
    // put waiting entries back in the engine's queue, not just lift the suspension.
    device.coordinator->entry(clipName)->setPending(true);
    handle(Account { Account::Type::signIn, std::nullopt, QStringLiteral("_alice") });
    EXPECT_TRUE(device.coordinator->canSync());
    EXPECT_FALSE(device.coordinator->checkpoint().suspended());
    EXPECT_TRUE(engineQueues(clipName));

    handle(Account { Account::Type::signOut, QStringLiteral("_alice"), std::nullopt });
    EXPECT_TRUE(device.coordinator->checkpoint().suspended());
    EXPECT_FALSE(device.coordinator->canSync());
}

// The first event changes the own zone and deletes a foreign one, and neither matters. In the
// second the own zone comes after the foreign one in the list of deletions, so a check of the
// first item alone would miss it.
TEST_F(CloudEngineEvents, OnlyTheLossOfItsOwnZoneStopsSync)
{
    handle(CloudSyncEvent::FetchedDatabaseChanges { { CloudSyncCoordinator::zoneID() }, { otherZone } });
    EXPECT_TRUE(device.coordinator->canSync());
    EXPECT_TRUE(device.phases.isEmpty());

    handle(CloudSyncEvent::FetchedDatabaseChanges { {}, { otherZone, CloudSyncCoordinator::zoneID() } });
    EXPECT_TRUE(device.coordinator->checkpoint().suspended());
    EXPECT_FALSE(device.context->hasChanges());
    EXPECT_EQ(device.phases, QList<ICloudSyncPhase> { ICloudSyncPhase::failed(CloudSyncError::invalidRecord().description()) });
}

// Two events: one mixes a usable record with foreign ones, the other deletes a record of the own
// zone. The first must be applied without a phase change; the second suspends sync.
TEST_F(CloudEngineEvents, FetchedRecordsOfTheZoneAreAppliedAndItsRecordDeletionsRefused)
{
    QSet<QUuid> changed;
    int notified = 0;
    device.coordinator->setOnChange([&](const QSet<QUuid>& ids) {
        changed = ids;
        ++notified;
    });
    // A newer revision of the clip from another computer, and a record of another zone.
    CloudEnvelope envelope = CloudEnvelope::decode(device.coordinator->entry(clipName)->wireData()).value();
    // The body is encoded inside the envelope and the envelope is sealed inside the record. A
    // change to the title therefore has to be decoded and encoded again at both levels.
    CloudClip body = CloudClip::decode(envelope.body).value();
    body.customTitle = QStringLiteral("renamed elsewhere");
    envelope.body = encodeSortedJSONClip(body).value();
    // The counter is five ahead of the journal's, so this revision is the newer one by its
    // counter, whatever the writer.
    envelope.revision = CloudRevision { envelope.revision.counter + 5, QStringLiteral("FFFFFFFF-0000-0000-0000-000000000000") };
    CloudRecord newer = serverRecord(clipName);
    // Sealed with the device's own keys, so that the coordinator can open it as it would a record
    // from another computer of the same user.
    newer.setEncryptedValue(CloudRecordLayout::dataField(), device.keys->seal(encodeSortedJSON(envelope).value()));
    CloudRecord foreign(QStringLiteral("Note"), CloudRecordID { QStringLiteral("note"), otherZone });
    // The foreign record stands first, so passing over it must not end the handling of those
    // behind it. The deletion is in the other zone too and must have no effect.
    handle(CloudSyncEvent::FetchedRecordZoneChanges { { foreign, newer }, { { CloudRecordID { QStringLiteral("x"), otherZone }, QStringLiteral("Note") } } });
    EXPECT_EQ(clip->customTitle(), "renamed elsewhere");
    EXPECT_TRUE(device.coordinator->entry(clipName)->applied());
    EXPECT_FALSE(device.context->hasChanges());
    // The callback runs once for the event, with the ids of the clips that changed; the foreign
    // record adds none.
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(changed, QSet<QUuid> { clip->id() });
    EXPECT_TRUE(device.preferences->lastICloudSyncImportedAt());
    EXPECT_TRUE(device.phases.isEmpty());

    // This program never deletes a record of its zone.
    handle(CloudSyncEvent::FetchedRecordZoneChanges { {}, { { CloudSyncCoordinator::recordID(clipName), QStringLiteral("VorlenMetadataV2") } } });
    EXPECT_TRUE(device.coordinator->checkpoint().suspended());
    EXPECT_EQ(device.phases, QList<ICloudSyncPhase> { ICloudSyncPhase::failed(CloudSyncError::invalidRecord().description()) });
}

// Takes one chunk entry through three confirmations: of the bytes the journal holds, of bytes it
// has since replaced, and of a record it does not know.
TEST_F(CloudEngineEvents, ASavedRecordRecordsItsSystemFieldsAndRemovesItsChunkFile)
{
    const std::shared_ptr<CloudSyncEntry> entry = device.coordinator->entry(chunkName);
    // The sync in the constructor cleared this flag; it is set again so that the confirmation has
    // something to clear.
    entry->setPending(true);
    const QString staged = stageChunk();
    CloudRecord saved = serverRecord(chunkName);
    // A new change tag and new dates make the system fields differ from those already in the
    // entry, so the comparison below shows that they were taken over.
    saved.setSystemFields(QStringLiteral("t-new"), Date { 1 }, Date { 2 });
    handle(CloudSyncEvent::SentRecordZoneChanges { { saved }, {}, {}, {} });
    EXPECT_FALSE(entry->pending());
    EXPECT_EQ(entry->systemFields(), saved.encodeSystemFields());
    EXPECT_FALSE(QFileInfo::exists(staged));
    EXPECT_TRUE(device.preferences->lastICloudSyncExportedAt());

    // Bytes older than the journal's: the new system fields, still pending.
    entry->setPending(true);
    // One added space makes the journal's bytes differ from those in the saved record. The save
    // then confirms older content: its change tag is needed for the next save, but the entry has
    // to go out again.
    entry->setWireData(entry->wireData() + " ");
    saved.setSystemFields(QStringLiteral("t-newer"), Date { 1 }, Date { 3 });
    handle(CloudSyncEvent::SentRecordZoneChanges { { saved }, {}, {}, {} });
    EXPECT_TRUE(entry->pending());
    EXPECT_EQ(entry->systemFields(), saved.encodeSystemFields());

    // A record the journal does not hold changes nothing, and a chunk file
    // this coordinator did not stage for it stays.
    const QString other = stageChunk();
    CloudRecord stranger(QStringLiteral("VorlenAssetV2"), CloudSyncCoordinator::recordID(QStringLiteral("asset-unknown-0")));
    handle(CloudSyncEvent::SentRecordZoneChanges { { stranger }, {}, {}, {} });
    EXPECT_FALSE(device.coordinator->entry(QStringLiteral("asset-unknown-0")));
    EXPECT_TRUE(QFileInfo::exists(other));
}

// One failure code together with what it should do to the clip's entry, the database queue and the
// phases.
struct SendFailureCase {
    const char* name;
    Code code;
    bool withServerRecord;
    // False puts the failure on a record name without a journal entry. The expectations about the
    // entry still look at the clip's, which should then be left alone.
    bool knownName;
    // Whether the clip entry's system fields are the same after the event as before it.
    bool systemFieldsKept;
    bool zoneQueued;
    bool reported;
};

class CloudSendFailures : public CloudEngineEvents, public ::testing::WithParamInterface<SendFailureCase> { };

// Makes a local edit wait in the journal, fails its save with the code of the case, and then lets
// the following round send it. In each case the local bytes must survive and end up on the server.
TEST_P(CloudSendFailures, AreRecoveredOrReportedAndSentAgain)
{
    const SendFailureCase& c = GetParam();
    const QString name = c.knownName ? clipName : QStringLiteral("clip-unknown");
    // A local change waiting to go out.
    clip->setCustomTitle(QStringLiteral("changed here"));
    // Turns the new title into a pending entry with a newer revision; without it there would be no
    // local change to protect.
    ASSERT_TRUE(device.coordinator->reconcileLocalStore());
    const std::shared_ptr<CloudSyncEntry> entry = device.coordinator->entry(clipName);
    ASSERT_TRUE(entry->pending());
    const QByteArray local = entry->wireData();
    const std::optional<QByteArray> systemFields = entry->systemFields();
    // Empties the database queue first, so that a zone save found there later can only come from
    // handling the failure.
    device.engine()->state().removePendingDatabaseChanges(device.engine()->state().pendingDatabaseChanges());
    CloudSyncEvent::FailedRecordSave failure { CloudRecord(QStringLiteral("VorlenMetadataV2"), CloudSyncCoordinator::recordID(name)),
        CloudRecordError::make(c.code), std::nullopt };
    if (c.withServerRecord) {
        // Another client saved the record meanwhile: a change tag of its own.
        ASSERT_TRUE(service.server.forgeRecord(QStringLiteral("_alice"), serverRecord(clipName)));
        // Read again after the forgery, so that the failure carries the new change tag and not the
        // one the entry already has.
        failure.serverRecord = serverRecord(clipName);
    }
    // A second failure of the event is handled whatever the first was.
    CloudSyncEvent::FailedRecordSave second { CloudRecord(QStringLiteral("VorlenAssetV2"), CloudSyncCoordinator::recordID(chunkName)),
        CloudRecordError::make(Code::unknownItem), std::nullopt };
    handle(CloudSyncEvent::SentRecordZoneChanges { {}, { failure, second }, {}, {} });

    EXPECT_EQ(entry->systemFields() == systemFields, c.systemFieldsKept);
    if (c.withServerRecord) {
        EXPECT_EQ(entry->systemFields(), failure.serverRecord->encodeSystemFields());
    }
    // The unknownItem failure in second place drops the chunk's system fields, so the next save
    // creates the record anew instead of updating one the server lacks.
    EXPECT_FALSE(device.coordinator->entry(chunkName)->systemFields());
    // The newer local revision stays, to go out again.
    EXPECT_EQ(entry->wireData(), local);
    EXPECT_TRUE(entry->pending());
    // Holds for the unknown name too: the clip's entry is pending from the edit, whichever record
    // failed.
    EXPECT_TRUE(engineQueues(clipName));
    EXPECT_EQ(device.engine()->state().pendingDatabaseChanges().contains(CloudPendingDatabaseChange::saveZone(CloudSyncCoordinator::zoneID())),
        c.zoneQueued);
    EXPECT_EQ(!device.phases.isEmpty(), c.reported);
    EXPECT_FALSE(device.coordinator->checkpoint().suspended());
    // Another round is asked for, which sends the entry again.
    EXPECT_TRUE(device.coordinator->hasSyncTask());
    // The round the handler asked for has to finish before another sync starts; the check of the
    // server's record comes after both.
    ASSERT_TRUE(device.waitForPass());
    device.sync();
    EXPECT_FALSE(entry->pending());
    EXPECT_EQ(CloudRecordLayout::data(serverRecord(clipName), *device.keys), local);
}

// A conflict or a missing record replaces or drops the system fields and is not reported, as
// sending again can resolve it. A missing zone is queued for saving even if the failed record has
// no entry. A network failure leaves the entry as it was and is reported.
INSTANTIATE_TEST_SUITE_P(Cases, CloudSendFailures,
    ::testing::Values(
        // The server's older revision is merged: the local one stays, over
        // the server's record.
        SendFailureCase { "changedWithServerRecord", Code::serverRecordChanged, true, true, false, false, false },
        SendFailureCase { "changedWithout", Code::serverRecordChanged, false, true, false, false, false },
        SendFailureCase { "unknownItem", Code::unknownItem, false, true, false, false, false },
        SendFailureCase { "zoneNotFound", Code::zoneNotFound, false, true, false, true, false },
        SendFailureCase { "zoneNotFoundWithoutEntry", Code::zoneNotFound, false, false, true, true, false },
        SendFailureCase { "otherCode", Code::networkFailure, false, true, true, false, true }),
    caseName);

// The context asks for a scope that names no zone, yet the options come back narrowed to the
// coordinator's own.
TEST_F(CloudEngineEvents, TheRemainingEventsMovePhasesAndReadOnlyTheOwnZone)
{
    const CloudSyncEngineFetchChangesOptions options = QCoro::waitFor(device.coordinator->nextFetchChangesOptions(
        CloudSyncEngineFetchChangesContext { CloudSyncEngineSyncReason::scheduled, { CloudSyncEngineScope {} } }, *device.engine()));
    EXPECT_EQ(options.scope.zoneIDs, QList<CloudRecordZoneID> { CloudSyncCoordinator::zoneID() });

    handle(CloudSyncEvent::WillFetchChanges {});
    handle(CloudSyncEvent::DidSendChanges {});
    EXPECT_EQ(device.phases, (QList<ICloudSyncPhase> { ICloudSyncPhase::syncing(), ICloudSyncPhase::synced() }));

    const Error failure = CloudRecordError::make(Code::networkFailure);
    handle(CloudSyncEvent::DidFetchRecordZoneChanges { CloudSyncCoordinator::zoneID(), failure });
    // A failure reported holds the phase until the next round.
    handle(CloudSyncEvent::WillSendChanges {});
    handle(CloudSyncEvent::DidFetchChanges {});
    EXPECT_EQ(device.phases.last(), ICloudSyncPhase::failed(failure.description()));
    // Syncing, synced and failed make three: the two events after the failure added no phase.
    EXPECT_EQ(device.phases.size(), 3);
    EXPECT_FALSE(device.coordinator->checkpoint().suspended());
}
