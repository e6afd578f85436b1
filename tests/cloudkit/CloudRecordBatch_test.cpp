/*
 * Takes a device's sync coordinator to the point where its engine asks for records and checks the
 * answer: what each record carries, which queued changes are taken and in what order, and what a
 * failure or a closed gate leaves behind. Clips are journaled first, queue() turns the pending
 * entries into engine changes, and nextBatch() then asks directly, with no sync pass in between.
 * The second fixture uses the same device to test how a file clip's entry gains an archive and
 * chunk entries. Where state must change while a coroutine waits, a second device runs its worker
 * on a thread of its own.
 */
#include "cloudkit/CloudRecordError.h"
#include "cloudkit/CloudRecordLayout.h"
#include "model/CloudSyncCheckpoint.h"
#include "model/CloudSyncEntry.h"
#include "model/CloudSyncError.h"
#include "platform/Sha256.h"
#include "support/LogCapture.h"
#include "support/SampleDocuments.h"
#include "support/cloudkit/CloudDevices.h"
#include "sync/CloudChunk.h"
#include "sync/CloudEnvelope.h"
#include "sync/CloudRecordName.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace vorlen;
using namespace vorlen::test;

namespace {

using Change = CloudPendingRecordZoneChange;

// A send limited to the coordinator's own zone, so changes queued for other zones fall outside it.
const CloudSyncEngineSendChangesContext ownZoneSend { CloudSyncEngineSyncReason::explicitly,
    { CloudSyncEngineScope { QList<CloudRecordZoneID> { CloudSyncCoordinator::zoneID() } } } };

// Keeps queue order and duplicates but does not tell saves from deletions: a name found here means
// only that some change for it is queued.
QStringList queuedNames(CloudSyncEngine& engine)
{
    QStringList names;
    for (const Change& change : engine.state().pendingRecordZoneChanges())
        names.append(change.recordID.recordName);
    return names;
}

// No batch and a batch without saves both give an empty list, so a test that cares about the
// difference has to check the optional itself. Deletions are not listed.
QStringList recordNames(const std::optional<CloudRecordZoneChangeBatch>& batch)
{
    QStringList names;
    if (batch) {
        for (const CloudRecord& record : batch->recordsToSave)
            names.append(record.recordID().recordName);
    }
    return names;
}

// Gives the first match in the coordinator's own entry order, or a null string if there is none.
// With several clips on the device it picks just one of them.
QString entryOfKind(const CloudDevice& device, const QString& kind)
{
    for (const std::shared_ptr<CloudSyncEntry>& entry : device.coordinator->entries()) {
        if (entry->kind() == kind)
            return entry->name();
    }
    return QString();
}

// A device that has synced once (its engine started, its zone saved) and
// then journaled what the test adds, queued as its pass would queue it.
class CloudRecordBatch : public ::testing::Test {
protected:
    CloudRecordBatch() { device.sync(); }

    // The journal's pending entries in the engine's queue, nothing sent.
    void queue()
    {
        // The journal has to be up to date before the engine's queue is derived from it. A failed
        // ASSERT_TRUE returns from this helper alone, so the calling test goes on with the queue
        // as it was.
        ASSERT_TRUE(device.coordinator->reconcileLocalStore());
        device.save();
        device.coordinator->reconcileEngineQueue();
    }

    std::optional<CloudRecordZoneChangeBatch> nextBatch(const CloudSyncEngineSendChangesContext& context = ownZoneSend)
    {
        // waitFor() spins an event loop until the coroutine is done, so work handed to another
        // thread can come back before the test goes on.
        return QCoro::waitFor(device.coordinator->nextRecordZoneChangeBatch(context, *device.engine()));
    }

    // Declared before the device that is built on it: members are destroyed in reverse order, so
    // the service outlives the device.
    CloudService service;
    CloudDevice device { service, QStringLiteral("A") };
};

} // namespace

