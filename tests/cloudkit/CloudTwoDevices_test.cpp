// Two computers of one user, each with its own store, vault, keyring,
// coordinator, engine and account, against one stand-in service.

#include "cloudkit/CloudRecordError.h"
#include "cloudkit/CloudRecordLayout.h"
#include "model/ClipItem.h"
#include "model/CloudSyncCheckpoint.h"
#include "model/CloudSyncEntry.h"
#include "model/CloudSyncError.h"
#include "model/DeletedClipFingerprint.h"
#include "platform/Sha256.h"
#include "platform/Uuid.h"
#include "support/NamedCase.h"
#include "support/SampleDocuments.h"
#include "support/cloudkit/CloudDevices.h"
#include "sync/CloudChunk.h"
#include "sync/CloudEnvelope.h"
#include "sync/CloudRecordName.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace vorlen;
using namespace vorlen::test;
using Fault = StandInCloudDatabase::Fault;

namespace {

// Both devices have finished a first pass before a scenario begins, so the account is bound and
// the zone exists. The service is declared first because the devices are built on it, and so it
// also outlives them.
struct TwoDevices {
    TwoDevices()
    {
        a.sync();
        b.sync();
    }

    CloudService service;
    CloudDevice a { service, QStringLiteral("A") };
    CloudDevice b { service, QStringLiteral("B") };
};

// A missing clip gives a text of its own, so that it cannot be mistaken for a clip without a
// title, which gives an empty string.
QString clipTitle(const CloudDevice& device, const QUuid& id)
{
    const std::shared_ptr<ClipItem> clip = device.clip(id);
    return clip ? clip->customTitle().value_or(QString()) : QStringLiteral("<missing>");
}

// The last phase alone would not do: entries could still be waiting to go out, so the pending
// count must be zero too. The device's name is printed because scenarios call this for both.
void expectSynced(const CloudDevice& device)
{
    ASSERT_FALSE(device.phases.isEmpty()) << device.name.toStdString();
    EXPECT_EQ(device.phases.last(), ICloudSyncPhase::synced()) << device.name.toStdString() << ": "
                                                               << device.phases.last().message.toStdString();
    EXPECT_EQ(device.coordinator->pendingEntryCount(), 0) << device.name.toStdString();
}

QString filesFolder(const CloudDevice& device)
{
    return CloudAssetWorker::syncFolder(*device.vault) + QStringLiteral("/Files");
}

// ---------------------------------------------------------------------------
// The scenarios

void largePayloadOutOfOrder(TwoDevices& d)
{
    // Enough bytes for three chunks, with indices 0 to 2. The checks at the end find an entry for
    // index 2 and none for index 3.
    const QByteArray bytes = patternedBytes(20'000'000);
    const ClipPayloadRef payload = d.a.vault->storePayload(bytes, QStringLiteral("bin")).value();
    const std::shared_ptr<ClipItem> clip = d.a.addClipNaming(payload);
    // A sends the chunks last to first; B reads one record at a time.
    d.a.database->setOperationObserver([&](Fault operation) {
        if (operation != Fault::sendChanges)
            return;
        // Changes go out in queue order, so the queue is emptied and filled again in reverse just
        // before the send. That puts the clip's record ahead of its chunks, and chunk 2 ahead of 1
        // and 0.
        CloudSyncEngineState& state = d.a.coordinator->engine()->state();
        QList<CloudPendingRecordZoneChange> changes = state.pendingRecordZoneChanges();
        state.removePendingRecordZoneChanges(changes);
        std::reverse(changes.begin(), changes.end());
        state.addPendingRecordZoneChanges(changes);
    });
    d.a.sync();
    expectSynced(d.a);
    EXPECT_TRUE(d.a.stagedFiles().isEmpty());

    struct Seen {
        int chunks = 0;
        bool payload = false;
    };
    QList<Seen> seen;
    // Counts the chunk files in B's vault at the moment of the call, so each report of a change
    // can be matched with what had arrived by then.
    const auto chunksHere = [&] {
        int count = 0;
        for (qint64 index = 0; index < 3; ++index)
            count += d.b.vault->exists(cloudAssetName(payload, index) + QStringLiteral(".chunk")) ? 1 : 0;
        return count;
    };
    // The arrival of a chunk is reported under the id of the clip it belongs to, so every report
    // must name this clip.
    d.b.coordinator->setOnChange([&](const QSet<QUuid>& ids) {
        EXPECT_TRUE(ids.contains(clip->id()));
        seen.append({ chunksHere(), d.b.vault->exists(payload.fileName) });
    });
    // One record per page gives a report after each record. With larger pages several arrivals
    // could fall into one report and the order would not show.
    d.b.database->setFetchPageSize(1);
    d.b.sync();
    expectSynced(d.b);
    // The clip first, then chunks 2, 1 and 0: the payload is written with the last.
    ASSERT_EQ(seen.size(), 4);
    // The expected steps are 0 chunks, 1, 2, then 3 together with the payload. A payload that
    // showed up at step 1 or 2 would have been written from incomplete data.
    for (qsizetype i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].chunks, int(i)) << i;
        EXPECT_EQ(seen[i].payload, i == 3) << i;
    }
    const std::shared_ptr<ClipItem> copy = d.b.clip(clip->id());
    ASSERT_TRUE(copy);
    EXPECT_EQ(d.b.payloadOf(*copy), bytes);
    EXPECT_TRUE(d.b.coordinator->entry(cloudAssetName(payload, 2)));
    EXPECT_FALSE(d.b.coordinator->entry(cloudAssetName(payload, 3)));
    // Nothing B received goes back out.
    d.b.sync();
    EXPECT_EQ(d.b.coordinator->pendingEntryCount(), 0);
}

