// The coordinator's lifecycle, phases and timing rules, over real stores and a
// real shared folder, with each machine's clock driven by hand.
#include "model/CloudSyncCheckpoint.h"
#include "model/CloudSyncEntry.h"
#include "platform/persistence/ModelContext.h"
#include "platform/Uuid.h"
#include "sync/CloudClip.h"
#include "sync/CloudEnvelope.h"
#include "sync/CloudRecordName.h"
#include "sync/CloudSyncJournal.h"
#include "sync/CloudWireValues.h"
#include "sync/DriveKeys.h"
#include "support/EventLoopWait.h"
#include "support/LogCapture.h"
#include "support/NamedCase.h"
#include "support/sync/SyncMachines.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSemaphore>
#include <QTemporaryDir>
#include <atomic>
#include <gtest/gtest.h>

namespace vorlen::test {
namespace {

using Case = ICloudSyncPhase::Case;

// Fixture for the tests below. Machines made by machine() share one temporary folder and one key,
// so each reads the other's files with no tool between them. The folder is a fixture member and
// the machines are locals of a test body, so the machines go first.
class SyncCoordinatorTest : public ::testing::Test {
protected:
    QTemporaryDir shared;
    QByteArray userKey = QByteArray(32, '\x42');

    // Opens the machine before handing it out, so its launch pass has already run and counts start
    // from 1, not 0. A folder passed in is used as given and not created, which is how a test gets
    // a machine whose folder is missing.
    std::unique_ptr<SyncMachine> machine(const QString& name, std::optional<QString> folder = std::nullopt)
    {
        auto made = std::make_unique<SyncMachine>(name, folder.value_or(shared.path()), userKey);
        made->open();
        return made;
    }
};

TEST_F(SyncCoordinatorTest, StartRunsOnePassAndReportsSynced)
{
    auto a = machine("a");
    EXPECT_EQ(a->coordinator().passesRun(), 1);
    EXPECT_EQ(a->phase(), ICloudSyncPhase::synced());
    EXPECT_TRUE(QFileInfo::exists(a->stateFilePath())) << "the first pass writes the machine's state file";
    EXPECT_FALSE(a->coordinator().journal().checkpoint().suspended());
    EXPECT_TRUE(a->coordinator().isMonitoring());
}

// With sync off nothing is journaled, at launch or on a save; switching it on
// journals every record once, deletions made meanwhile included, and the
// other machine gets exactly what this one holds.
TEST_F(SyncCoordinatorTest, WhatChangedWhileSyncWasOffGoesOutOnceItIsOn)
{
    auto a = machine("a");
    a->copyText(QStringLiteral("kept"));
    const ClipItemPtr doomed = a->copyText(QStringLiteral("deleted while off"));
    a->sync();
    auto b = machine("b");
    b->sync();
    // The common starting point: without it, a difference at the end could come from the first
    // exchange and not from the changes made with sync off.
    ASSERT_EQ(b->contents(), a->contents());

    a->store->setICloudSyncEnabled(false);
    a->settle();
    // The wire bytes by record name. Comparing the whole map catches a new entry as well as an
    // existing one written again.
    const QHash<QString, QByteArray> journaled = a->journalWires();
    a->copyText(QStringLiteral("copied while off"));
    a->remove(doomed);
    a->rename(a->clip(QStringLiteral("kept")), QStringLiteral("renamed while off"));
    EXPECT_EQ(a->journalWires(), journaled) << "a save with sync off journaled something";
    a->close();
    a->open();
    EXPECT_EQ(a->journalWires(), journaled) << "a launch with sync off journaled something";

    a->store->setICloudSyncEnabled(true);
    a->settle();
    a->sync();
    b->sync();
    EXPECT_EQ(b->contents(), a->contents());
    // "kept" under its new title and "copied while off". Equality alone would also hold if the
    // deletion had been lost on both machines, which would leave three.
    EXPECT_EQ(a->contents().size(), 2);
}

// After a launch over a journal in step, an edit, a deletion and a move to a
// folder each stamp one revision and go out in the next pass; a pass with
// nothing new writes nothing.
TEST_F(SyncCoordinatorTest, AnEditADeletionAndAMoveEachGoOutOnce)
{
    auto a = machine("a");
    for (const char* text : { "to edit", "to delete", "to move", "untouched" })
        a->copyText(QString::fromUtf8(text));
    const QString folder = a->addFolder(QStringLiteral("Work"));
    a->sync();
    auto b = machine("b");
    b->sync();
    a->close();
    a->open();
    // The launch pass has to end before the counters and the clock are read below, or its own work
    // would be mixed up with that of the three changes.
    a->settle();

    // Record name to revision counter, decoded from the journaled wire data, so it shows what
    // would actually travel.
    const auto revisions = [&] {
        QHash<QString, qint64> counters;
        for (const auto& entry : a->coordinator().journal().entries())
            counters.insert(entry->name(), CloudEnvelope::decode(entry->wireData()).value().revision.counter);
        return counters;
    };
    const auto isDeletion = [&](const QString& name) {
        return CloudEnvelope::decode(a->coordinator().journal().entry(name)->wireData()).value().deleted;
    };
    const QHash<QString, qint64> before = revisions();
    const qint64 clock = a->coordinator().journal().checkpoint().clock();
    a->rename(a->clip(QStringLiteral("to edit")), QStringLiteral("edited"));
    a->remove(a->clip(QStringLiteral("to delete")));
    a->moveTo(a->clip(QStringLiteral("to move")), folder);
    a->sync();

    // The edited, deleted and moved clips, and the deleted clip's new
    // tombstone. Every revision the clock issued is on one of them: a record
    // stamped twice would leave a counter no entry holds. Only a new entry
    // and a deletion start from their date instead of the clock.
    const QHash<QString, qint64> after = revisions();
    // Keyed by counter, so the loop below walks the revisions in the order of their numbers. The
    // value is true where the counter may jump ahead to a date: the record is new, or it is a
    // deletion.
    QMap<qint64, bool> stamped;
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        if (it.value() != before.value(it.key()))
            stamped.insert(it.value(), !before.contains(it.key()) || isDeletion(it.key()));
    }
    // Two records with the same counter would fall together under one key, so a size of four also
    // shows that the four revisions are distinct.
    EXPECT_EQ(stamped.size(), 4);
    // Follows the counters up from the clock's old value. With the clock at 10, an edit must hold
    // 11; had it been stamped twice it would hold 12, and 12 is not 10 + 1. A jump is accepted for
    // a dated start, and counting goes on from there.
    qint64 issued = clock;
    for (auto it = stamped.cbegin(); it != stamped.cend(); ++it) {
        if (!it.value())
            EXPECT_EQ(it.key(), issued + 1);
        issued = it.key();
    }
    // Closes the gap at the top end: a revision issued after the highest one held by an entry
    // would leave the clock ahead of it.
    EXPECT_EQ(a->coordinator().journal().checkpoint().clock(), issued);
    EXPECT_FALSE(a->anyPending());
    b->sync();
    EXPECT_EQ(b->contents(), a->contents());