TEST_F(CloudRecordBatch, RecordsCarryTheirKindInTheClearAndTheirBytesSealed)
{
    // One text clip gives two entries and so two records: the clip itself and the asset that holds
    // its bytes.
    const std::shared_ptr<ClipItem> clip = device.addClip(QStringLiteral("the words"));
    queue();
    const std::optional<CloudRecordZoneChangeBatch> batch = nextBatch();
    ASSERT_TRUE(batch);
    EXPECT_TRUE(batch->recordIDsToDelete.isEmpty());
    EXPECT_FALSE(batch->atomicByZone);
    ASSERT_EQ(batch->recordsToSave.size(), 2);
    for (const CloudRecord& record : batch->recordsToSave) {
        const std::shared_ptr<CloudSyncEntry> entry = device.coordinator->entry(record.recordID().recordName);
        ASSERT_TRUE(entry);
        EXPECT_EQ(record.recordID().zoneID, CloudSyncCoordinator::zoneID());
        EXPECT_EQ(CloudRecordLayout::kind(record), entry->kind());
        // Opened with the device's keys the field gives back the entry's wire bytes; the checks
        // after this one look at the same field unopened.
        EXPECT_EQ(CloudRecordLayout::data(record, *device.keys), entry->wireData());
        // Nothing of the clip travels outside the encrypted fields, which
        // the service could open: they are sealed before it sees them.
        const CloudEncryptedValue* data = record.encryptedValue(QStringLiteral("data"));
        // Asserted rather than expected, because the next check dereferences the pointer and takes
        // the byte array out of the variant.
        ASSERT_TRUE(data && std::holds_alternative<QByteArray>(*data));
        EXPECT_FALSE(std::get<QByteArray>(*data).contains(entry->wireData()));
        EXPECT_TRUE(record.encryptedValues().contains(QStringLiteral("data")));
        EXPECT_FALSE(record.values().contains(QStringLiteral("data")));
        if (entry->kind() == CloudRecordKind::asset()) {
            EXPECT_EQ(record.recordType(), "VorlenAssetV2");
            const std::optional<QString> file = CloudRecordLayout::contentFile(record);
            ASSERT_TRUE(file);
            // The asset's bytes sit in a file beside the record, so that file has to be sealed
            // too: the words appear only once it is opened with the keys.
            EXPECT_FALSE(test::readFileBytes(*file).contains("the words"));
            EXPECT_EQ(device.keys->open(test::readFileBytes(*file)), "the words");
            EXPECT_EQ(QFileInfo(*file).fileName(), entry->name());
            // The hash is taken over the plain bytes, not over the sealed file. Since it would
            // identify the content, it must be absent from the plain values.
            EXPECT_EQ(CloudRecordLayout::sha256(record, *device.keys), sha256Hex("the words"));
            EXPECT_FALSE(record.values().contains(QStringLiteral("sha256")));
        } else {
            EXPECT_EQ(record.recordType(), "VorlenMetadataV2");
            // Comparing the whole key list means that any further plain field on a metadata record
            // fails here.
            EXPECT_EQ(record.values().keys(), QStringList { QStringLiteral("kind") });
        }
    }
    // Two records but one staged file: only the asset has content on disk, the clip's record lives
    // wholly in its fields.
    EXPECT_EQ(device.coordinator->stagedForSend().size(), 1);
}

TEST_F(CloudRecordBatch, ARecordTheServerHoldsIsRebuiltWithItsChangeTag)
{
    device.addClip(QStringLiteral("saved once"));
    device.sync();
    const QString clip = entryOfKind(device, CloudRecordKind::clip());
    const std::optional<CloudRecord> stored = service.server.storedRecord(QStringLiteral("_alice"), CloudSyncCoordinator::recordID(clip));
    // Asserted first, because two absent tags would also compare equal at the end.
    ASSERT_TRUE(stored && stored->changeTag());

    // Marking the sent entry pending again acts as a later edit. Its asset is not pending, so the
    // clip is the only record in the batch.
    device.coordinator->entry(clip)->setPending(true);
    device.coordinator->reconcileEngineQueue();
    const std::optional<CloudRecordZoneChangeBatch> batch = nextBatch();
    ASSERT_EQ(recordNames(batch), QStringList { clip });
    // With the stored tag the server can tell an update of the version it holds from a save made
    // without knowing that version.
    EXPECT_EQ(batch->recordsToSave.first().changeTag(), stored->changeTag());
}