void equalCounterRenames(TwoDevices& d)
{
    const std::shared_ptr<ClipItem> clip = d.a.addClip(QStringLiteral("shared"));
    d.a.sync();
    d.b.sync();
    // Both computers stamp their rename with the same counter.
    const qint64 clock = std::max(d.a.coordinator->checkpoint().clock(), d.b.coordinator->checkpoint().clock());
    // The larger of the two clocks is used, so both renames are newer than anything either device
    // has stamped. With clocks 4 and 6, both are set to 6 and both renames get 7.
    d.a.coordinator->checkpoint().setClock(clock);
    d.b.coordinator->checkpoint().setClock(clock);
    clip->setCustomTitle(QStringLiteral("named on A"));
    d.b.clip(clip->id())->setCustomTitle(QStringLiteral("named on B"));
    // A sends its rename, B meets it and settles the tie, and A's second pass brings back the
    // result. Without that last pass A would keep its own title whenever B wins.
    d.a.sync();
    d.b.sync();
    d.a.sync();
    // With equal counters the greater device ID wins. Either device may have it, so the winner is
    // worked out here and not written down.
    const bool aWins = d.b.coordinator->checkpoint().deviceID() < d.a.coordinator->checkpoint().deviceID();
    const QString winner = aWins ? QStringLiteral("named on A") : QStringLiteral("named on B");
    EXPECT_EQ(clipTitle(d.a, clip->id()), winner);
    EXPECT_EQ(clipTitle(d.b, clip->id()), winner);
    const QString name = d.a.clipRecordName(*clip);
    EXPECT_EQ(d.a.coordinator->entry(name)->wireData(), d.b.coordinator->entry(name)->wireData());
    // Still one above the common clock: settling the tie stamps no new revision. A fresh stamp for
    // the winner would give clock + 2 and could set the devices answering each other.
    EXPECT_EQ(CloudEnvelope::decode(d.a.coordinator->entry(name)->wireData())->revision.counter, clock + 1);
    expectSynced(d.a);
    expectSynced(d.b);
}

void deletionReachesB(TwoDevices& d)
{
    const std::shared_ptr<ClipItem> clip = d.a.addClip(QStringLiteral("to be deleted"));
    d.a.sync();
    d.b.sync();
    ASSERT_TRUE(d.b.clip(clip->id()));
    // Taken before the deletion, because afterwards B has no clip left to ask which files belonged
    // to it.
    const ClipPayloadRef payload = d.b.clip(clip->id())->representations().first().payload;
    const QString chunkFile = cloudAssetName(payload, 0) + QStringLiteral(".chunk");
    ASSERT_TRUE(d.b.vault->exists(payload.fileName));
    ASSERT_TRUE(d.b.vault->exists(chunkFile));

    d.a.deleteClip(*clip);
    d.a.sync();
    d.b.sync();
    EXPECT_FALSE(d.b.clip(clip->id()));
    EXPECT_FALSE(d.b.vault->exists(payload.fileName));
    EXPECT_FALSE(d.b.vault->exists(chunkFile));
    // B also keeps a record of the deletion under the clip's fingerprint, which for these text
    // clips is the text itself.
    const QList<std::shared_ptr<DeletedClipFingerprint>> tombstones = d.b.context->fetch<DeletedClipFingerprint>().value();
    ASSERT_EQ(tombstones.size(), 1);
    EXPECT_EQ(tombstones.first()->fingerprintValue(), "to be deleted");
    expectSynced(d.a);
    expectSynced(d.b);
}

