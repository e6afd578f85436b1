// Two and three machines of one user, each a real store with its own database,
// vault and keychain, syncing through copies of one folder that a simulated
// sync tool carries between them late, out of order and with conflict copies.
#include "model/CloudSyncCheckpoint.h"
#include "model/CloudSyncEntry.h"
#include "model/PayloadKeys.h"
#include "platform/Uuid.h"
#include "store/ClipSyncControls.h"
#include "sync/CloudClip.h"
#include "sync/CloudEnvelope.h"
#include "sync/CloudRecordName.h"
#include "sync/CloudSyncJournal.h"
#include "sync/CloudWireValues.h"
#include "sync/DriveKeys.h"
#include "sync/DriveSnapshot.h"
#include "support/EventLoopWait.h"
#include "support/LogCapture.h"
#include "support/NamedCase.h"
#include "support/SampleDocuments.h"
#include "support/sync/SyncMachines.h"
#include "support/TestScale.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTimer>
#include <gtest/gtest.h>

#include <limits>

namespace vorlen::test {
namespace {

using World = SyncWorld;

// An operation file of another writer, sealed under the user's key.
void placeOperation(const QString& root, const QString& fileName, const DriveOperation& operation, const QByteArray& key = userKey)
{
    DriveKeys keys(key, {});
    QDir().mkpath(root + "/Operations");
    QFile file(root + "/Operations/" + fileName);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(sealDriveRecordFile(keys, encodeSortedJSONValue(operation).value()));
}

DriveOperation clipRecord(const QString& title, qint64 counter, std::optional<QByteArray> body = std::nullopt);

// A state file and an operation file of another writer sealed under `key`,
// as anyone who can write to the folder can put there.
QString plantUnder(const QString& root, const QByteArray& key)
{
    const QString writer = QStringLiteral("6F1C0E52-3C55-4B59-9E55-0D3B1D6A0C11");
    const DriveOperation record = clipRecord("planted", 5);
    [&] { ASSERT_TRUE(writeFileBytes(root + "/State/" + writer + ".json", DriveSnapshot { 3, writer, { record }, 1 }.sealFile(DriveKeys(key, {})).value())); }();
    placeOperation(root, writer + ".0123456789abcdef.json", record, key);
    return writer + ".json";
}

DriveOperation clipRecord(const QString& title, qint64 counter, std::optional<QByteArray> body)
{
    CloudClip clip;
    clip.id = QUuid::createUuid();
    clip.kindRaw = "text";
    clip.previewTitle = title;
    clip.categoryRaw = "history";
    const QByteArray bytes = body.value_or(encodeSortedJSONClip(clip).value());
    return { prefixedSha256Name("clip", uuidString(clip.id)), "clip",
        encodeSortedJSON(CloudEnvelope { 2, { counter, "0B9E4C55-0000-4000-8000-000000000001" }, false, bytes }).value() };
}

struct Scenario {
    const char* name;
    int machines;
    std::function<void(World&)> run;
};

class SyncScenario : public ::testing::TestWithParam<Scenario> { };

TEST_P(SyncScenario, MachinesEndInStep)
{
    World world(GetParam().machines);
    GetParam().run(world);
}

const Scenario scenarios[] = {
    { "AddRenameMoveAcrossThree", 3,
        [](World& w) {
            w[0].copyText("hello");
            w[0].copyBytes("image/png", QByteArray("\x89PNG fake image bytes", 21), "a picture");
            w.converge();
            ASSERT_TRUE(w[2].clip("hello"));
            w[1].rename(w[1].clip("hello"), "greeting");
            const QString folder = w[2].addFolder("Work");
            w[2].moveTo(w[2].clip("a picture"), folder);
            w.converge();
            w.expectInStep();
            EXPECT_EQ(w[0].clip("hello")->displayTitle(), "greeting");
            EXPECT_EQ(w[0].clip("a picture")->categoryRaw(), folder);
            EXPECT_EQ(w[0].preferences->category(folder).value().displayName, "Work");
        } },
    { "DeleteAndItsUndo", 2,
        [](World& w) {
            w[0].copyText("regretted");
            w.converge();
            const QList<ClipItemSnapshot> undo = w[1].remove(w[1].clip("regretted"));
            w.converge();
            EXPECT_FALSE(w[0].clip("regretted"));
            w[1].undoRemove(undo);
            w.converge();
            w.expectInStep();
            ASSERT_TRUE(w[0].clip("regretted"));
            EXPECT_EQ(w[0].payloads().value(w[0].clip("regretted")->id()), QList<QByteArray> { "regretted" });
        } },
    { "ConcurrentOfflineEdits", 3,
        [](World& w) {
            w[0].copyText("shared");
            w.converge();
            // Nobody syncs while each edits the same clip.
            w[0].rename(w[0].clip("shared"), "from a");
            w[1].rename(w[1].clip("shared"), "from b");
            w[2].copyText("only on c");
            w.converge();
            w.expectInStep();
            const QString title = w[0].clip("shared")->displayTitle();
            EXPECT_TRUE(title == "from a" || title == "from b") << title.toStdString();
            EXPECT_TRUE(w[0].clip("only on c"));
        } },
    { "FolderDeletionAndItsTombstone", 2,
        [](World& w) {
            const QString folder = w[0].addFolder("Temporary");
            w[0].copyText("filed");
            w[0].moveTo(w[0].clip("filed"), folder);
            w.converge();
            ASSERT_TRUE(w[1].preferences->category(folder));
            w[1].deleteFolder(folder);
            w.converge();
            w.expectInStep();
            EXPECT_FALSE(w[0].preferences->category(folder));
            EXPECT_FALSE(w[0].clip("filed"));
        } },
    { "SixHundredRemoteEntriesInBatches", 2,
        [](World& w) {
            w[0].insertHistory(600, "entry");
            w[0].sync();
            w.tool.round();
            // The pass runs one clock task at a time; between two, the
            // interface would run and see what is applied so far.
            const auto unapplied = [&] {
                const auto& entries = w[1].coordinator().journal().entries();
                return std::count_if(entries.cbegin(), entries.cend(), [](const auto& e) { return !e->applied(); });
            };
            QList<qsizetype> unappliedSeen;
            w[1].coordinator().requestSync();
            while (w[1].coordinator().isSyncTaskHeld()) {
                bool stepped = false;
                waitUntil([&] {
                    if (!stepped)
                        stepped = !w[1].coordinator().isSyncTaskHeld() || w[1].clock.runOneDueTask();
                    return stepped;
                }, 60000, 1);
                unappliedSeen.append(unapplied());
            }
            // The 600 clips are new to b (and b's few own records may lose to
            // a's): the first batch runs right after the merge, the second
            // after a yield, the third after another.
            ASSERT_EQ(unappliedSeen.size(), 3) << ::testing::PrintToString(unappliedSeen);
            EXPECT_EQ(unappliedSeen.first(), 0);
            EXPECT_GE(unappliedSeen[1], 600 - 2 * 250);
            EXPECT_LT(unappliedSeen[1], 250);
            EXPECT_EQ(unappliedSeen.last(), 0);
            EXPECT_EQ(w[1].store->clips().size(), 600);
            w.converge();
            w.expectInStep();
        } },
    { "ARestartStagesNothing", 2,
        [](World& w) {
            w[0].copyText("stable");
            w.converge();
            const QFileInfo before(w[0].stateFilePath());
            const QHash<QString, QByteArray> wires = w[0].journalWires();
            w[0].open();
            w[0].sync();
            EXPECT_FALSE(w[0].anyPending());
            EXPECT_EQ(w[0].journalWires(), wires);
            EXPECT_EQ(QFileInfo(w[0].stateFilePath()).lastModified(), before.lastModified()) << "an idle pass writes nothing";
            w.expectInStep();
        } },
    { "ADeletedStateFileIsWrittenAgain", 2,
        [](World& w) {
            w[0].copyText("still here");
            w.converge();
            ASSERT_TRUE(QFile::remove(w[0].stateFilePath()));
            w.tool.round();
            w[0].sync();
            EXPECT_TRUE(QFileInfo::exists(w[0].stateFilePath()));
            w.converge();
            w.expectInStep();
            EXPECT_TRUE(QFileInfo::exists(w[1].syncFolder + "/Vorlen/State/" + w[0].deviceID() + ".json"));
        } },
    { "ARecordOfANewerVersionIsKeptByEveryone", 2,
        [](World& w) {
            // A body this version cannot read: a newer program wrote it.
            const DriveOperation newer = clipRecord("newer", 10, QByteArray(R"({"futureField":1})"));
            placeOperation(w[0].syncFolder + "/Vorlen", "newer.json", newer);
            w.converge();
            w.expectInStep();
            for (auto& machine : w.machines) {
                const auto entry = machine->coordinator().journal().entry(newer.name);
                ASSERT_TRUE(entry) << machine->name.toStdString();
                EXPECT_EQ(entry->wireData(), newer.wireData) << "never journaled as deleted";
                EXPECT_TRUE(entry->quarantined());
                EXPECT_EQ(machine->phase().message, ICloudDriveSyncCoordinator::keptFromNewerVersionMessage(1));
            }
        } },
    { "ALocalEditOfARecordOfANewerVersionGoesOutOverIt", 2,
        [](World& w) {
            const QUuid id = w[0].copyText("shared")->id();
            w.converge();
            // A newer version changes the clip in a way this one cannot read,
            // and adds a field of its own.
            const QString name = prefixedSha256Name("clip", uuidString(id));
            const CloudEnvelope current = CloudEnvelope::decode(w[0].coordinator().journal().entry(name)->wireData()).value();
            QByteArray body = current.body;
            body.replace("\"role\":\"plainText\"", "\"role\":\"hologram\"");
            body.replace("{\"categoryRaw\"", "{\"aFieldOfANewerVersion\":7,\"categoryRaw\"");
            ASSERT_NE(body, current.body);
            placeOperation(w[0].syncFolder + "/Vorlen", "newer.json",
                { name, "clip", encodeSortedJSON(CloudEnvelope { 2, { current.revision.counter + 10, "0B9E4C55-0000-4000-8000-000000000001" },
                                    false, body }).value() });
            w.converge();
            ASSERT_TRUE(w[1].coordinator().journal().entry(name)->quarantined());

            w[1].rename(w[1].clipByID(id), "renamed where it cannot be read");
            w.converge();
            for (auto& machine : w.machines) {
                const QByteArray sent = CloudEnvelope::decode(machine->coordinator().journal().entry(name)->wireData()).value().body;
                EXPECT_TRUE(sent.contains("\"customTitle\":\"renamed where it cannot be read\"")) << sent.constData();
                EXPECT_TRUE(sent.contains("\"aFieldOfANewerVersion\":7")) << "what this version cannot read is kept";
                EXPECT_TRUE(sent.contains("hologram"));
                EXPECT_EQ(machine->phase().message, ICloudDriveSyncCoordinator::keptFromNewerVersionMessage(1));
            }
            EXPECT_EQ(w[0].journalWires(), w[1].journalWires());

            // Deleted here, it is deleted everywhere.
            w[1].remove(w[1].clipByID(id));
            w.converge();
            EXPECT_FALSE(w[0].clipByID(id));
            EXPECT_TRUE(CloudEnvelope::decode(w[0].coordinator().journal().entry(name)->wireData()).value().deleted);
            w.expectInStep();
        } },
    { "ARemoteDeletionTakesThePayloadFilesWithIt", 2,
        [](World& w) {
            w[0].copyText("gone soon");
            w.converge();
            const ClipPayloadRef payload = w[1].clip("gone soon")->representations().first().payload;
            ASSERT_TRUE(w[1].vault->exists(payload.fileName));
            w[0].remove(w[0].clip("gone soon"));
            w.converge();
            EXPECT_FALSE(w[1].clip("gone soon"));
            EXPECT_FALSE(w[1].vault->exists(payload.fileName)) << "the sealed payload goes with the clip, as after a deletion here";
            w.expectInStep();
        } },
    // More deletions than an operation file holds go out in the clearing
    // computer's state file, and with them those of clips the other computer
    // made itself. A clip still in flight to the clearing computer was not in
    // its history: it stays, on both.
    { "AClearReachesTheOtherComputerAndSparesAClipStillInFlight", 2,
        [](World& w) {
            w[1].copyText("copied on b");
            for (int item = 0; item < 20; ++item)
                w[0].copyText(QStringLiteral("copied on a %1").arg(item));
            w.converge();
            ASSERT_TRUE(w[0].clip("copied on b"));
            ASSERT_EQ(w[1].store->clips().size(), 21);
            w[1].copyText("in flight from b");
            w[1].sync();
            w[0].store->deletion().clearHistory();
            w[0].settle();
            w[0].sync();
            w.converge();
            w.expectInStep();
            EXPECT_TRUE(w[1].clip("in flight from b"));
            EXPECT_EQ(w[1].store->clips().size(), 1);
        } },
    { "ACounterAtTheLargestIntegerIsRefused", 2,
        [](World& w) {
            LogCapture log;
            placeOperation(w[0].syncFolder + "/Vorlen", "huge.json", clipRecord("huge", std::numeric_limits<qint64>::max()));
            w.converge();
            EXPECT_TRUE(log.contains("huge.json"));
            w[1].copyText("after the huge counter");
            w.converge();
            w.expectInStep();
            EXPECT_FALSE(w[0].clip("huge"));
            EXPECT_LT(w[0].coordinator().journal().checkpoint().clock(), CloudRevision::counterLimit);
        } },
    { "PayloadsBeforeStateAndTheReverse", 2,
        [](World& w) {
            w[0].copyText("payload first");
            w[0].sync();
            w.tool.upload("a");
            w.tool.download("b", { "Payloads/" });
            w[1].sync();
            EXPECT_FALSE(w[1].clip("payload first"));
            w.tool.download("b");
            w[1].sync();
            EXPECT_EQ(w[1].payloads().value(w[1].clip("payload first")->id()), QList<QByteArray> { "payload first" });

            w[0].copyText("record first");
            w[0].sync();
            w.tool.upload("a");
            w.tool.download("b", { "State/", "Operations/" });
            w[1].sync();
            ASSERT_TRUE(w[1].clip("record first")) << "the record arrives before its payload";
            EXPECT_TRUE(w[1].store->syncControls().cloudSync()->isAwaitingContent(w[1].clip("record first")->id()));
            EXPECT_EQ(w[1].phase(), (ICloudSyncPhase { ICloudSyncPhase::Case::syncing, ICloudDriveSyncCoordinator::awaitingContentMessage(1) }))
                << "not ready while a clip lacks its content";
            w.tool.download("b");
            w[1].sync();
            EXPECT_EQ(w[1].payloads().value(w[1].clip("record first")->id()), QList<QByteArray> { "record first" });
            EXPECT_FALSE(w[1].store->syncControls().cloudSync()->isAwaitingContent(w[1].clip("record first")->id()));
            EXPECT_EQ(w[1].phase(), ICloudSyncPhase::synced());
            w.converge();
            w.expectInStep();
        } },
    { "ConflictCopiesBesideTheGoodBlobAndStateFile", 2,
        [](World& w) {
            w[0].copyText("with a twin");
            w[0].sync();
            w.tool.upload("a");
            const QString blob = w.tool.centralFiles("Payloads").first();
            w.tool.addConflictCopy("Payloads/" + blob, QByteArray(blob.size() % 7 + 40, 'x'));
            const QString state = w[0].deviceID() + ".json";
            w.tool.addConflictCopy("State/" + state);
            w.tool.round();
            w[1].sync();
            EXPECT_EQ(w[1].payloads().value(w[1].clip("with a twin")->id()), QList<QByteArray> { "with a twin" });
            // The conflict copy of a state file is no state file of the
            // layout: nothing reads it, and it stands in no one's way.
            EXPECT_EQ(w[1].phase(), ICloudSyncPhase::synced());
        } },
    { "ABlobNotYetMergedIsNeverCollected", 2,
        [](World& w) {
            w[0].copyText("early blob");
            w[0].sync();
            w.tool.upload("a");
            // b sees the blob, days old by its skewed time, before any state
            // file names it, and collects on its first exporting pass.
            w.tool.download("b", { "Payloads/" });
            w[1].open();
            w[1].copyText("makes b export");
            w[1].sync();
            EXPECT_EQ(QDir(w[1].syncFolder + "/Vorlen/Payloads").entryList(QDir::Files).size(), 2);
            w.converge();
            w.expectInStep();
            EXPECT_EQ(w[1].payloads().value(w[1].clip("early blob")->id()), QList<QByteArray> { "early blob" });
        } },
    { "ALoneComputerWithAPlantedOtherKeyFileKeepsExporting", 1,
        [](World& w) {
            SyncMachine& a = w[0];
            a.copyText("before the planted files");
            a.sync();
            const QByteArray strangerKey = randomBytes(32);
            const QString planted = plantUnder(a.syncFolder + "/Vorlen", strangerKey);
            a.copyText("after the planted files");
            a.sync();
            a.clock.advance(ICloudDriveSyncCoordinator::foldDelay);
            a.copyText("folded into the state file");
            a.sync();
            // Its own state file opens: it has written here and is not
            // joining. It names the file it cannot tell from another
            // computer's, and is not ready while that one may not read it.
            const ICloudDriveWorker::UnreadableState plantedFile { planted, true, DriveKeys::keyIDOf(strangerKey) };
            EXPECT_EQ(a.phase(), ICloudSyncPhase::unavailable(ICloudDriveSyncCoordinator::strandedMessage({}, { plantedFile }, DriveKeys::keyIDOf(userKey))));
            EXPECT_FALSE(a.clip("planted"));

            // Everything went out: a computer that joins with the user's key has it.
            w.tool.upload("a");
            SyncMachine& b = w.add("b", 0, userKey);
            EXPECT_TRUE(b.clip("after the planted files"));
            EXPECT_TRUE(b.clip("folded into the state file"));
            w.converge();
            for (SyncMachine* machine : { &a, &b }) {
                EXPECT_EQ(machine->phase(), (ICloudSyncPhase { ICloudSyncPhase::Case::synced,
                                                ICloudDriveSyncCoordinator::otherKeyMessage({ plantedFile }, DriveKeys::keyIDOf(userKey)) }))
                    << machine->name.toStdString();
            }
        } },
    // A computer alone in its folder, with a stranger's file beside its own:
    // its own file removed, damaged, or removed while the program was closed
    // is written again from its store, and it never joins the stranger,
    // never asks for the stranger's key.
    { "ALoneComputerWritesItsOwnStateFileAgainBesideAPlantedFile", 1,
        [](World& w) {
            SyncMachine& a = w[0];
            a.copyText("before the planted file");
            a.sync();
            const QByteArray strangerKey = randomBytes(32);
            const QString planted = plantUnder(a.syncFolder + "/Vorlen", strangerKey);
            const ICloudDriveWorker::UnreadableState plantedFile { planted, true, DriveKeys::keyIDOf(strangerKey) };
            const ICloudSyncPhase stranded
                = ICloudSyncPhase::unavailable(ICloudDriveSyncCoordinator::strandedMessage({}, { plantedFile }, DriveKeys::keyIDOf(userKey)));
            const QString own = a.stateFilePath();
            const std::pair<const char*, std::function<void()>> harms[] = {
                { "removed", [&] { ASSERT_TRUE(QFile::remove(own)); } },
                { "damaged",
                    [&] {
                        QByteArray bytes = readFileBytes(own);
                        ASSERT_FALSE(bytes.isEmpty());
                        bytes[bytes.size() - 1] = char(bytes[bytes.size() - 1] ^ 1);
                        ASSERT_TRUE(writeFileBytes(own, bytes));
                    } },
                { "removed while closed",
                    [&] {
                        a.close();
                        ASSERT_TRUE(QFile::remove(own));
                        a.open();
                    } },
            };
            QStringList copied;
            for (const auto& [harm, apply] : harms) {
                SCOPED_TRACE(harm);
                apply();
                copied.append(QStringLiteral("copied once %1").arg(harm));
                a.copyText(copied.last());
                a.sync();
                EXPECT_TRUE(QFileInfo(own).isFile()) << "written again from its store";
                EXPECT_EQ(a.phase(), stranded) << "the way out takes this computer's key to the others, never the stranger's here";
            }

            // Nothing was held back: a computer that joins with the user's key has it all.
            w.tool.upload("a");
            SyncMachine& b = w.add("b", 0, userKey);
            for (const QString& text : copied)
                EXPECT_TRUE(b.clip(text)) << text.toStdString();
            EXPECT_TRUE(b.clip("before the planted file"));
            EXPECT_FALSE(b.clip("planted"));
        } },
    // The program's own folder removed by hand while every program runs: the
    // tool takes the tree apart on the other computers around what their
    // programs write, and each makes whatever is missing again.
    { "AFolderRemovedUnderRunningProgramsIsMadeAgainEverywhere", 3,
        [](World& w) {
            w[0].copyText("kept on a");
            w[1].copyBytes("image/png", QByteArray("\x89PNG kept on b"), "picture kept on b");
            w.converge();
            ASSERT_TRUE(QDir(w[0].syncFolder + "/Vorlen").removeRecursively());
            w.tool.round();
            ASSERT_FALSE(QFileInfo::exists(w[1].syncFolder + "/Vorlen/State")) << "the tool carried the removal";
            ASSERT_TRUE(QFileInfo::exists(w[1].syncFolder + "/Vorlen"));
            w[1].sync();
            EXPECT_EQ(w[1].phase().kind, ICloudSyncPhase::Case::synced) << ::testing::PrintToString(w[1].phase());
            w[2].copyText("after the removal");
            w.converge();
            w.expectInStep();
            for (auto& machine : w.machines) {
                EXPECT_TRUE(QFileInfo(machine->stateFilePath()).isFile()) << machine->name.toStdString();
                EXPECT_TRUE(machine->clip("after the removal")) << machine->name.toStdString();
                EXPECT_EQ(machine->payloads().value(machine->clip("picture kept on b")->id()),
                    QList<QByteArray> { QByteArray("\x89PNG kept on b") })
                    << machine->name.toStdString();
            }
        } },
    { "AMachineJoinsAfterImportingTheKey", 2,
        [](World& w) {
            w[0].copyText("from the first");
            w.converge();
            // The folder arrives before its first pass: it joins, and writes nothing.
            SyncMachine& late = w.add("c", 0, std::nullopt);
            late.copyText("from the late one");
            w.converge();
            EXPECT_FALSE(QFileInfo::exists(w.tool.centralPath() + "/State/" + late.deviceID() + ".json"));
            QStringList others { w[0].deviceID() + ".json", w[1].deviceID() + ".json" };
            others.sort();
            QList<ICloudDriveWorker::UnreadableState> files;
            for (const QString& name : others)
                files.append({ name, true, DriveKeys::keyIDOf(userKey) });
            EXPECT_EQ(late.phase(), ICloudSyncPhase::unavailable(ICloudDriveSyncCoordinator::foreignKeyMessage(files, DriveKeys::keyIDOf(late.syncKey()))));
            EXPECT_FALSE(w[0].clip("from the late one"));
            late.importSyncKey(userKey);
            w.converge();
            w.expectInStep();
            EXPECT_TRUE(w[0].clip("from the late one"));
            EXPECT_TRUE(late.clip("from the first"));
        } },
};

INSTANTIATE_TEST_SUITE_P(Machines, SyncScenario, ::testing::ValuesIn(scenarios), caseName);

// Random edits on three machines, with the tool carrying random parts of the
// folder at random moments; then quiet rounds. Everything every machine kept
// is everywhere, byte for byte.
TEST(SyncProperty, RandomEditsOnThreeMachinesConverge)
{
    for (const quint32 seed : { 7u, 1234u, 99991u }) {
        SCOPED_TRACE(seed);
        QRandomGenerator random(seed);
        World world(3);
        QSet<QString> written;
        QSet<QString> deleted;
        int counter = 0;
        const int steps = testScale(30, 60);
        for (int step = 0; step < steps; ++step) {
            SyncMachine& machine = world[int(random.bounded(3))];
            const ClipItemList clips = machine.store->clips();
            switch (random.bounded(6)) {
            case 0:
            case 1: {
                const QString text = QString("clip %1 from %2").arg(++counter).arg(machine.name);
                machine.copyText(text);
                written.insert(text);
                break;
            }
            case 2:
                if (!clips.isEmpty())
                    machine.rename(clips.at(random.bounded(int(clips.size()))), QString("title %1").arg(++counter));
                break;
            case 3:
                if (!clips.isEmpty()) {
                    const ClipItemPtr victim = clips.at(random.bounded(int(clips.size())));
                    deleted.insert(victim->previewTitle());
                    machine.remove(victim);
                }
                break;
            case 4:
                machine.sync();
                break;
            case 5: {
                static const QList<SimulatedSyncTool::Filter> parts { {}, { "State/" }, { "Payloads/" } };
                const SimulatedSyncTool::Filter part = parts.at(random.bounded(3));
                if (random.bounded(2))
                    world.tool.upload(machine.name, part);
                else
                    world.tool.download(machine.name, part);
                break;
            }
            }
        }
        world.converge(4);
        world.expectInStep();
        // Nothing the user kept is lost: every clip no machine deleted is
        // there, with the bytes it was copied with.
        for (const QString& text : written - deleted) {
            const ClipItemPtr clip = world[0].clip(text);
            ASSERT_TRUE(clip) << text.toStdString();
            EXPECT_EQ(world[0].payloads().value(clip->id()), QList<QByteArray> { text.toUtf8() }) << text.toStdString();
        }
    }
}

} // namespace
} // namespace vorlen::test