TEST_F(CloudRecordBatch, AtMostTwelveOfTheScopedChangesInTheEnginesOrder)
{
    LogCapture log;
    // With an empty queue the answer is no batch at all, not an empty one, yet the request is
    // still logged.
    EXPECT_FALSE(nextBatch());
    EXPECT_TRUE(log.contains(QStringLiteral("The record engine requested a record batch with 0 scoped engine changes")));

    // 15 clips with an asset each make 30 changes, so the limit of twelve has to cut the queue.
    for (int i = 0; i < 15; ++i)
        device.addClip(QStringLiteral("clip %1").arg(i));
    queue();
    CloudSyncEngineState& state = device.engine()->state();
    const QList<Change> queued = state.pendingRecordZoneChanges();
    ASSERT_EQ(queued.size(), 30);
    QStringList firstTwelve;
    for (qsizetype i = 0; i < 12; ++i)
        firstTwelve.append(queued[i].recordID.recordName);
    EXPECT_EQ(recordNames(nextBatch()), firstTwelve);
    // Built records stay queued until the engine reports them sent.
    EXPECT_EQ(state.pendingRecordZoneChanges(), queued);

    // Changes the builder leaves where they are, put among the twelve looked
    // at: a deletion, a record of another zone, a name the journal does not hold.
    const Change deletion = Change::deleteRecord(CloudSyncCoordinator::recordID(entryOfKind(device, CloudRecordKind::clip())));
    const Change otherZone = Change::saveRecord(CloudRecordID { QStringLiteral("note"), CloudRecordZoneID { QStringLiteral("Other") } });
    const Change unknown = Change::saveRecord(CloudSyncCoordinator::recordID(QStringLiteral("clip-unknown")));
    // The three go in front and each uses up one of the twelve places looked at, which leaves 12 -
    // 3 = 9 for records that can be built.
    QList<Change> reordered { deletion, otherZone, unknown };
    reordered.append(queued);
    // Emptying the queue first makes the new list its whole content and sets its order.
    state.removePendingRecordZoneChanges(queued);
    state.addPendingRecordZoneChanges(reordered);

    // A send of another zone only sees that zone's change.
    const CloudSyncEngineSendChangesContext otherSend { CloudSyncEngineSyncReason::explicitly,
        { CloudSyncEngineScope { QList<CloudRecordZoneID> { otherZone.recordID.zoneID } } } };
    // Cleared before each request, since a line left by an earlier one could satisfy the check.
    log.clear();
    EXPECT_FALSE(nextBatch(otherSend));
    EXPECT_TRUE(log.contains(QStringLiteral("with 1 scoped engine changes")));

    // A send of every zone looks at all three and skips them.
    log.clear();
    const std::optional<CloudRecordZoneChangeBatch> batch
        = nextBatch(CloudSyncEngineSendChangesContext { CloudSyncEngineSyncReason::scheduled, {} });
    // The three in front plus the 30 of the clips: the count is taken before the limit of twelve
    // applies.
    EXPECT_TRUE(log.contains(QStringLiteral("with 33 scoped engine changes")));
    // The builder does not look further down the queue to make up for skipped changes, so the
    // batch holds the first nine names and not twelve.
    EXPECT_EQ(recordNames(batch), firstTwelve.mid(0, 9));
    // Skipping is not a failure: the changes keep their places in the queue and no name is
    // blocked.
    EXPECT_EQ(state.pendingRecordZoneChanges(), reordered);
    EXPECT_TRUE(device.coordinator->blockedNames().isEmpty());
}