void accountSwitchOnB(TwoDevices& d)
{
    d.b.database->switchAccount(QStringLiteral("_bob"));
    d.b.sync();
    const ICloudSyncPhase paused = ICloudSyncPhase::failed(CloudSyncError::accountChanged().description());
    EXPECT_EQ(d.b.phases.last(), paused);
    EXPECT_TRUE(d.b.phases.last().message.contains(QStringLiteral("cloud account")));
    // Suspended but still bound to the first account. The binding is what lets a later pass
    // recognise that the right user is back.
    EXPECT_TRUE(d.b.coordinator->checkpoint().suspended());
    EXPECT_EQ(d.b.coordinator->checkpoint().accountName(), CloudService::defaultUser());

    // Passes on the other account change nothing and take nothing in.
    const std::shared_ptr<ClipItem> clip = d.a.addClip(QStringLiteral("while B was away"));
    d.a.sync();
    d.b.sync();
    EXPECT_EQ(d.b.phases.last(), paused);
    EXPECT_FALSE(d.b.clip(clip->id()));

    d.b.database->switchAccount(CloudService::defaultUser());
    // An ordinary pass on the bound account is enough to resume. It lifts the suspension and also
    // brings the clip that was added in the meantime.
    d.b.sync();
    EXPECT_FALSE(d.b.coordinator->checkpoint().suspended());
    EXPECT_TRUE(d.b.clip(clip->id()));
    expectSynced(d.b);
}

void deletedZone(TwoDevices& d)
{
    const std::shared_ptr<ClipItem> clip = d.a.addClip(QStringLiteral("kept here"));
    d.a.sync();
    d.b.sync();
    // A zone reported as deleted stops B until something else resumes it. That differs from
    // droppedZone, where the zone is simply gone and the next send makes it again.
    d.service.server.deleteZone(CloudService::defaultUser(), CloudSyncCoordinator::zoneID());
    d.b.sync();
    EXPECT_EQ(d.b.phases.last(), ICloudSyncPhase::failed(CloudSyncError::invalidRecord().description()));
    EXPECT_TRUE(d.b.coordinator->checkpoint().suspended());
    // Nothing local is lost, and nothing is sent again on its own.
    EXPECT_TRUE(d.b.clip(clip->id()));
    EXPECT_FALSE(d.service.server.hasZone(CloudService::defaultUser(), CloudSyncCoordinator::zoneID()));
}

void staleChangeTag(TwoDevices& d)
{
    const std::shared_ptr<ClipItem> clip = d.a.addClip(QStringLiteral("tagged"));
    d.a.sync();
    d.b.sync();
    const CloudRecordID recordID = CloudSyncCoordinator::recordID(d.a.clipRecordName(*clip));
    // Another client saves the record just before B sends its rename.
    bool forged = false;
    // The stored record is saved back with the same content, so only its change tag moves on and
    // B's tag is out of date. The flag limits this to one send: B's retry is a send as well, and
    // would otherwise meet a new conflict each time.
    d.b.database->setOperationObserver([&](Fault operation) {
        if (operation != Fault::sendChanges || forged)
            return;
        forged = true;
        EXPECT_TRUE(d.service.server.forgeRecord(CloudService::defaultUser(), d.service.server.storedRecord(CloudService::defaultUser(), recordID).value()));
    });
    d.b.clip(clip->id())->setCustomTitle(QStringLiteral("renamed on B"));
    d.b.sync();
    EXPECT_TRUE(forged);
    expectSynced(d.b);
    // The record on the service must hold exactly the wire data B has in its journal, which shows
    // that the retry replaced the other client's save.
    EXPECT_EQ(CloudRecordLayout::data(d.service.server.storedRecord(CloudService::defaultUser(), recordID).value(), serviceKeys()),
        d.b.coordinator->entry(recordID.recordName)->wireData());
    d.a.sync();
    EXPECT_EQ(clipTitle(d.a, clip->id()), "renamed on B");
}

