#include "StoreCoreHarness.h"
#include "platform/AppPaths.h"
#include "platform/persistence/ModelContext.h"
#include "store/ClipDeletion.h"
#include "store/ClipEdits.h"
#include "store/ClipIngest.h"
#include "store/ClipPayloadAccess.h"
#include "store/ClipSyncControls.h"

#include "support/EventLoopWait.h"
#include "support/PackedPayloadTime.h"

#include <condition_variable>
#include <mutex>


namespace vorlen::test::storecore {
namespace {

PayloadCheckReport checked(ClipStore& store)
{
    QFuture<PayloadCheckReport> future = store.payloadAccess().checkPayloadFiles();
    EXPECT_TRUE(waitUntil([&] { return future.isFinished(); }, 20000));
    return future.result();
}

// A payload-like file that nothing names, last written `secondsAgo` before the store's clock.
QString strayFile(StoreHarness& h, const QString& name, double secondsAgo)
{
    const QString path = QDir(h.vault->payloadsDirectory()).filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(h.vault->seal("left by a crash"));
    file.flush();
    EXPECT_TRUE(file.setFileTime(h.clock.now().addingSeconds(-secondsAgo).toQDateTime(), QFileDevice::FileModificationTime));
    return path;
}

// The same, packed as small payloads are now.
void strayPacked(StoreHarness& h, const QString& name, double secondsAgo)
{
    ASSERT_TRUE(h.vault->restoreSealed(name, h.vault->seal("left by a crash")));
    ASSERT_FALSE(QFileInfo::exists(QDir(h.vault->payloadsDirectory()).filePath(name)));
    // The pack is the vault's alone while it has it open.
    h.vault->releasePack();
    ASSERT_TRUE(test::setPackedPayloadTime(h.vault->packPath(), name, h.clock.now().addingSeconds(-secondsAgo).toQDateTime()));
}

TEST(ClipStorePayloadCheck, AKeyringThatLostOurKeyIsSaidOnceAndTheOldKeyOpensEverythingAgain)
{
    StoreHarness h;
    h.open().ingest().insertCapturedClip(h.textCapture(QStringLiteral("sealed before")));
    h.clock.advance(1);
    h.store->ingest().insertCapturedClip(h.imageCapture(QByteArray(PayloadFiles::checkOpenLimit + 10, 'p')));
    h.store.reset();
    QMap<QString, QByteArray> storedBefore;
    for (const PayloadVault::StoredFile& file : h.vault->storedFiles())
        storedBefore.insert(file.fileName, h.vault->sealedBytes(file.fileName).value());
    ASSERT_EQ(storedBefore.size(), 2);

    // Another desktop's wallet: it holds none of our keys, so the vault makes new ones.
    const std::shared_ptr<PayloadVault> original = h.vault;
    h.vault = PayloadVault::create(std::make_shared<MemoryKeychain>()).value();
    ClipStore& withNewKeyring = h.open(true);
    ASSERT_EQ(withNewKeyring.clips().size(), 2);
    // Its rows read as empty clips: sync would overwrite the other computers'
    // copies with them, so switching it on leaves it off for this run.
    withNewKeyring.setICloudSyncEnabled(true);
    EXPECT_TRUE(withNewKeyring.syncControls().isCloudSyncBlocked());
    EXPECT_FALSE(withNewKeyring.syncControls().iCloudSyncConfigured());
    const PayloadCheckReport report = checked(withNewKeyring);
    EXPECT_TRUE(report.keyringLacksSealingKey);
    // The log's summary counts them as what they are.
    EXPECT_EQ(report.checkedClips, 2);
    EXPECT_EQ(report.unopenedClips, 2);
    EXPECT_EQ(withNewKeyring.sealedWithAnotherKeyCount(), 2);
    EXPECT_EQ(report.removedOrphans, 0);
    EXPECT_EQ(withNewKeyring.lastErrorMessage(),
        QStringLiteral("Clips saved earlier were sealed with a key this keyring does not hold; they are kept unopened."));
    h.store.reset();
    for (auto it = storedBefore.cbegin(); it != storedBefore.cend(); ++it)
        EXPECT_EQ(original->sealedBytes(it.key()).value(), it.value()) << "left untouched: " << it.key().toStdString();

    h.vault = original;
    ClipStore& withOldKeyring = h.open(true);
    EXPECT_FALSE(withOldKeyring.syncControls().isCloudSyncBlocked());
    EXPECT_FALSE(checked(withOldKeyring).keyringLacksSealingKey);
    EXPECT_FALSE(withOldKeyring.lastErrorMessage());
    EXPECT_EQ(withOldKeyring.payloadAccess().plainText(*h.clipWithTitle(QStringLiteral("sealed before"))), QStringLiteral("sealed before"));
}

// A launch under the key that opened every clip before opens none of them to
// count the locked ones; a launch under another key opens them all, and
// the first key back counts what was written under the other meanwhile.
TEST(ClipStorePayloadCheck, OnlyALaunchUnderAnotherKeyOpensEveryClipToCountTheLockedOnes)
{
    StoreHarness h;
    for (int i = 0; i < 3; ++i) {
        h.open().ingest().insertCapturedClip(h.textCapture(QStringLiteral("sealed before %1").arg(i)));
        h.clock.advance(1);
    }
    ClipStore& again = h.open();
    EXPECT_EQ(again.context().pendingBoxesOpened(), 0);
    EXPECT_EQ(again.sealedWithAnotherKeyCount(), 0);

    const std::shared_ptr<PayloadVault> original = h.vault;
    h.vault = PayloadVault::create(std::make_shared<MemoryKeychain>()).value();
    ClipStore& withNewKeyring = h.open();
    EXPECT_EQ(withNewKeyring.sealedWithAnotherKeyCount(), 3);
    withNewKeyring.ingest().insertCapturedClip(h.textCapture(QStringLiteral("copied after the reset")));
    h.clock.advance(1);
    EXPECT_EQ(h.open().sealedWithAnotherKeyCount(), 3);

    h.vault = original;
    for (int launch = 0; launch < 2; ++launch) {
        ClipStore& withOldKeyring = h.open();
        EXPECT_EQ(withOldKeyring.sealedWithAnotherKeyCount(), 1) << launch;
        EXPECT_GT(withOldKeyring.context().pendingBoxesOpened(), 0) << launch;
    }
    ClipItemPtr locked;
    for (const ClipItemPtr& clip : h.store->clips())
        locked = clip->isSealedWithAnotherKey() ? clip : locked;
    ASSERT_TRUE(locked);
    h.store->deletion().deleteClip(locked);
    h.store->saveContext();
    h.open();
    EXPECT_EQ(h.open().sealedWithAnotherKeyCount(), 0);
    EXPECT_EQ(h.store->context().pendingBoxesOpened(), 0);
}

TEST(ClipStorePayloadCheck, CountsClipsThatDoNotOpenAndSweepsOldOrphans)
{
    StoreHarness h;
    ClipStore& store = h.open();
    store.ingest().insertCapturedClip(h.textCapture(QStringLiteral("whole")));
    h.clock.advance(1);
    store.ingest().insertCapturedClip(h.textCapture(QStringLiteral("lost its file")));
    const ClipRepresentation lost = h.clipWithTitle(QStringLiteral("lost its file"))->representations()[0];
    ASSERT_TRUE(h.vault->remove(lost.payload.fileName));
    const ClipRepresentation whole = h.clipWithTitle(QStringLiteral("whole"))->representations()[0];
    h.vault->releasePack();
    ASSERT_TRUE(test::setPackedPayloadTime(h.vault->packPath(), whole.payload.fileName,
        h.clock.now().addingSeconds(-3 * ClipPayloadAccess::orphanAge).toQDateTime()));
    const QString oldOrphan = strayFile(h, QStringLiteral("11111111-1111-1111-1111-111111111111.png"), ClipPayloadAccess::orphanAge + 60);
    const QString youngOrphan = strayFile(h, QStringLiteral("22222222-2222-2222-2222-222222222222.png"), ClipPayloadAccess::orphanAge - 60);
    const QString oldPacked = QStringLiteral("44444444-4444-4444-4444-444444444444.txt");
    const QString youngPacked = QStringLiteral("55555555-5555-5555-5555-555555555555.txt");
    strayPacked(h, oldPacked, ClipPayloadAccess::orphanAge + 60);
    strayPacked(h, youngPacked, ClipPayloadAccess::orphanAge - 60);

    const PayloadCheckReport report = checked(store);
    EXPECT_EQ(report.checkedClips, 2);
    EXPECT_EQ(report.missingClips, 1);
    EXPECT_FALSE(report.keyringLacksSealingKey);
    EXPECT_TRUE(report.swept);
    EXPECT_EQ(report.removedOrphans, 2);
    EXPECT_FALSE(QFile::exists(oldOrphan));
    EXPECT_FALSE(h.vault->exists(oldPacked));
    EXPECT_TRUE(h.vault->exists(QFileInfo(youngOrphan).fileName())) << "may be a capture in flight or a file a sync pass is about to adopt";
    // The small file an earlier build left is kept, packed now, with its write time.
    EXPECT_EQ(report.packedFiles, 1);
    EXPECT_FALSE(QFile::exists(youngOrphan));
    EXPECT_TRUE(h.vault->exists(youngPacked));
    EXPECT_TRUE(h.payloadFileExists(whole)) << "named by a record, however old";
    EXPECT_EQ(store.lastErrorMessage(),
        QStringLiteral("1 clip could not be opened: its saved content is missing, damaged or sealed with a key this keyring does not hold."));
}

TEST(ClipStorePayloadCheck, NothingIsSweptWhileTheRecoveryDatabaseStandsIn)
{
    StoreHarness h;
    h.open().ingest().insertCapturedClip(h.textCapture(QStringLiteral("in the main database")));
    h.store.reset();
    {
        QFile main(AppPaths::mainDatabasePath());
        ASSERT_TRUE(main.open(QIODevice::WriteOnly | QIODevice::Truncate));
        main.write(QByteArray(8192, '\x5a'));
    }
    const QString orphanLooking = strayFile(h, QStringLiteral("33333333-3333-3333-3333-333333333333.txt"), 3 * ClipPayloadAccess::orphanAge);
    ClipStore& store = h.open();
    ASSERT_TRUE(store.syncControls().usesRecoveryStore());
    const PayloadCheckReport report = checked(store);
    EXPECT_FALSE(report.swept);
    EXPECT_TRUE(QFile::exists(orphanLooking));
    EXPECT_EQ(h.vault->storedFiles().size(), 2);
}

// The check reads the clips' file lists a few milliseconds at a time, so that
// a copy arriving meanwhile does not wait for the whole history; it counts the
// list as it stands at the end: a clip copied meanwhile is checked, and one
// deleted meanwhile (its file gone with the save) is neither checked nor missing.
TEST(ClipStorePayloadCheck, AListThatChangesWhileItsFilesAreReadIsCheckedAsItStandsAtTheEnd)
{
    StoreHarness h;
    {
        ClipStore& store = h.open();
        // More clips than one step can read.
        for (int i = 0; i < 600; ++i) {
            const ParsedClip parsed = h.textCapture(QStringLiteral("stored text %1").arg(i));
            store.context().insert(ClipItem::initFromParsedClip(parsed, ClipCategory::history(), h.clock.now().addingSeconds(i - 600)));
        }
        ASSERT_TRUE(store.context().save());
    }
    ClipStore& store = h.open();
    ASSERT_EQ(store.clips().size(), 600);
    // The last clip of the list is read last: deleted before the reading gets there.
    const ClipItemPtr deleted = store.clips().last();
    const QString deletedFile = deleted->representations()[0].payload.fileName;
    QFuture<PayloadCheckReport> future = store.payloadAccess().checkPayloadFiles();
    EXPECT_FALSE(future.isFinished());
    store.ingest().insertCapturedClip(h.textCapture(QStringLiteral("copied while the files were read")));
    store.deletion().deleteClip(deleted);
    store.savePendingChanges();
    ASSERT_FALSE(h.vault->exists(deletedFile));
    ASSERT_TRUE(waitUntil([&] { return future.isFinished(); }, 20000));
    EXPECT_EQ(future.result().checkedClips, 600);
    EXPECT_EQ(future.result().affectedClips(), 0);
    EXPECT_TRUE(future.result().swept);
}

// The rows are read on a worker from copies made on the main thread, and the
// files looked at on another; what changes meanwhile is judged as it stands
// at the end: a clip edited to name another file is not missing its old one,
// a clip removed is not missing at all, and a clip whose file really is
// missing is still said to be, whatever else of it changed.
TEST(ClipStorePayloadCheck, ClipsEditedOrRemovedWhileTheWorkersRunAreJudgedAsTheyStandAtTheEnd)
{
    StoreHarness h;
    {
        ClipStore& first = h.open();
        for (int i = 0; i < 10; ++i) {
            first.ingest().insertCapturedClip(h.textCapture(QStringLiteral("clip %1").arg(i)));
            h.clock.advance(1);
        }
    }
    ClipStore& store = h.open();
    const PayloadCheckReport clean = checked(store);
    EXPECT_EQ(clean.checkedClips, 10);
    EXPECT_EQ(clean.affectedClips(), 0);
    EXPECT_EQ(store.context().pendingBoxesOpened(), 0) << "the rows' boxes are opened from copies, on the worker";

    const ClipItemPtr lost = h.clipWithTitle(QStringLiteral("clip 9"));
    ASSERT_TRUE(h.vault->remove(lost->representations()[0].payload.fileName));
    // Gives the clip a new file in place of its own, which goes.
    const auto editFile = [&](const ClipItemPtr& clip) {
        ClipRepresentation representation = clip->representations()[0];
        const QString old = representation.payload.fileName;
        representation.payload = h.vault->storePayload(QByteArrayLiteral("edited"), QStringLiteral("txt")).value();
        clip->setRepresentations({ representation });
        store.saveContext();
        ASSERT_TRUE(h.vault->remove(old));
    };
    const auto judgedAsTheyStand = [&](const PayloadCheckReport& report) {
        EXPECT_EQ(report.checkedClips, 9);
        EXPECT_EQ(report.missingClips, 1) << "the clip whose file is gone, though it was renamed meanwhile";
        EXPECT_EQ(report.damagedClips, 0);
        ASSERT_EQ(report.affected.size(), 1u);
        EXPECT_EQ(report.affected[0].clipID, lost->id());
        EXPECT_EQ(store.lastErrorMessage(),
            QStringLiteral("1 clip could not be opened: its saved content is missing, damaged or sealed with a key this keyring does not hold."));
    };

    // While the rows copied at once are read on the worker.
    QFuture<PayloadCheckReport> future = store.payloadAccess().checkPayloadFiles();
    EXPECT_FALSE(future.isFinished());
    editFile(h.clipWithTitle(QStringLiteral("clip 0")));
    store.deletion().deleteClip(h.clipWithTitle(QStringLiteral("clip 1")));
    store.savePendingChanges();
    store.edits().renameClip(lost, QStringLiteral("renamed"));
    ASSERT_TRUE(waitUntil([&] { return future.isFinished(); }, 20000));
    judgedAsTheyStand(future.result());

    // While the lists are final and the worker looks at the files.
    struct Gate {
        std::mutex mutex;
        std::condition_variable changed;
        bool reached = false;
        bool released = false;
        void release()
        {
            const std::lock_guard lock(mutex);
            released = true;
            changed.notify_all();
        }
        ~Gate()
        {
            release();
            ClipPayloadAccess::setBeforeLookingAtFilesForTests({});
        }
    } gate;
    ClipPayloadAccess::setBeforeLookingAtFilesForTests([&gate] {
        std::unique_lock lock(gate.mutex);
        gate.reached = true;
        gate.changed.notify_all();
        gate.changed.wait(lock, [&gate] { return gate.released; });
    });
    future = store.payloadAccess().checkPayloadFiles();
    ASSERT_TRUE(waitUntil([&] {
        const std::lock_guard lock(gate.mutex);
        return gate.reached;
    }, 20000));
    editFile(h.clipWithTitle(QStringLiteral("clip 2")));
    store.deletion().deleteClip(h.clipWithTitle(QStringLiteral("clip 3")));
    store.savePendingChanges();
    store.edits().renameClip(lost, QStringLiteral("renamed again"));
    gate.release();
    ASSERT_TRUE(waitUntil([&] { return future.isFinished(); }, 20000));
    judgedAsTheyStand(future.result());
}

// A check over an empty store ends on its worker almost at once, often while the
// store is still attaching what runs on its own thread afterwards: every one of
// them must answer once, with its report.
TEST(ClipStorePayloadCheck, ChecksThatEndAtOnceEachAnswerOnce)
{
    StoreHarness h;
    ClipStore& store = h.open();
    QList<QFuture<PayloadCheckReport>> futures;
    for (int i = 0; i < 300; ++i) {
        futures.append(store.payloadAccess().checkPayloadFiles());
        if (i % 10 == 0)
            QCoreApplication::processEvents();
    }
    ASSERT_TRUE(waitUntil([&] { return std::all_of(futures.cbegin(), futures.cend(), [](const auto& f) { return f.isFinished(); }); }, 20000));
    for (const QFuture<PayloadCheckReport>& future : futures) {
        ASSERT_EQ(future.resultCount(), 1);
        EXPECT_EQ(future.result().checkedClips, 0);
    }
}

// Payload files an earlier build wrote are bound to nothing: the check binds
// them to their clips where they lie. Bound files swapped between two clips,
// or one replaced by a link, are refused when read and counted as damaged.
TEST(ClipStorePayloadCheck, BindsEarlierFilesAndRefusesSwappedOrLinkedOnes)
{
    StoreHarness h;
    const QString text = QString(6000, u'w');
    const QByteArray image = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(70000, 'p');
    ClipStore& first = h.open();
    first.ingest().insertCapturedClip(h.textCapture(text));
    h.clock.advance(1);
    first.ingest().insertCapturedClip(h.imageCapture(image));
    h.store.reset();
    // As a build before bindings left them: each payload sealed under its name alone.
    for (const PayloadVault::StoredFile& file : h.vault->storedFiles()) {
        const QByteArray plain = h.vault->payloadData({ file.fileName, 0 }).value();
        ASSERT_TRUE(h.vault->restoreSealed(file.fileName, h.vault->seal(plain)));
    }

    ClipStore& store = h.open();
    ASSERT_EQ(store.clips().size(), 2);
    QList<ClipRepresentation> files;
    for (const ClipItemPtr& clip : store.clips())
        files.append(clip->representations().first());
    for (const ClipRepresentation& representation : std::as_const(files))
        EXPECT_FALSE(h.vault->sealedBytes(representation.payload.fileName).value().startsWith(PayloadVault::boundFileMagic()));
    PayloadCheckReport report = checked(store);
    EXPECT_EQ(report.boundFiles, 2);
    EXPECT_EQ(report.affectedClips(), 0);
    for (const ClipRepresentation& representation : std::as_const(files))
        EXPECT_TRUE(h.vault->sealedBytes(representation.payload.fileName).value().startsWith(PayloadVault::boundFileMagic()));
    EXPECT_EQ(store.payloadAccess().payloadData(files[0]).value(), image);
    EXPECT_EQ(store.payloadAccess().payloadData(files[1]).value(), text.toUtf8());
    EXPECT_EQ(checked(store).boundFiles, 0);

    const QString imagePath = h.vault->filePath(files[0].payload.fileName).value();
    const QString textPath = h.vault->filePath(files[1].payload.fileName).value();
    const auto swap = [&] {
        ASSERT_TRUE(QFile::rename(imagePath, imagePath + QStringLiteral(".swap")));
        ASSERT_TRUE(QFile::rename(textPath, imagePath));
        ASSERT_TRUE(QFile::rename(imagePath + QStringLiteral(".swap"), textPath));
    };
    swap();
    for (const ClipRepresentation& representation : std::as_const(files))
        EXPECT_FALSE(store.payloadAccess().payloadData(representation)) << qPrintable(representation.typeIdentifier);
    report = checked(store);
    EXPECT_EQ(report.damagedClips, 2);
    EXPECT_TRUE(store.lastErrorMessage().has_value());

    swap();
    const QString elsewhere = h.home.path() + QStringLiteral("/text-elsewhere");
    ASSERT_TRUE(QFile::rename(textPath, elsewhere));
    ASSERT_TRUE(QFile::link(elsewhere, textPath));
    EXPECT_EQ(store.payloadAccess().payloadData(files[0]).value(), image);
    EXPECT_FALSE(store.payloadAccess().payloadData(files[1]));
    report = checked(store);
    EXPECT_EQ(report.damagedClips, 1);
    EXPECT_EQ(report.boundFiles, 0);
}

} // namespace
} // namespace vorlen::test::storecore