TEST_F(CloudRecordBatch, AChangeThatCannotBeBuiltIsBlockedAndOnlyTheFirstFailureReported)
{
    const QString fineClip = device.clipRecordName(*device.addClip(QStringLiteral("fine")));
    // This clip names a payload of 5 bytes that is not in the vault. Its own record can be built,
    // but its one chunk, index 0, cannot.
    device.addClipNaming(ClipPayloadRef { QStringLiteral("gone.bin"), 5 });
    queue();
    const QString missingChunk = cloudAssetName(ClipPayloadRef { QStringLiteral("gone.bin"), 5 }, 0);
    // The second failure: a record cannot be rebuilt from bytes that are no archive of system
    // fields.
    device.coordinator->entry(fineClip)->setSystemFields(QByteArray("not an archive"));
    // The missing chunk is looked at before the clip with broken system fields.
    CloudSyncEngineState& state = device.engine()->state();
    const Change first = Change::saveRecord(CloudSyncCoordinator::recordID(missingChunk));
    // Taken out before the rest is copied, so that the change is not in the new list twice.
    state.removePendingRecordZoneChanges({ first });
    QList<Change> ordered { first };
    ordered.append(state.pendingRecordZoneChanges());
    state.removePendingRecordZoneChanges(state.pendingRecordZoneChanges());
    state.addPendingRecordZoneChanges(ordered);

    LogCapture log;
    device.phases.clear();
    const std::optional<CloudRecordZoneChangeBatch> batch = nextBatch();
    ASSERT_TRUE(batch);
    // Two clips make four changes. Two of them fail, and the others still go out together: the
    // asset of the fine clip and the clip that names the missing payload.
    EXPECT_EQ(batch->recordsToSave.size(), 2);
    EXPECT_FALSE(recordNames(batch).contains(fineClip));
    EXPECT_TRUE(device.coordinator->blockedNames().contains(missingChunk));
    EXPECT_TRUE(device.coordinator->blockedNames().contains(fineClip));
    // A blocked name also leaves the engine's queue, so the engine does not ask again for a record
    // that cannot be built.
    EXPECT_FALSE(queuedNames(*device.engine()).contains(missingChunk));
    EXPECT_FALSE(queuedNames(*device.engine()).contains(fineClip));
    // A vault file that is not here is content still on its way.
    EXPECT_EQ(device.phases, QList<ICloudSyncPhase> { ICloudSyncPhase::failed(CloudSyncError::missingAsset().description()) });
    // Both failures block their name, but just the first in queue order is reported, which is why
    // the order was forced above.
    EXPECT_EQ(log.messages().filter(QStringLiteral("Sync failed")).size(), 1);
    // The blocked names stay out of the queue until the next round.
    device.coordinator->reconcileEngineQueue();
    EXPECT_FALSE(queuedNames(*device.engine()).contains(fineClip));
}

TEST_F(CloudRecordBatch, AClosedGateAnswersNothingAndLeavesNoPlainChunk)
{
    device.addClip(QStringLiteral("waiting"));
    queue();
    // Kept to check at the end that refusing a batch drops none of this device's changes.
    const qsizetype queued = device.engine()->state().pendingRecordZoneChanges().size();
    device.preferences->setICloudSyncEnabled(false);
    LogCapture log;
    EXPECT_FALSE(nextBatch());
    // Not even the line about the requested batch, which an open gate logs also when nothing is
    // queued.
    EXPECT_TRUE(log.messages().isEmpty());
    device.preferences->setICloudSyncEnabled(true);

    // The gate closing while a chunk is staged on the worker's own thread
    // (here the checkpoint suspended, which sweeps nothing itself): no batch,
    // nothing reported, the chunk's file removed, the changes kept.
    CloudDevice threaded(service, QStringLiteral("B"), { .execution = CloudAssetWorker::Execution::ownThread });
    threaded.sync();
    // 8 MiB give the worker enough to do that the batch is likely still waiting when the gate
    // closes.
    const ClipPayloadRef large = threaded.vault->storePayload(QByteArray(8 * 1024 * 1024, 'x'), QStringLiteral("bin")).value();
    threaded.addClipNaming(large);
    ASSERT_TRUE(threaded.coordinator->reconcileLocalStore());
    threaded.coordinator->reconcileEngineQueue();
    // The chunk sorts before the clip: it is staged first.
    QCoro::Task<std::optional<CloudRecordZoneChangeBatch>> asking
        = threaded.coordinator->nextRecordZoneChangeBatch(ownZoneSend, *threaded.engine());
    // The coroutine has run on this thread up to its first wait. If it is finished already, there
    // was no moment at which to close the gate, so the test is skipped and not failed.
    if (asking.isReady())
        GTEST_SKIP() << "the chunk was staged before the batch could wait for it";
    // Set before waitFor() lets the event loop run, so the coroutine finds the gate closed when it
    // goes on after its wait.
    threaded.coordinator->checkpoint().setSuspended(true);
    threaded.phases.clear();
    EXPECT_FALSE(QCoro::waitFor(asking));
    EXPECT_TRUE(threaded.phases.isEmpty());
    EXPECT_TRUE(threaded.stagedFiles().isEmpty());
    // The clip and its chunk: the 8 MiB payload fits into a single one.
    EXPECT_EQ(threaded.engine()->state().pendingRecordZoneChanges().size(), 2);
    EXPECT_EQ(device.engine()->state().pendingRecordZoneChanges().size(), queued);
}