void purgedRecord(TwoDevices& d)
{
    const std::shared_ptr<ClipItem> clip = d.a.addClip(QStringLiteral("purged"));
    d.a.sync();
    const CloudRecordID recordID = CloudSyncCoordinator::recordID(d.a.clipRecordName(*clip));
    // The service forgets the record while A still has an entry for it from the earlier save. The
    // rename is then sent as a change to something that no longer exists, and A has to save it
    // anew within the same pass.
    ASSERT_TRUE(d.service.server.purgeRecord(CloudService::defaultUser(), recordID));
    clip->setCustomTitle(QStringLiteral("after the purge"));
    d.a.sync();
    expectSynced(d.a);
    ASSERT_TRUE(d.service.server.storedRecord(CloudService::defaultUser(), recordID));
    d.b.sync();
    EXPECT_EQ(clipTitle(d.b, clip->id()), "after the purge");
}

void droppedZone(TwoDevices& d)
{
    d.a.addClip(QStringLiteral("before the drop"));
    d.a.sync();
    d.b.sync();
    d.service.server.dropZone(CloudService::defaultUser(), CloudSyncCoordinator::zoneID());
    // Gives A something to send, and so a reason to run into the missing zone.
    const std::shared_ptr<ClipItem> later = d.a.addClip(QStringLiteral("after the drop"));
    d.a.sync();
    expectSynced(d.a);
    EXPECT_TRUE(d.service.server.hasZone(CloudService::defaultUser(), CloudSyncCoordinator::zoneID()));
    d.b.sync();
    expectSynced(d.b);
    // Only the later clip proves the recovery, as B already had the earlier one before the zone
    // went.
    EXPECT_EQ(d.b.payloadOf(*d.b.clip(later->id())), "after the drop");
}

void restartReadsOn(TwoDevices& d)
{
    for (int i = 0; i < 3; ++i)
        d.a.addClip(QStringLiteral("early %1").arg(i));
    d.a.sync();
    d.b.sync();
    d.b.close();
    d.b.open();
    const std::shared_ptr<ClipItem> later = d.a.addClip(QStringLiteral("later"));
    d.a.sync();
    d.b.sync();
    expectSynced(d.b);
    EXPECT_TRUE(d.b.clip(later->id()));
    // Three early clips and the later one.
    EXPECT_EQ(d.b.clips().size(), 4);
    // The clip's record and its chunk's, nothing read before.
    ASSERT_TRUE(d.b.engine());
    // Reading from the beginning would have fetched 8 records, two for each of the 4 clips.
    EXPECT_EQ(d.b.engine()->recordsFetched(), 2);
}

void unreadableSavedState(TwoDevices& d)
{
    d.a.addClip(QStringLiteral("one"));
    d.a.addClip(QStringLiteral("two"));
    d.a.sync();
    d.b.sync();
    const qint64 clock = d.b.coordinator->checkpoint().clock();
    // Well-formed JSON that is not an engine state, so it is the decoding of the state that fails
    // and not the parsing.
    d.b.coordinator->checkpoint().setEngineState(QByteArray("{\"not\":\"a state\"}"));
    d.b.close();
    d.b.open();
    // Cleared so that the check below cannot be met by a phase from before the restart.
    d.b.phases.clear();
    d.b.sync();
    expectSynced(d.b);
    EXPECT_FALSE(d.b.coordinator->failed());
    // Everything read again, and nothing of it changed or sent.
    EXPECT_EQ(d.b.engine()->recordsFetched(), 4);
    EXPECT_EQ(d.b.clips().size(), 2);
    // Records that come in a second time match what B holds, so none of them may be stamped again.
    // A moved clock would mean B took them for changes of its own.
    EXPECT_EQ(d.b.coordinator->checkpoint().clock(), clock);
}