    QFile state(a->stateFilePath());
    ASSERT_TRUE(state.open(QIODevice::ReadOnly));
    const QByteArray written = state.readAll();
    // Closed and opened again by path, so the second read starts at the beginning and also sees a
    // file put in this one's place.
    state.close();
    a->sync();
    ASSERT_TRUE(state.open(QIODevice::ReadOnly));
    EXPECT_EQ(state.readAll(), written) << "a pass with nothing new wrote the state file again";
    EXPECT_EQ(revisions(), after);
}

// A pass asked for by a timer may run to its end inside the clock's advance
// (the worker can answer before the pass waits), so passes are counted once
// the machine has settled.
TEST_F(SyncCoordinatorTest, MonitorAsksEveryFiveSecondsUnlessDeferred)
{
    auto a = machine("a");
    int passes = a->coordinator().passesRun();
    // Gives the passes run since the last call and moves the baseline along. The calls therefore
    // add up: 4.9 s without a pass and then 0.1 s make the 5 s of one interval.
    const auto passesAfter = [&](double seconds) {
        a->clock.advance(seconds);
        a->settle();
        return a->coordinator().passesRun() - std::exchange(passes, a->coordinator().passesRun());
    };
    EXPECT_EQ(passesAfter(4.9), 0);
    EXPECT_EQ(passesAfter(0.1), 1) << "the monitor asked for a pass at 5 s";

    bool defer = true;
    // The callback reads the local flag by reference, so setting it to false later ends the
    // deferral without another call here.
    a->coordinator().setDefersPeriodicSync([&] { return defer; });
    EXPECT_EQ(passesAfter(5.0), 0) << "a scrolling shelf defers the periodic pass";
    a->coordinator().requestSync();
    EXPECT_TRUE(a->coordinator().isSyncTaskHeld()) << "only the periodic request waits";
    // No time needs to pass for an explicit request: its held task runs as the machine settles.
    EXPECT_EQ(passesAfter(0), 1);
    defer = false;
    // Also shows that the deferred tick did not end the monitor, since a whole interval later it
    // asks again.
    EXPECT_EQ(passesAfter(5.0), 1);
}

TEST_F(SyncCoordinatorTest, TheMonitorRestsWhileSyncIsOff)
{
    auto a = machine("a");
    ASSERT_TRUE(a->coordinator().isMonitoring());
    // Switched off behind the coordinator's back (no stop): the next tick is the last.
    a->preferences->setICloudSyncEnabled(false);
    a->clock.advance(ICloudDriveSyncCoordinator::monitorInterval);
    a->settle();
    EXPECT_FALSE(a->coordinator().isMonitoring());
    a->preferences->setICloudSyncEnabled(true);
    // No stop came before this, so start() must take up a monitor that ended by itself on a
    // coordinator that was never stopped.
    a->coordinator().start();
    a->settle();
    EXPECT_TRUE(a->coordinator().isMonitoring());
}

TEST_F(SyncCoordinatorTest, RequestsDuringAPassCostExactlyOneMorePassInTheSameTask)
{
    auto a = machine("a");
    const int passes = a->coordinator().passesRun();
    a->phases.clear();
    // Asked for while the first pass runs: the task reports `syncing` first.
    bool asked = false;
    QObject::connect(a->store.get(), &ClipStore::iCloudSyncPhaseChanged, [&] {
        // The second pass reports syncing too. Without the flag it would ask again, and each pass
        // would bring on another without end.
        if (asked || !a->phase().is(Case::syncing))
            return;
        asked = true;
        for (int i = 0; i < 3; ++i)
            a->coordinator().requestSync();
    });
    a->coordinator().requestSync();
    a->settle();
    // One pass for the request that began the task and one for the three made during it; a pass
    // for each request would give four more than before.
    EXPECT_EQ(a->coordinator().passesRun(), passes + 2);
    EXPECT_EQ(a->phases, (QList<ICloudSyncPhase> { ICloudSyncPhase::syncing(), ICloudSyncPhase::synced(),
                             ICloudSyncPhase::syncing(), ICloudSyncPhase::synced() }));
}

TEST_F(SyncCoordinatorTest, StopBeforeTheTaskRunsReportsOffTwiceAndTouchesNothing)
{
    auto a = machine("a");
    a->phases.clear();
    a->coordinator().requestSync();
    a->preferences->setICloudSyncEnabled(false);
    // The task is held by now but has not run, as nothing has settled since the request. The stop
    // reports off at once; the task then still reports syncing and off when it gets its turn.
    a->coordinator().stop();
    EXPECT_FALSE(a->coordinator().isMonitoring());
    EXPECT_TRUE(a->coordinator().journal().checkpoint().suspended());
    const int passes = a->coordinator().passesRun();
    a->settle();
    EXPECT_EQ(a->phases, (QList<ICloudSyncPhase> { ICloudSyncPhase::off(), ICloudSyncPhase::syncing(), ICloudSyncPhase::off() }));
    // A pass that finds sync off still adds to the count, so the proof that it did not sync is its
    // ending in off and not in synced.
    EXPECT_EQ(a->coordinator().passesRun(), passes + 1);
    a->coordinator().requestSync();
    EXPECT_FALSE(a->coordinator().isSyncTaskHeld()) << "a request with sync off does nothing";
}

// The folder notices that arrive through the event loop, each looked at as
// the watcher does once its moment of settling has passed.
void letNoticesIn(SyncMachine& m)
{
    // The condition never holds, so this just keeps the event loop running for the given time.
    // File notices come in real time, which the hand-driven clock cannot hurry.
    waitUntil([] { return false; }, 200);
    // Goes on until no notice waits and no look is under way. Each turn moves the clock past the
    // debounce, lets the look finish in real time, then waits a little for notices that the
    // resulting pass may itself have caused.
    while (m.coordinator().hasPendingWatcherRequest() || m.coordinator().isLookingAtFolder()) {
        m.clock.advance(ICloudDriveSyncCoordinator::watcherDebounce);
        waitUntil([&] { return !m.coordinator().isLookingAtFolder(); });
        m.settle();
        waitUntil([] { return false; }, 50);
    }
}

TEST_F(SyncCoordinatorTest, WatcherRequestsOnePassOnceABurstOfFilesSettles)
{
    auto a = machine("a");
    const QString root = shared.path() + "/Vorlen";
    EXPECT_EQ(a->coordinator().watchedFolders().size(), 3);
    // Uses up the notices left from the launch pass, so that the three files below are the only
    // reason for a request.
    letNoticesIn(*a);
    for (const char* name : { "one.json", "two.json", "three.json" }) {
        QFile file(root + "/State/" + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(waitUntil([&] { return a->coordinator().hasPendingWatcherRequest(); }));
    // Delivers what is already queued before the debounce is measured, so the pass count taken
    // next belongs to the whole burst.
    QCoreApplication::processEvents();
    const int passes = a->coordinator().passesRun();
    a->clock.advance(ICloudDriveSyncCoordinator::watcherDebounce - 0.1);
    a->settle();
    EXPECT_EQ(a->coordinator().passesRun(), passes);
    a->clock.advance(0.1);
    // The look at the folder does not finish by the driven clock alone, so it is waited for before
    // the machine settles and the pass is counted.
    ASSERT_TRUE(waitUntil([&] { return !a->coordinator().isLookingAtFolder(); }));
    a->settle();
    EXPECT_EQ(a->coordinator().passesRun(), passes + 1) << "one pass, once the burst settled";
    EXPECT_FALSE(a->coordinator().hasPendingWatcherRequest());
}

// Only the folder notices ask for passes here: the 5 s monitor waits.
TEST_F(SyncCoordinatorTest, ItsOwnWritesAskForNoPassAndAnotherComputersRenameArrivesWithinTwoSeconds)
{
    // Each machine has its own copy of the folder here, and files move between the copies just
    // when the tool is told to, which lets the test choose the moment of delivery.
    SimulatedSyncTool tool;
    SyncMachine a("a", tool.addReplica("a"), userKey);
    SyncMachine b("b", tool.addReplica("b"), userKey);
    for (SyncMachine* m : { &a, &b }) {
        m->open();
        m->coordinator().setDefersPeriodicSync([] { return true; });
    }
    const QUuid id = a.copyText("to be renamed")->id();
    a.sync();
    tool.round();
    b.sync();
    ASSERT_TRUE(b.clipByID(id));

    b.copyText("written here");
    b.sync();
    const int passes = b.coordinator().passesRun();
    letNoticesIn(b);
    EXPECT_EQ(b.coordinator().passesRun(), passes) << "the echo of its own writes asks for no pass";

    // The tool delivers the rename right after a pass of b's own.
    a.rename(a.clipByID(id), "renamed on a");
    a.sync();
    tool.upload("a");
    // Must come between the upload and the download: b's own pass runs while the rename is still
    // missing from its copy, so afterwards only a folder notice can bring it in.
    b.sync();
    tool.download("b");
    const double delivered = b.clock.uptime();
    ASSERT_TRUE(waitUntil([&] { return b.coordinator().hasPendingWatcherRequest(); }));
    // Steps of 0.1 s on b's clock, up to the limit of 2 s. Real time spent waiting for the look
    // does not count. If the title never arrives the loop still ends, and the checks below fail.
    while (b.clipByID(id)->displayTitle() != "renamed on a" && b.clock.uptime() - delivered < 2.0) {
        b.clock.advance(0.1);
        waitUntil([&] { return !b.coordinator().isLookingAtFolder(); });
        b.settle();
    }
    EXPECT_EQ(b.clipByID(id)->displayTitle(), "renamed on a");
    EXPECT_LE(b.clock.uptime() - delivered, 2.0);
}

TEST_F(SyncCoordinatorTest, APassBegunOverTheOldFolderDropsWhatItFoundThere)
{
    // Starts with no permits, so acquire() blocks until the release below.
    QSemaphore gate;
    std::atomic<bool> holding { false };
    SyncMachine a("a", shared.path(), userKey);
    a.beforeKeys = [&] {
        // The exchange makes a single call wait for each time the flag is set. The launch pass
        // goes through because the flag is still false, and the later pass over the new folder
        // does not wait for a second release. Atomic, as the worker reads it while the test sets
        // it.
        if (holding.exchange(false))
            gate.acquire();
    };
    a.open();

    // An operation file that only the old folder holds.
    CloudClip clip;
    clip.id = QUuid::createUuid();
    clip.kindRaw = "text";
    clip.previewTitle = "only in the old folder";
    clip.categoryRaw = "history";
    const DriveOperation operation { prefixedSha256Name("clip", uuidString(clip.id)), "clip",
        encodeSortedJSON(CloudEnvelope { 2, { 7, "0B9E4C55-0000-4000-8000-000000000001" }, false, encodeSortedJSONClip(clip).value() })
            .value() };
    QDir().mkpath(shared.path() + "/Vorlen/Operations");
    QFile file(shared.path() + "/Vorlen/Operations/old.json");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Sealed with the machine's own key, so a pass that took it in could read it. An unreadable
    // file would stay out of the store anyway and prove nothing.
    file.write(sealDriveRecordFile(DriveKeys(userKey, {}), encodeSortedJSONValue(operation).value()));
    file.close();

    // The pass waits on the worker at its first step in the folder.
    holding = true;
    a.coordinator().requestSync();
    // Starts the held task without settling: the pass cannot end before the gate opens, and the
    // gate opens further down.
    a.clock.advance(0);
    ASSERT_TRUE(a.coordinator().isSyncTaskHeld());
    QTemporaryDir other;
    // The folder changes while the worker is held. Releasing first could let the pass end over the
    // old folder, and the case would not be tested.
    a.preferences->setSyncFolder(other.path());
    gate.release();
    a.settle();

    EXPECT_FALSE(a.coordinator().importedOperationFiles().contains("old.json")) << a.coordinator().importedOperationFiles().size();
    EXPECT_FALSE(a.clip("only in the old folder"));
    EXPECT_EQ(a.phase(), ICloudSyncPhase::synced());
    // The new folder got a pass of its own after the old one was dropped; synced alone would not
    // say over which folder.
    EXPECT_TRUE(QFileInfo::exists(other.path() + "/Vorlen/State/" + a.deviceID() + ".json"));
}

TEST_F(SyncCoordinatorTest, OnlyAPassThatDidSomethingIsLogged)
{
    auto a = machine("a");
    // Finishes whatever the launch left to do before the capture begins, so the two passes below
    // have nothing to send or take in.
    a->sync();
    LogCapture log;
    a->sync();
    a->sync();
    EXPECT_FALSE(log.contains("Folder sync pass finished")) << log.messages().join('\n').toStdString();
    a->copyText("something to send");
    a->sync();
    // The counterpart of the check above: if the message were worded differently, its absence
    // alone would pass unnoticed.
    EXPECT_TRUE(log.contains("Folder sync pass finished"));
}

// One way to be without a usable folder, and the message the phase must carry for it. The folder
// is a function because the temporary folder does not exist until the test runs, after the cases
// are made.
struct FolderCase {
    const char* name;
    // The folder the preference names, made from the test's temporary folder.
    std::function<std::optional<QString>(const QString& base)> folder;
    QString message;
};

class SyncFolderPhaseTest : public ::testing::TestWithParam<FolderCase> { };

TEST_P(SyncFolderPhaseTest, SaysWhyWithoutAUsableFolderAndCreatesNothing)
{
    QTemporaryDir base;
    const std::optional<QString> folder = GetParam().folder(base.path());
    // No choice at all reaches the machine as an empty path.
    SyncMachine a("a", folder.value_or(QString()), QByteArray(32, 'k'));
    a.open();
    EXPECT_EQ(a.phase(), ICloudSyncPhase::unavailable(GetParam().message));
    // Covers the missing "share" folder too: it must be reported as missing, not created.
    EXPECT_EQ(QDir(base.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList()) << "nothing made outside the folder";
    // A copy still saves and journals; it waits for the folder.
    a.copyText("kept while the folder is away");
    a.settle();
    EXPECT_TRUE(a.anyPending());
    EXPECT_EQ(a.phase(), ICloudSyncPhase::unavailable(GetParam().message));
}

INSTANTIATE_TEST_SUITE_P(Folders, SyncFolderPhaseTest,
    ::testing::Values(FolderCase { "NoneChosen", [](const QString&) { return std::nullopt; }, ICloudDriveSyncCoordinator::noFolderMessage() },
        FolderCase { "Unmounted", [](const QString& base) { return base + "/share"; }, ICloudDriveSyncCoordinator::folderMissingMessage() }),
    caseName);

TEST_F(SyncCoordinatorTest, AFolderThatComesBackIsUsedAgain)
{
    QTemporaryDir base;
    const QString share = base.path() + "/share";
    auto a = machine("a", share);
    EXPECT_EQ(a->phase().kind, Case::unavailable);
    QDir().mkpath(share);
    // An ordinary pass looks for the folder anew; neither a restart nor a change of the preference
    // is needed.
    a->sync();
    EXPECT_EQ(a->phase(), ICloudSyncPhase::synced());
    EXPECT_TRUE(QFileInfo::exists(a->stateFilePath()));
}

TEST_F(SyncCoordinatorTest, ChoosingAnotherFolderStartsOverThereAndDeletesNothing)
{
    auto a = machine("a");
    a->copyText("before the move");
    a->sync();
    const QStringList oldFiles = QDir(shared.path() + "/Vorlen/State").entryList(QDir::Files);
    QTemporaryDir other;
    a->preferences->setSyncFolder(other.path());
    // No sync is asked for here: the changed preference alone must lead to a pass over the new
    // folder.
    a->settle();
    EXPECT_EQ(a->phase(), ICloudSyncPhase::synced());
    EXPECT_TRUE(QFileInfo::exists(other.path() + "/Vorlen/State/" + a->deviceID() + ".json"));
    // The blob was already sent once, to the old folder. That must not count as sent here, or the
    // new folder would name a payload it does not hold.
    EXPECT_EQ(QDir(other.path() + "/Vorlen/Payloads").entryList(QDir::Files).size(), 1) << "every blob goes to the new folder";
    EXPECT_EQ(QDir(shared.path() + "/Vorlen/State").entryList(QDir::Files), oldFiles);
    EXPECT_TRUE(a->coordinator().importedOperationFiles().isEmpty());
    EXPECT_TRUE(a->coordinator().isMonitoring());
    EXPECT_TRUE(a->coordinator().watchedFolders().first().startsWith(other.path()));
}

TEST_F(SyncCoordinatorTest, AnotherComputersKeyBlocksWritingUntilItIsImported)
{
    auto a = machine("a");
    a->copyText("from a");
    a->sync();
    // Given no key, so it does not share the one that a sealed the folder with, and its own key ID
    // appears in the message expected below.
    SyncMachine c("c", shared.path(), std::nullopt);
    c.open();
    c.copyText("from c");
    c.sync();
    EXPECT_EQ(c.phase(),
        ICloudSyncPhase::unavailable(ICloudDriveSyncCoordinator::foreignKeyMessage(
            { { a->deviceID() + ".json", true, DriveKeys::keyIDOf(userKey) } }, DriveKeys::keyIDOf(c.syncKey()))));
    EXPECT_FALSE(QFileInfo::exists(c.stateFilePath())) << "nothing written under a key the folder does not use";
    // The one blob is a's. The clip copied on c stays local, so its payload is not here either.
    EXPECT_EQ(QDir(shared.path() + "/Vorlen/Payloads").entryList(QDir::Files).size(), 1);

    c.importSyncKey(userKey);
    // Importing the key is enough to bring on a pass, which both takes in a's clip and sends the
    // one that had been waiting.
    c.settle();
    EXPECT_EQ(c.phase(), ICloudSyncPhase::synced());
    EXPECT_TRUE(c.clip("from a"));
    a->sync();
    EXPECT_TRUE(a->clip("from c"));
    // The clip's title alone would not show that its blob can be opened. The bytes do: c's payload
    // went out under the imported key.
    EXPECT_EQ(a->payloads().value(a->clip("from c")->id()), QList<QByteArray> { "from c" });
}

} // namespace
} // namespace vorlen::test