// ---------------------------------------------------------------------------
// Portable files

class CloudPortableFiles : public CloudRecordBatch {
protected:
    // The path may name a subfolder, as in Large/a.bin. The file lies in the fixture's temporary
    // directory and is removed with it.
    QString writeFile(const QString& relative, const QByteArray& bytes)
    {
        const QString path = files.filePath(relative);
        writeTestFile(path, bytes);
        return path;
    }

    // Looks the entry up afresh at each call, so a second call works on what the first one stored.
    Expected<void> prepare(const QString& name)
    {
        return QCoro::waitFor(device.coordinator->preparePortableFiles(device.coordinator->entry(name)));
    }

    // Decodes the entry's wire bytes in two steps, the envelope and then the clip in its body, so
    // tests see what would be sent. The name has to belong to an entry whose body is a clip.
    CloudClip body(const QString& name) const
    {
        const CloudEnvelope envelope = CloudEnvelope::decode(device.coordinator->entry(name)->wireData()).value();
        return CloudClip::decode(envelope.body).value();
    }

    QTemporaryDir files;
};

TEST_F(CloudPortableFiles, AFileGetsAnArchiveAndItsChunksOnce)
{
    const std::shared_ptr<ClipItem> clip = device.addFileClip(writeFile(QStringLiteral("report.pdf"), "%PDF the report"));
    queue();
    const QString name = device.clipRecordName(*clip);
    const QByteArray before = device.coordinator->entry(name)->wireData();
    // The new revision has to be exactly one step past this value.
    const qint64 clock = device.coordinator->checkpoint().clock();

    ASSERT_TRUE(prepare(name));
    const CloudClip prepared = body(name);
    ASSERT_EQ(prepared.portableFiles.size(), 1);
    const CloudPortableFile& file = prepared.portableFiles.first();
    EXPECT_EQ(file.name, "report.pdf");
    EXPECT_EQ(file.urlPayload, clip->representations().first().payload);
    // The archive of this single file is as long as the file itself: "%PDF the report" has 15
    // bytes.
    EXPECT_EQ(file.archive.byteCount, 15);
    EXPECT_EQ(CloudEnvelope::decode(device.coordinator->entry(name)->wireData())->revision.counter, clock + 1);
    EXPECT_NE(device.coordinator->entry(name)->wireData(), before);
    // The chunk is a journal entry of its own, named after the archive and an index. 15 bytes need
    // one chunk, so index 0 exists and index 1 does not.
    const std::shared_ptr<CloudSyncEntry> chunk = device.coordinator->entry(cloudAssetName(file.archive, 0));
    ASSERT_TRUE(chunk);
    EXPECT_TRUE(chunk->pending() && chunk->applied());
    EXPECT_EQ(CloudChunk::decode(chunk->wireData()).value(), (CloudChunk { file.archive, 0 }));
    // Queued with the engine, and saved.
    EXPECT_TRUE(queuedNames(*device.engine()).contains(chunk->name()));
    EXPECT_FALSE(device.coordinator->entry(cloudAssetName(file.archive, 1)));
    // The test saves nothing after preparing, so a context without changes shows that the
    // preparation stored its own result.
    EXPECT_FALSE(device.context->hasChanges());

    // Again: the file is there already, nothing changes.
    const QByteArray preparedWire = device.coordinator->entry(name)->wireData();
    // A second run must not step the clock: a new revision would make an unchanged clip look
    // edited.
    ASSERT_TRUE(prepare(name));
    EXPECT_EQ(device.coordinator->entry(name)->wireData(), preparedWire);
    EXPECT_EQ(device.coordinator->checkpoint().clock(), clock + 1);
}