void portableFiles(TwoDevices& d)
{
    QTemporaryDir files;
    writeTestFile(files.filePath(QStringLiteral("Desk/notes.txt")), "my notes");
    writeTestFile(files.filePath(QStringLiteral("Desk/Linked/inner.txt")), "inner");
    // The link is what makes this folder impossible to archive. Its target does not matter.
    ASSERT_EQ(::symlink("/etc/hostname", QFile::encodeName(files.filePath(QStringLiteral("Desk/Linked/link"))).constData()), 0);
    writeTestFile(files.filePath(QStringLiteral("Desk/Large/a.bin")), QByteArray(6'000'000, 'a'));
    writeTestFile(files.filePath(QStringLiteral("Desk/Large/b.bin")), QByteArray(6'000'000, 'b'));
    // Each file of the large folder is below this limit, but together they come to 12,000,000
    // bytes, so the folder as a whole is over it.
    d.a.preferences->setMaxCapturedPayloadBytes(10'000'000);
    const std::shared_ptr<ClipItem> file = d.a.addFileClip(files.filePath(QStringLiteral("Desk/notes.txt")));
    const std::shared_ptr<ClipItem> linked = d.a.addFileClip(files.filePath(QStringLiteral("Desk/Linked")));
    const std::shared_ptr<ClipItem> large = d.a.addFileClip(files.filePath(QStringLiteral("Desk/Large")));
    d.a.sync();
    // A folder with a link cannot be archived: its clip is held back and that is reported.
    EXPECT_EQ(d.a.phases.last(), ICloudSyncPhase::failed(CloudSyncError::invalidRecord().description()));
    // Only the folder with the link stays pending. One clip that cannot be sent does not hold up
    // the others, and being over the size limit is no error, so the large folder's clip goes out.
    EXPECT_TRUE(d.a.coordinator->entry(d.a.clipRecordName(*linked))->pending());
    EXPECT_FALSE(d.a.coordinator->entry(d.a.clipRecordName(*file))->pending());
    EXPECT_FALSE(d.a.coordinator->entry(d.a.clipRecordName(*large))->pending());
    EXPECT_TRUE(d.a.stagedFiles().isEmpty());

    // B is a computer where the files are not.
    ASSERT_TRUE(QDir().rename(files.filePath(QStringLiteral("Desk")), files.filePath(QStringLiteral("Away"))));
    // Both devices share one file system, so renaming the folder on disk is what makes the files
    // missing for B.
    d.b.sync();
    expectSynced(d.b);
    EXPECT_FALSE(d.b.clip(linked->id()));
    // The payload of a file clip is an encoded file URL. B's copy has been rewritten to point at
    // the restored file in its own folder, no longer at the path on A.
    const QByteArray restoredURL = d.b.payloadOf(*d.b.clip(file->id()));
    const QString restored = QUrl::fromEncoded(restoredURL).toLocalFile();
    EXPECT_TRUE(restored.startsWith(filesFolder(d.b))) << restored.toStdString();
    EXPECT_EQ(test::readFileBytes(restored), "my notes");
    // The large folder travelled as a reference only.
    EXPECT_EQ(d.b.payloadOf(*d.b.clip(large->id())), QUrl::fromLocalFile(files.filePath(QStringLiteral("Desk/Large"))).toEncoded());
    // One folder for the one restored file. The large folder must leave no empty place behind.
    EXPECT_EQ(QDir(filesFolder(d.b)).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 1);

    // On A, where they are, nothing is restored.
    ASSERT_TRUE(QDir().rename(files.filePath(QStringLiteral("Away")), files.filePath(QStringLiteral("Desk"))));
    d.a.sync();
    // The folder is made only when something is restored, so its absence shows that A never tried.
    EXPECT_FALSE(QFileInfo::exists(filesFolder(d.a)));
    EXPECT_EQ(d.a.payloadOf(*file), QUrl::fromLocalFile(files.filePath(QStringLiteral("Desk/notes.txt"))).toEncoded());
}

