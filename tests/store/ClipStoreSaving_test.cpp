/*
 * Drives a clip store through launch, edits, remote changes and failures, and checks what reaches
 * the database, the sync phase and the error message. A recording coordinator stands in for real
 * sync: it logs the calls the store makes, and tests hand it prepared results or fire its
 * callbacks themselves. Time moves only through the harness clock, so a delayed save or a queued
 * start runs when a test advances it. The sync preference has to be set before the store opens,
 * because launch decides from it. Several tests drop or reopen the store to tell what was written
 * from what was only in memory.
 */
#include "StoreCoreHarness.h"
#include "platform/AppPaths.h"

#include "platform/persistence/ModelContext.h"
#include "store/ClipEdits.h"
#include "store/ClipIngest.h"
#include "store/ClipSyncControls.h"

#include <QSignalSpy>
#include <sqlite3.h>

namespace vorlen::test::storecore {
namespace {

using Phase = ICloudSyncPhase::Case;

// Tests compare its third field, the message, with both the store's last error and the text inside
// the failed phase.
const Error journalBroken { QStringLiteral("CloudSync"), QStringLiteral("encoding"), QStringLiteral("The journal could not be written.") };

// A store with sync switched on and a recording coordinator that has started.
struct SyncingStore : StoreHarness {
    // A reference to the store opened by the constructor, so it is good only while that store
    // lives.
    ClipStore& s;
    // The comma operator switches the preference on before open(true) runs; the other order would
    // launch the store with sync off.
    SyncingStore()
        : s((preferences->setICloudSyncEnabled(true), open(true)))
    {
        // Advancing by zero runs the start queued at launch. Clearing the log afterwards leaves
        // each test with only the calls its own actions cause.
        clock.advance(0);
        coordinator->calls.clear();
    }
};

TEST(ClipStoreSaving, LaunchDrainsTheJournalThenRecordsLocalChangesThenStarts)
{
    StoreHarness h;
    h.preferences->setICloudSyncEnabled(true);
    // The results are set while the coordinator is being made, since launch uses them before
    // openWith returns. True means there is more to drain: true, true, false gives three apply
    // calls, and the false ends the loop.
    ClipStore& store = h.openWith(recordingCoordinatorFactory(&h.coordinator, std::nullopt, [](RecordingSyncCoordinator& c) {
        c.applyResults = { true, true, false };
    }));
    ASSERT_NE(h.coordinator, nullptr);
    EXPECT_TRUE(h.coordinator->syncEnabledAtSetup);
    EXPECT_EQ(h.coordinator->calls, (QStringList { "applyRemoteEntries", "applyRemoteEntries", "applyRemoteEntries", "captureLocalChanges" }));
    // Launch puts no practical cap on an apply call, so the journal is drained before local
    // changes are recorded.
    EXPECT_EQ(h.coordinator->lastApplyLimit, std::numeric_limits<qint64>::max());
    EXPECT_EQ(store.syncControls().iCloudSyncPhase(), ICloudSyncPhase::waitingForSystem());
    // The start runs later, on the event loop.
    h.clock.advance(0);
    EXPECT_EQ(h.coordinator->calls.last(), QStringLiteral("start"));
}

TEST(ClipStoreSaving, BurstOfDebouncedSavesGivesOneSaveAfterTheLastRequest)
{
    SyncingStore h;
    h.s.ingest().insertCapturedClip(h.textCapture(QStringLiteral("x")));
    // Separates the two captures in time. Below, the later clip, y, is expected at index 0 and x
    // at index 1.
    h.clock.advance(1);
    h.s.ingest().insertCapturedClip(h.textCapture(QStringLiteral("y")));
    h.clock.advance(0); // the start that follows every reload
    h.coordinator->calls.clear();

    // Both pointers are taken before the first edit, so a reordering caused by that edit cannot
    // swap which clip is meant.
    const ClipItemPtr older = h.s.clips()[1];
    const ClipItemPtr newer = h.s.clips()[0];
    h.s.edits().restoreClip(older);
    // The pending reason belongs to the latest request: "restore" here, then replaced by
    // "interaction" when the folder move asks for a save of its own.
    EXPECT_EQ(h.s.pendingInteractionSaveReason(), QStringLiteral("restore"));
    h.clock.advance(0.01);
    h.s.edits().moveClipToFolder(newer, ClipCategory::personal());
    EXPECT_EQ(h.s.pendingInteractionSaveReason(), QStringLiteral("interaction"));
    // The clock is now 0.044 past the restore but only 0.034 past the move, and nothing has been
    // saved. The further 0.002 makes it 0.036 after the move and the save runs, so the delay is
    // counted from the last request.
    h.clock.advance(0.034);
    EXPECT_EQ(h.coordinator->count("requestSync"), 0);
    EXPECT_TRUE(h.s.context().hasChanges());
    h.clock.advance(0.002);
    // The order matters: local changes are recorded in the journal first, so the pass requested
    // next has them to work with.
    EXPECT_EQ(h.coordinator->calls, (QStringList { "captureLocalChanges", "requestSync" }));
    EXPECT_FALSE(h.s.context().hasChanges());
    EXPECT_FALSE(h.s.hasPendingSave());
    // Goes well past the delay to show that the replaced first request does not cause a second
    // save.
    h.clock.advance(1);
    EXPECT_EQ(h.coordinator->count("requestSync"), 1);
}

TEST(ClipStoreSaving, AnImmediateSaveCancelsThePendingOne)
{
    SyncingStore h;
    h.s.ingest().insertCapturedClip(h.textCapture(QStringLiteral("x")));
    h.coordinator->calls.clear();

    // A folder move only schedules a save, whereas the favourite toggle below saves at once. That
    // save also writes the waiting move, so the timer has nothing left to do and the count stays
    // at 1.
    h.s.edits().moveClipToFolder(h.s.clips()[0], ClipCategory::personal());
    EXPECT_TRUE(h.s.hasPendingSave());
    h.s.edits().toggleFavorite(h.s.clips()[0]);
    EXPECT_EQ(h.coordinator->count("requestSync"), 1);
    h.clock.advance(1);
    EXPECT_EQ(h.coordinator->count("requestSync"), 1);
    EXPECT_FALSE(h.s.context().hasChanges());
}

TEST(ClipStoreSaving, ADroppedStoreNeverRunsItsPendingSave)
{
    StoreHarness h;
    ClipStore& store = h.open();
    store.ingest().insertCapturedClip(h.textCapture(QStringLiteral("x")));
    store.edits().moveClipToFolder(store.clips()[0], ClipCategory::personal());
    // Drops the store while the folder move is still waiting for its delayed save.
    h.store.reset();
    h.clock.advance(1); // must not touch the dropped store
    EXPECT_EQ(h.clock.pendingCount(), 0);
    // The capture was saved straight away and survives. The move was only pending, so the reopened
    // clip is still in "history" rather than in the personal folder.
    EXPECT_EQ(h.open().clips()[0]->categoryRaw(), QStringLiteral("history"));
}

TEST(ClipStoreSaving, FirstPhaseFollowsTheSwitchAndTheSetUp)
{
    // The switch is looked at first: off gives the off phase. With it on, the store waits for the
    // system if it has a coordinator, and for a restart if it is in memory or was opened without
    // sync.
    struct Case {
        bool syncOn;
        bool withSync;
        bool inMemory;
        ICloudSyncPhase expected;
    } cases[] = {
        { false, true, false, ICloudSyncPhase::off() },
        { true, true, false, ICloudSyncPhase::waitingForSystem() },
        { true, true, true, ICloudSyncPhase::waitingForRestart() },
        { true, false, false, ICloudSyncPhase::waitingForRestart() },
    };
    for (const Case& c : cases) {
        StoreHarness h;
        h.preferences->setICloudSyncEnabled(c.syncOn);
        ClipStore& store = h.open(c.withSync, c.inMemory);
        EXPECT_EQ(store.syncControls().iCloudSyncPhase(), c.expected) << c.syncOn << c.withSync << c.inMemory;
        // The coordinator does not depend on the switch: in the first row sync is off, yet one is
        // still expected.
        EXPECT_EQ(store.syncControls().cloudSync() != nullptr, c.withSync && !c.inMemory);
    }
}

TEST(ClipStoreSaving, ALocalChangeShowsSyncingWhateverTheCoordinatorLastSaid)
{
    SyncingStore h;
    h.s.ingest().insertCapturedClip(h.textCapture(QStringLiteral("x")));
    // Calls the callback directly, as the coordinator does when it reports a phase.
    h.coordinator->onPhase(ICloudSyncPhase::synced());
    EXPECT_EQ(h.s.syncControls().iCloudSyncPhase(), ICloudSyncPhase::synced());
    h.s.edits().renameClip(h.s.clips()[0], QStringLiteral("new"));
    EXPECT_EQ(h.s.syncControls().iCloudSyncPhase(), ICloudSyncPhase::syncing());
    // Even a reported failure gives way to syncing once the next local change is saved.
    h.coordinator->onPhase(ICloudSyncPhase::failed(QStringLiteral("offline")));
    h.s.edits().toggleFavorite(h.s.clips()[0]);
    EXPECT_EQ(h.s.syncControls().iCloudSyncPhase(), ICloudSyncPhase::syncing());
}

TEST(ClipStoreSaving, RemoteChangesReloadAndReplaceTheChangedSet)
{
    SyncingStore h;
    h.s.ingest().insertCapturedClip(h.textCapture(QStringLiteral("x")));
    QSignalSpy clipsChanged(&h.s, &ClipStore::clipsChanged);
    const QUuid a = QUuid::createUuid(), b = QUuid::createUuid();

    // An empty set still reloads the clips, but it neither raises the generation nor marks a clip
    // as changed.
    h.coordinator->onChange({});
    EXPECT_GE(clipsChanged.count(), 1);
    EXPECT_EQ(h.s.syncControls().cloudContentGeneration(), 0);
    EXPECT_TRUE(h.s.syncControls().cloudChangedClipIDs().isEmpty());

    h.coordinator->onChange({ a });
    h.coordinator->onChange({ b });
    // Two non-empty reports raise the generation from 0 to 2, while the changed set holds only the
    // latest report: b, not a and b.
    EXPECT_EQ(h.s.syncControls().cloudContentGeneration(), 2);
    EXPECT_EQ(h.s.syncControls().cloudChangedClipIDs(), QSet<QUuid> { b });
}

TEST(ClipStoreSaving, AJournalFailureStillSavesButRequestsNoPass)
{
    SyncingStore h;
    h.s.ingest().insertCapturedClip(h.textCapture(QStringLiteral("kept")));
    h.coordinator->calls.clear();
    // Makes recording local changes fail from here on, after the capture has already been saved
    // cleanly.
    h.coordinator->captureError = journalBroken;

    h.s.edits().toggleFavorite(h.s.clips()[0]);
    // The clip data is written even though the journal step fails; only the sync request is held
    // back.
    EXPECT_FALSE(h.s.context().hasChanges());
    EXPECT_EQ(h.s.lastErrorMessage(), journalBroken.message);
    EXPECT_EQ(h.s.syncControls().iCloudSyncPhase(), ICloudSyncPhase::failed(journalBroken.message));
    EXPECT_EQ(h.coordinator->count("requestSync"), 0);

    // The message stays after a later success.
    h.coordinator->captureError.reset();
    h.s.edits().renameClip(h.s.clips()[0], QStringLiteral("later"));
    EXPECT_EQ(h.coordinator->count("requestSync"), 1);
    EXPECT_EQ(h.s.lastErrorMessage(), journalBroken.message);

    // Reopens with sync off, so the check rests on the database alone: the favourite was stored
    // despite the journal error.
    h.preferences->setICloudSyncEnabled(false);
    EXPECT_TRUE(h.open().clips()[0]->isFavorite());
}

TEST(ClipStoreSaving, ACoordinatorThatFailsToSetUpLeavesSyncOff)
{
    // One row for each launch step that can fail: making the coordinator, applying remote entries,
    // and recording local changes. All three must end in the same state.
    struct Case {
        const char* name;
        std::optional<Error> factoryError;
        std::deque<Expected<bool>> applyResults;
        std::optional<Error> captureError;
    } cases[] = {
        { "factory", journalBroken, {}, std::nullopt },
        { "apply", std::nullopt, { std::unexpected(journalBroken) }, std::nullopt },
        { "capture", std::nullopt, {}, journalBroken },
    };
    for (Case& c : cases) {
        StoreHarness h;
        h.preferences->setICloudSyncEnabled(true);
        int made = 0;
        ClipStore& store = h.openWith(recordingCoordinatorFactory(&h.coordinator, c.factoryError,
            [&](RecordingSyncCoordinator& coordinator) {
                ++made;
                coordinator.applyResults = c.applyResults;
                coordinator.captureError = c.captureError;
            }));
        EXPECT_EQ(store.syncControls().iCloudSyncPhase(), ICloudSyncPhase::failed(journalBroken.message)) << c.name;
        EXPECT_EQ(store.lastErrorMessage(), journalBroken.message) << c.name;
        EXPECT_FALSE(store.syncControls().iCloudSyncConfigured()) << c.name;
        EXPECT_TRUE(store.syncControls().isCloudSyncBlocked()) << c.name;
        // Nothing is left that could journal, start or run passes.
        EXPECT_EQ(store.syncControls().cloudSync(), nullptr) << c.name;
        // Gives a start queued before the failure the chance to run.
        h.clock.advance(1);
        EXPECT_EQ(store.ingest().insertCapturedClip(h.textCapture(QStringLiteral("x"))).kind, ClipInsertOutcome::Case::saved);
        // A successful local save replaces the failed phase. With the switch on but no
        // coordinator, only a restart can bring sync back.
        EXPECT_EQ(store.syncControls().iCloudSyncPhase(), ICloudSyncPhase::waitingForRestart()) << c.name;
    }
}

// A file as a build before the record of the titles' repair left it.
void forgetCompletedPasses(const QString& path)
{
    sqlite3* db = nullptr;
    // ASSERT macros return from the current function only, so this helper must be void, and a
    // failure here does not stop the calling test.
    ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "DELETE FROM vorlen_metadata WHERE key = 'completedPasses'", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
}

TEST(ClipStoreSaving, LaunchRepairsDoublyDecodedTitlesAndSavesThem)
{
    StoreHarness h;
    ClipStore& store = h.open();
    store.ingest().insertCapturedClip(h.textCapture(QStringLiteral("plain")));
    const ClipItemPtr clip = store.clips()[0];
    // In UTF-8 é is the two bytes C3 A9. Read as one character per byte they become Ã and ©, so
    // "Café" turns into "CafÃ©"; the repair reverses this.
    clip->setPreviewTitle(QStringLiteral("CafÃ© crÃ¨me"));
    clip->setCustomTitle(QStringLiteral("RÃ©sumÃ©"));
    store.saveContext();
    // The store is dropped before the file is edited through SQLite directly. Without the
    // completed-passes record, the next open runs the title repair again.
    h.store.reset();
    forgetCompletedPasses(AppPaths::mainDatabasePath());

    ClipStore& reopened = h.open();
    EXPECT_EQ(reopened.clips()[0]->previewTitle(), QStringLiteral("Café crème"));
    EXPECT_EQ(reopened.clips()[0]->customTitle(), QStringLiteral("Résumé"));
    EXPECT_EQ(reopened.clips()[0]->previewSubtitle(), QString());
    // No unsaved changes remain, so launch itself saved the repair; the open below reads the title
    // back once more.
    EXPECT_FALSE(reopened.context().hasChanges());
    EXPECT_EQ(h.open().clips()[0]->previewTitle(), QStringLiteral("Café crème"));
}

// A main database the store cannot use: unreadable bytes, or one written by
// a newer version.
enum class Damage { corrupt, newerVersion };

void damage(const QString& path, Damage kind)
{
    // Truncating drops the old content, and the text written first takes the place of the header
    // SQLite looks for. The junk comes from a formula (7, 138, 18, ...), so every run damages the
    // file in the same way.
    if (kind == Damage::corrupt) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QByteArray junk(8192, '\0');
        for (int i = 0; i < junk.size(); ++i)
            junk[i] = char((i * 131 + 7) % 251);
        file.write("not a database at all ");
        file.write(junk);
        return;
    }
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
    // The file stays a valid database; only its recorded schema version is raised beyond what the
    // store accepts.
    ASSERT_EQ(sqlite3_exec(db, "UPDATE vorlen_metadata SET value = '2.0.0' WHERE key = 'schemaVersion'", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
}

class RecoveryStore : public ::testing::TestWithParam<std::tuple<Damage, bool>> { };

TEST_P(RecoveryStore, StartsOverTheRecoveryFileAndLeavesTheOriginalUntouched)
{
    const auto [kind, syncOn] = GetParam();
    StoreHarness h;
    h.open().ingest().insertCapturedClip(h.textCapture(QStringLiteral("in the main database")));
    h.store.reset();
    const QString mainPath = AppPaths::mainDatabasePath();
    damage(mainPath, kind);
    QFile original(mainPath);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    // Read after the damage, so "original" means the damaged file. The same bytes are compared
    // again once the recovery store has been used and closed.
    const QByteArray originalBytes = original.readAll();
    original.close();

    h.preferences->setICloudSyncEnabled(syncOn);
    ClipStore& store = h.open(true);

    const QString recoveryText = QStringLiteral(
        " Local recovery storage is active. The original database is preserved; folder sync is paused.");
    const QString message = *store.lastErrorMessage();
    if (syncOn) {
        // With sync on, the sync text takes the place of both the storage text and the error's
        // description.
        EXPECT_EQ(message, QStringLiteral("Secure folder sync could not start. Check that the sync folder is set up for Vorlen.") + recoveryText);
    } else {
        const QString storageText = QStringLiteral("Persistent clip storage is unavailable. Clips will not be saved after quitting. ");
        EXPECT_TRUE(message.startsWith(storageText));
        EXPECT_TRUE(message.endsWith(recoveryText));
        // The error's own description sits between the two.
        EXPECT_GT(message.size(), storageText.size() + recoveryText.size() + 10);
        if (kind == Damage::newerVersion)
            EXPECT_TRUE(message.contains(QStringLiteral("newer version"))) << message.toStdString();
    }
    EXPECT_EQ(store.syncControls().iCloudSyncPhase(), ICloudSyncPhase::failed(message));
    EXPECT_TRUE(store.syncControls().usesRecoveryStore());
    EXPECT_FALSE(store.syncControls().iCloudSyncConfigured());
    EXPECT_TRUE(store.clips().isEmpty());

    // Sync stays off over the recovery database: nothing is journalled or started.
    EXPECT_EQ(store.syncControls().cloudSync(), nullptr);
    // The coordinator factory was not run at all, even when sync was on at launch.
    EXPECT_EQ(h.coordinator, nullptr);
    // Lets any queued work run, so a late start would show up in the checks that follow.
    h.clock.advance(1);

    // Switching sync on does not bring it back over the recovery database.
    if (!syncOn)
        store.setICloudSyncEnabled(true);
    EXPECT_FALSE(store.syncControls().iCloudSyncConfigured());
    h.clock.advance(1);

    // The store works on the recovery file, which sits beside the payload folder.
    EXPECT_EQ(store.ingest().insertCapturedClip(h.textCapture(QStringLiteral("during recovery"))).kind, ClipInsertOutcome::Case::saved);
    // The switch is on in every variant by now, so a saved clip moves the phase from failed to
    // waiting for a restart.
    EXPECT_EQ(store.syncControls().iCloudSyncPhase(), ICloudSyncPhase::waitingForRestart());
    EXPECT_EQ(store.syncControls().cloudSync(), nullptr);
    QDir payloads(h.vault->payloadsDirectory());
    payloads.cdUp();
    EXPECT_TRUE(QFileInfo::exists(payloads.filePath(QStringLiteral("CloudSyncV2/Recovery.store"))));
    h.store.reset();

    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    EXPECT_EQ(original.readAll(), originalBytes);
    original.close();

    // The main file is still unusable, so this open falls back again and finds the existing
    // recovery file. It holds one clip, the one captured during recovery, and not the clip from
    // the main database.
    ClipStore& again = h.open(true);
    EXPECT_TRUE(again.syncControls().usesRecoveryStore());
    ASSERT_EQ(again.clips().size(), 1);
    EXPECT_EQ(again.clips()[0]->previewTitle(), QStringLiteral("during recovery"));
}

// Two kinds of damage times sync off and on give four runs, with names such as "corrupt_sync_on".
// GoogleTest accepts only letters, digits and underscores here, and each name must be unique.
INSTANTIATE_TEST_SUITE_P(Table, RecoveryStore,
    ::testing::Combine(::testing::Values(Damage::corrupt, Damage::newerVersion), ::testing::Bool()),
    [](const auto& info) {
        return std::string(std::get<0>(info.param) == Damage::corrupt ? "corrupt" : "newer")
            + (std::get<1>(info.param) ? "_sync_on" : "_sync_off");
    });

} // namespace
} // namespace vorlen::test::storecore