TEST_F(CloudPortableFiles, WhatCannotOrNeedNotBeArchivedLeavesTheEntryAsItIs)
{
    // A folder over what the clipboard may hold travels as a reference only.
    writeFile(QStringLiteral("Large/a.bin"), QByteArray(6'000'000, 'a'));
    // Together the files have 12,000,000 bytes, over the 10,000,000 allowed below, though neither
    // is over it alone: the folder's total decides.
    writeFile(QStringLiteral("Large/b.bin"), QByteArray(6'000'000, 'b'));
    device.preferences->setMaxCapturedPayloadBytes(10'000'000);
    const std::shared_ptr<ClipItem> large = device.addFileClip(files.filePath(QStringLiteral("Large")));
    // A deleted clip's entry needs no archive.
    const std::shared_ptr<ClipItem> gone = device.addFileClip(writeFile(QStringLiteral("gone.txt"), "bye"));
    // Queued once before the removal, so that there is an entry for the second queue() to turn
    // into a deleted one.
    queue();
    const QString goneName = device.clipRecordName(*gone);
    device.context->remove(*gone);
    queue();
    ASSERT_TRUE(CloudEnvelope::decode(device.coordinator->entry(goneName)->wireData())->deleted);

    for (const QString& name : { device.clipRecordName(*large), goneName }) {
        const QByteArray before = device.coordinator->entry(name)->wireData();
        // Counted as well, because a chunk entry left behind would not show in the clip's own
        // bytes.
        const qsizetype entries = device.coordinator->entries().size();
        LogCapture log;
        // Having nothing to archive is a success, not an error.
        ASSERT_TRUE(prepare(name));
        EXPECT_EQ(device.coordinator->entry(name)->wireData(), before);
        EXPECT_EQ(device.coordinator->entries().size(), entries);
        // One comparison serves both turns: the line is expected for the folder and must be absent
        // for the deleted clip.
        EXPECT_EQ(log.contains(QStringLiteral("travels as a reference only")), name != goneName);
    }
}

TEST_F(CloudPortableFiles, AnEntryChangedWhileItsArchiveIsMadeKeepsTheChange)
{
    CloudDevice threaded(service, QStringLiteral("B"), { .execution = CloudAssetWorker::Execution::ownThread });
    threaded.sync();
    const std::shared_ptr<ClipItem> clip = threaded.addFileClip(writeFile(QStringLiteral("notes.txt"), QByteArray(4'000'000, 'n')));
    ASSERT_TRUE(threaded.coordinator->reconcileLocalStore());
    const QString name = threaded.clipRecordName(*clip);
    QCoro::Task<Expected<void>> preparing = threaded.coordinator->preparePortableFiles(threaded.coordinator->entry(name));
    if (preparing.isReady())
        GTEST_SKIP() << "the archive was made before the preparation could wait for it";
    // Renamed and journaled before waitFor() runs, so the entry already differs when the
    // preparation resumes with its finished archive.
    clip->setCustomTitle(QStringLiteral("renamed meanwhile"));
    ASSERT_TRUE(threaded.coordinator->reconcileLocalStore());
    const QByteArray changed = threaded.coordinator->entry(name)->wireData();
    // The preparation succeeds though its result is dropped: writing back the clip as read before
    // the rename would lose the new title.
    ASSERT_TRUE(QCoro::waitFor(preparing));
    EXPECT_EQ(threaded.coordinator->entry(name)->wireData(), changed);
}