void noStagedChunkLeft(TwoDevices& d)
{
    // A send the server refuses: the chunk's staged file goes all the same.
    const std::shared_ptr<ClipItem> clip = d.a.addClip(QStringLiteral("refused"));
    // The same name serves as the chunk's record name on the service and as its key in the
    // journal, so it can be used both to provoke the failure and to look up the entry.
    const QString chunk = cloudAssetName(clip->representations().first().payload, 0);
    const Error refusal = CloudRecordError::make(CloudRecordError::Code::networkFailure);
    d.service.server.failRecordSaves(chunk, refusal);
    d.a.sync();
    EXPECT_EQ(d.a.phases.last(), ICloudSyncPhase::failed(refusal.description()));
    // Still pending, so a later pass sends it again. Only the staged copy was given up, and that
    // can be made anew from the vault.
    EXPECT_TRUE(d.a.coordinator->entry(chunk)->pending());
    EXPECT_TRUE(d.a.stagedFiles().isEmpty());
    d.service.server.clearRecordFailures();

    // Sync switched off as the send begins: nothing is staged or lost.
    d.a.database->setOperationObserver([&](Fault operation) {
        // The switch goes off once the pass is already under way, so a check made only at its
        // beginning would miss it.
        if (operation == Fault::sendChanges)
            d.a.preferences->setICloudSyncEnabled(false);
    });
    d.a.addClip(QStringLiteral("switched off"));
    d.a.sync();
    EXPECT_TRUE(d.a.stagedFiles().isEmpty());
    // At least three are waiting: the chunk refused earlier, and the new clip with its own chunk.
    EXPECT_GT(d.a.coordinator->pendingEntryCount(), 2);
    // The observer has to go before sync is switched on again, or the next send would switch it
    // straight off.
    d.a.database->setOperationObserver(nullptr);
    d.a.preferences->setICloudSyncEnabled(true);
    d.a.sync();
    expectSynced(d.a);
    d.b.sync();
    EXPECT_EQ(d.b.clips().size(), 2);
}

// A scenario is a plain function so that all of them can share one test body. It runs only if it
// is listed in the instantiation below, where its name must be unique.
struct Scenario {
    const char* name;
    void (*run)(TwoDevices&);
};

class CloudTwoDevices : public ::testing::TestWithParam<Scenario> { };

} // namespace

// Each scenario gets a new service and two new devices, so faults, observers and renamed accounts
// cannot leak into the next.
TEST_P(CloudTwoDevices, Converge)
{
    TwoDevices devices;
    GetParam().run(devices);
}

INSTANTIATE_TEST_SUITE_P(Scenarios, CloudTwoDevices,
    ::testing::Values(Scenario { "aLargePayloadInThreeChunksOutOfOrder", largePayloadOutOfOrder },
        Scenario { "equalCounterRenamesByWriterOrder", equalCounterRenames }, Scenario { "aDeletionTakesItsFiles", deletionReachesB },
        Scenario { "anAccountSwitchPausesUntilSignedBackIn", accountSwitchOnB }, Scenario { "aDeletedZoneSuspends", deletedZone },
        Scenario { "aStaleChangeTagRecovers", staleChangeTag }, Scenario { "aPurgedRecordRecovers", purgedRecord },
        Scenario { "aDroppedZoneRecovers", droppedZone }, Scenario { "aRestartReadsOnlyLaterChanges", restartReadsOn },
        Scenario { "anUnreadableSavedStateStartsAfresh", unreadableSavedState }, Scenario { "portableFilesRestoredWhereMissing", portableFiles },
        Scenario { "noStagedChunkAfterAFailedSendOrSyncOff", noStagedChunkLeft }),
    caseName);

// What the service holds, as the service itself reads it: every record of
// the zone with its fields opened under the service's own key, and the files
// of its assets.
QList<CloudRecord> serviceView(StandInCloudServer& server, const QString& assetFolder)
{
    // No token means reading from the beginning, and the limit of 1000 is far above what these
    // tests store, so one call returns everything. Asset files are written to the given folder,
    // which must outlive the records that point into it.
    const Expected<StandInCloudServer::ZoneChanges> changes
        = server.fetchZoneChanges(CloudService::defaultUser(), CloudSyncCoordinator::zoneID(), std::nullopt, 1000, assetFolder);
    // EXPECT and not ASSERT, because an ASSERT returns without a value and cannot be used in a
    // function that gives one back.
    EXPECT_TRUE(changes.has_value());
    return changes ? changes->modifications : QList<CloudRecord> {};
}

