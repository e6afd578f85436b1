// The files the program keeps are the user's alone, are never written
// through a link someone planted at their names, and a database or log index
// cut short while the program runs costs an error at most, never the program.

#include "StoreCoreHarness.h"
#include "platform/AppPaths.h"

#include "platform/linux/JsonDefaultsStore.h"
#include "store/ClipDeletion.h"
#include "store/ClipIngest.h"
#include "store/ClipPayloadAccess.h"
#include "store/ClipSyncControls.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace vorlen::test::storecore {
namespace {

mode_t modeOf(const QString& path)
{
    struct stat status {};
    ::lstat(QFile::encodeName(path).constData(), &status);
    return status.st_mode & 07777;
}

void makeFile(const QString& path, const QByteArray& bytes = {})
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

// A file elsewhere, and a link to it planted at `path`.
QString plantLink(const StoreHarness& h, const QString& path)
{
    const QString target = h.home.filePath(QStringLiteral("elsewhere/target"));
    makeFile(target);
    QDir().mkpath(QFileInfo(path).path());
    EXPECT_TRUE(QFile::link(target, path));
    return target;
}

// The target is as it was planted (empty), and no log file of SQLite's came to lie beside it.
void expectUntouched(const QString& target)
{
    EXPECT_EQ(QFileInfo(target).size(), 0);
    EXPECT_FALSE(QFile::exists(target + QStringLiteral("-wal")));
    EXPECT_FALSE(QFile::exists(target + QStringLiteral("-shm")));
}

// Someone who can write the data folder cuts the index files of the database
// and of the payload pack (their -shm, where SQLite may map the log's index)
// to nothing while the store runs; a mapped index cut short would kill the
// program at its next read. Every later read and write goes on as before.
void expectAliveAfterLogIndexesAreCut(StoreHarness& h, ClipStore& store, const QString& databasePath)
{
    const std::optional<QString> errorBefore = store.lastErrorMessage();
    for (int i = 0; i < 3; ++i) {
        store.ingest().insertCapturedClip(h.textCapture(QStringLiteral("before the cut %1").arg(i)));
        h.clock.advance(1);
    }
    store.savePendingChanges();
    ASSERT_TRUE(QFileInfo::exists(h.vault->packPath()));
    for (const QString& database : { databasePath, h.vault->packPath() }) {
        QFile index(database + QStringLiteral("-shm"));
        ASSERT_TRUE(index.open(QIODevice::WriteOnly | QIODevice::Truncate)) << database.toStdString();
    }

    for (int i = 0; i < 3; ++i) {
        store.ingest().insertCapturedClip(h.textCapture(QStringLiteral("after the cut %1").arg(i)));
        h.clock.advance(1);
    }
    store.savePendingChanges();
    store.deletion().deleteClip(h.clipWithTitle(QStringLiteral("before the cut 0")));
    store.savePendingChanges();
    store.reloadClips(true, true);
    ASSERT_EQ(store.clips().size(), 5);
    EXPECT_EQ(store.payloadAccess().plainText(*h.clipWithTitle(QStringLiteral("after the cut 2"))), QStringLiteral("after the cut 2"));
    EXPECT_EQ(store.payloadAccess().plainText(*h.clipWithTitle(QStringLiteral("before the cut 1"))), QStringLiteral("before the cut 1"));
    EXPECT_EQ(store.lastErrorMessage(), errorBefore);
}

struct FilesCase {
    const char* name;
    std::function<void(StoreHarness&)> run;
};

class ClipStoreFiles : public ::testing::TestWithParam<FilesCase> { };

TEST_P(ClipStoreFiles, KeepsItsFilesPrivateAndOutOfReach)
{
    StoreHarness h;
    GetParam().run(h);
}

INSTANTIATE_TEST_SUITE_P(Cases, ClipStoreFiles,
    ::testing::Values(
        FilesCase { "settingsOfAnEarlierBuildBecomeTheUsersAlone",
            [](StoreHarness&) {
                const QString file = JsonDefaultsStore::defaultFilePath();
                makeFile(file, "{}");
                QFile::setPermissions(QFileInfo(file).path(), QFile::Permissions(0x7755));
                QFile::setPermissions(file, QFile::Permissions(0x6644));
                JsonDefaultsStore defaults(file);
                EXPECT_EQ(modeOf(QFileInfo(file).path()), 0700u);
                EXPECT_EQ(modeOf(file), 0600u);
                defaults.setBool(QStringLiteral("capturePaused"), true);
                EXPECT_EQ(modeOf(file), 0600u);
            } },
        FilesCase { "newSettingsAreTheUsersAlone",
            [](StoreHarness&) {
                const QString file = JsonDefaultsStore::defaultFilePath();
                JsonDefaultsStore defaults(file);
                defaults.setBool(QStringLiteral("capturePaused"), true);
                EXPECT_EQ(modeOf(QFileInfo(file).path()), 0700u);
                EXPECT_EQ(modeOf(file), 0600u);
            } },
        FilesCase { "theRecoveryFolderIsTheUsersAlone",
            [](StoreHarness& h) {
                // A folder where the database should be: it cannot be opened.
                QDir().mkpath(AppPaths::mainDatabasePath());
                ClipStore& store = h.open();
                ASSERT_TRUE(store.syncControls().usesRecoveryStore());
                QDir sync(h.vault->payloadsDirectory());
                sync.cdUp();
                EXPECT_EQ(modeOf(sync.filePath(QStringLiteral("CloudSyncV2"))), 0700u);
            } },
        FilesCase { "aLinkAtThePayloadPackIsNotFollowed",
            [](StoreHarness& h) {
                const QString target = plantLink(h, h.vault->packPath());
                ClipStore& store = h.open();
                EXPECT_EQ(store.ingest().insertCapturedClip(h.textCapture(QStringLiteral("small enough to pack"))).kind,
                    ClipInsertOutcome::Case::saved);
                store.savePendingChanges();
                expectUntouched(target);
                EXPECT_TRUE(QFileInfo(h.vault->packPath()).isSymLink());
                // The payload went to a file of its own instead.
                EXPECT_EQ(store.payloadAccess().plainText(*store.clips().front()), QStringLiteral("small enough to pack"));
            } },
        FilesCase { "aLinkAtTheDatabaseIsNotFollowed",
            [](StoreHarness& h) {
                const QString target = plantLink(h, AppPaths::mainDatabasePath());
                ClipStore& store = h.open();
                EXPECT_TRUE(store.syncControls().usesRecoveryStore());
                EXPECT_TRUE(store.lastErrorMessage());
                store.ingest().insertCapturedClip(h.textCapture(QStringLiteral("kept in recovery")));
                store.savePendingChanges();
                expectUntouched(target);
            } },
        FilesCase { "aDeletionFromAnotherComputerLeavesTheLogEmpty",
            [](StoreHarness& h) {
                // The sync's own way to remove a clip and save, as the store hands them over.
                std::function<void(ClipItem&)> removeClip;
                std::function<Expected<void>()> commit;
                RecordingSyncCoordinator* coordinator = nullptr;
                const CloudSyncCoordinatorFactory recording = recordingCoordinatorFactory(&coordinator);
                ClipStore& store = h.openWith([&](const CloudSyncCoordinatorSetup& setup) {
                    removeClip = setup.removeClip;
                    commit = setup.commit;
                    return recording(setup);
                });
                for (int i = 0; i < 40; ++i) {
                    store.ingest().insertCapturedClip(h.textCapture(QStringLiteral("clip %1").arg(i)));
                    h.clock.advance(1);
                }
                store.savePendingChanges();
                const QString log = AppPaths::mainDatabasePath() + QStringLiteral("-wal");
                ASSERT_GT(QFileInfo(log).size(), 0);
                removeClip(*h.clipWithTitle(QStringLiteral("clip 7")));
                ASSERT_TRUE(commit());
                // The log's older frames held the deleted clip's row.
                EXPECT_EQ(QFileInfo(log).size(), 0);
            } },
        FilesCase { "aDatabaseCutShortWhileRunningGivesAnErrorNotACrash",
            [](StoreHarness& h) {
                ClipStore& store = h.open();
                for (int i = 0; i < 300; ++i) {
                    store.ingest().insertCapturedClip(h.textCapture(QStringLiteral("clip %1 ").arg(i).repeated(20)));
                    h.clock.advance(1);
                }
                store.savePendingChanges();
                store.deletion().deleteClip(store.clips().back());
                store.savePendingChanges();
                h.store.reset();
                // A launch reads every row; then the file is cut under the running program.
                ClipStore& running = h.open();
                ASSERT_FALSE(running.lastErrorMessage());
                // With a change in the log, SQLite takes the file's length from
                // the log and reads the rest where the file used to be.
                running.ingest().insertCapturedClip(h.textCapture(QStringLiteral("before the cut")));
                running.savePendingChanges();
                ASSERT_TRUE(QFile::resize(AppPaths::mainDatabasePath(), 8192));
                // Each clip's icon is read only now, from where its row was.
                for (const ClipItemPtr& clip : running.clips())
                    (void)clip->sourceIconData();
                // Which pages a save reads depends on where the new clip's random
                // identity falls in the indexes; one may land wholly on pages the
                // connection still holds, so the cut shows within a few saves.
                for (int i = 0; i < 40 && !running.lastErrorMessage(); ++i) {
                    running.ingest().insertCapturedClip(h.textCapture(QStringLiteral("after the cut %1").arg(i)));
                    h.clock.advance(1);
                    running.savePendingChanges();
                }
                ASSERT_TRUE(running.lastErrorMessage());
                h.store.reset();
                // The next launch keeps away from the damaged file.
                ClipStore& next = h.open();
                EXPECT_TRUE(next.syncControls().usesRecoveryStore());
                ASSERT_TRUE(next.lastErrorMessage());
                EXPECT_TRUE(next.lastErrorMessage()->contains(QStringLiteral("recovery storage"))) << next.lastErrorMessage()->toStdString();
            } },
        FilesCase { "logIndexesCutShortWhileRunningCostNothing",
            [](StoreHarness& h) { expectAliveAfterLogIndexesAreCut(h, h.open(), AppPaths::mainDatabasePath()); } },
        FilesCase { "theRecoveryStoresLogIndexCutShortWhileRunningCostsNothing",
            [](StoreHarness& h) {
                QDir().mkpath(AppPaths::mainDatabasePath());
                ClipStore& store = h.open();
                ASSERT_TRUE(store.syncControls().usesRecoveryStore());
                QDir vaultFolder(h.vault->payloadsDirectory());
                vaultFolder.cdUp();
                expectAliveAfterLogIndexesAreCut(h, store, vaultFolder.filePath(QStringLiteral("CloudSyncV2/Recovery.store")));
            } }),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace vorlen::test::storecore