TEST(CloudTwoDevicesPrivacy, TheServiceHoldsNothingItCouldReadOrCheckAGuessAgainst)
{
    TwoDevices d;
    const QString text = QStringLiteral("Winter2024!x is the code");
    const std::shared_ptr<ClipItem> clip = d.a.addClip(text);
    clip->setCustomTitle(QStringLiteral("A private title"));
    const ClipPayloadRef payload = clip->representations().first().payload;
    d.a.sync();
    d.b.sync();
    ASSERT_TRUE(d.b.clip(clip->id()));
    // Deleted again: a deletion record of its fingerprint follows.
    const QUuid id = clip->id();
    d.a.deleteClip(*clip);
    d.a.sync();
    d.b.sync();
    EXPECT_FALSE(d.b.clip(id));

    QTemporaryDir assets;
    const QList<CloudRecord> records = serviceView(d.service.server, assets.path());
    ASSERT_GE(records.size(), 3);
    // What a guess at the clip would be checked with: its text, its id and
    // its fingerprint (the text, for these clips), their bare hashes.
    const QList<QByteArray> guesses { text.toUtf8(), "A private title", uuidString(id).toUtf8(), payload.fileName.toUtf8(),
        sha256Hex(text.toUtf8()).toUtf8(), sha256Hex(uuidString(id).toUtf8()).toUtf8(), sha256Hex(payload.fileName.toUtf8()).toUtf8() };
    // Words of the plain wire form, which no sealed value holds.
    const QList<QByteArray> wireWords { "previewTitle", "fingerprintValue", "revision" };
    // Counts the records that carry a file, so that the content checks in the loop cannot pass
    // merely by never having run.
    int chunks = 0;
    for (const CloudRecord& record : records) {
        const QString& name = record.recordID().recordName;
        SCOPED_TRACE(name.toStdString());
        for (const QByteArray& guess : guesses)
            EXPECT_FALSE(name.toUtf8().contains(guess)) << guess.constData();
        // A name made from a bare hash of the id or text could be worked out by anyone who guesses
        // the input. The names in use must therefore differ from that form, even though they too
        // do not show the text.
        for (const QString& kind : { CloudRecordKind::clip(), CloudRecordKind::fingerprintDeletion() })
            EXPECT_NE(name, prefixedSha256Name(kind, kind == CloudRecordKind::clip() ? uuidString(id) : text));
        for (const CloudEncryptedValue& value : record.encryptedValues()) {
            // ASSERT, because std::get below throws if the value is of another type.
            ASSERT_TRUE(std::holds_alternative<QByteArray>(value));
            // The guesses look for this clip's own data, the wire words for any envelope stored
            // unsealed, even one holding other data.
            for (const QByteArray& guess : guesses + wireWords)
                EXPECT_FALSE(std::get<QByteArray>(value).contains(guess)) << guess.constData();
        }
        if (const std::optional<QString> file = CloudRecordLayout::contentFile(record)) {
            ++chunks;
            const QByteArray content = test::readFileBytes(*file);
            EXPECT_FALSE(content.contains(text.toUtf8()));
            // Opening the file gives the text back. Without this, the check above would also pass
            // for an empty or unrelated file.
            EXPECT_EQ(serviceKeys().open(content).value_or(QByteArray()), text.toUtf8());
        }
        // The kind alone is in the clear.
        EXPECT_EQ(record.values().keys().contains(QStringLiteral("kind")), true);
    }
    // The chunk's record is still on the service after the clip was deleted, and there is exactly
    // one, as the text fits into a single chunk.
    EXPECT_EQ(chunks, 1);
}

// A computer that was never given the key finds records it cannot open: an
// error, and nothing of them in its store.
TEST(CloudTwoDevicesPrivacy, AComputerWithoutTheKeyAppliesNothing)
{
    CloudService service;
    CloudDevice a(service, QStringLiteral("A"));
    // Same service and same account, so A's records do reach this device. Only the key differs,
    // which leaves the failure to open them as the one reason for the result.
    CloudDevice stranger(service, QStringLiteral("C"), CloudDevice::Options { .syncKey = QByteArray(32, 'c') });
    const std::shared_ptr<ClipItem> clip = a.addClip(QStringLiteral("for my own computers"));
    a.sync();
    stranger.sync();
    EXPECT_FALSE(stranger.clip(clip->id()));
    ASSERT_FALSE(stranger.phases.isEmpty());
    // Records that cannot be opened are reported as a failure. Ending as synced would hide from
    // the user that clips are missing here.
    EXPECT_EQ(stranger.phases.last(), ICloudSyncPhase::failed(CloudSyncError::invalidRecord().description()));
}
