#include "StoreCoreHarness.h"

#include "support/EventLoopWait.h"


namespace vorlen::test::storecore {
namespace {

PayloadCheckReport checked(ClipStore& store)
{
    QFuture<PayloadCheckReport> future = store.checkPayloadFiles();
    EXPECT_TRUE(waitUntil([&] { return future.isFinished(); }, 20000));
    return future.result();
}

QByteArray bytesOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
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

TEST(ClipStorePayloadCheck, AKeyringThatLostOurKeyIsSaidOnceAndTheOldKeyOpensEverythingAgain)
{
    StoreHarness h;
    h.open().insertCapturedClip(h.textCapture(QStringLiteral("sealed before")));
    h.clock.advance(1);
    h.store->insertCapturedClip(h.imageCapture(QByteArray(PayloadFiles::checkOpenLimit + 10, 'p')));
    h.store.reset();
    const QDir payloads(h.vault->payloadsDirectory());
    QMap<QString, QByteArray> filesBefore;
    for (const QString& name : payloads.entryList(QDir::Files))
        filesBefore.insert(name, bytesOf(payloads.filePath(name)));

    // Another desktop's wallet: it holds none of our keys, so the vault makes new ones.
    const std::shared_ptr<PayloadVault> original = h.vault;
    h.vault = PayloadVault::create(std::make_shared<MemoryKeychain>()).value();
    ClipStore& withNewKeyring = h.open();
    ASSERT_EQ(withNewKeyring.clips().size(), 2);
    const PayloadCheckReport report = checked(withNewKeyring);
    EXPECT_TRUE(report.keyringLacksSealingKey);
    EXPECT_EQ(report.removedOrphans, 0);
    EXPECT_EQ(withNewKeyring.lastErrorMessage(),
        QStringLiteral("Clips saved earlier were sealed with a key this keyring does not hold; they are kept unopened."));
    h.store.reset();
    for (auto it = filesBefore.cbegin(); it != filesBefore.cend(); ++it)
        EXPECT_EQ(bytesOf(payloads.filePath(it.key())), it.value()) << "left untouched: " << it.key().toStdString();

    h.vault = original;
    ClipStore& withOldKeyring = h.open();
    EXPECT_FALSE(checked(withOldKeyring).keyringLacksSealingKey);
    EXPECT_FALSE(withOldKeyring.lastErrorMessage());
    EXPECT_EQ(withOldKeyring.plainText(*h.clipWithTitle(QStringLiteral("sealed before"))), QStringLiteral("sealed before"));
}

TEST(ClipStorePayloadCheck, CountsClipsThatDoNotOpenAndSweepsOldOrphans)
{
    StoreHarness h;
    ClipStore& store = h.open();
    store.insertCapturedClip(h.textCapture(QStringLiteral("whole")));
    h.clock.advance(1);
    store.insertCapturedClip(h.textCapture(QStringLiteral("lost its file")));
    const ClipRepresentation lost = h.clipWithTitle(QStringLiteral("lost its file"))->representations()[0];
    ASSERT_TRUE(QFile::remove(QDir(h.vault->payloadsDirectory()).filePath(lost.payload.fileName)));
    const ClipRepresentation whole = h.clipWithTitle(QStringLiteral("whole"))->representations()[0];
    QFile named(QDir(h.vault->payloadsDirectory()).filePath(whole.payload.fileName));
    ASSERT_TRUE(named.open(QIODevice::ReadWrite));
    ASSERT_TRUE(named.setFileTime(h.clock.now().addingSeconds(-3 * ClipStore::orphanAge).toQDateTime(), QFileDevice::FileModificationTime));
    named.close();
    const QString oldOrphan = strayFile(h, QStringLiteral("11111111-1111-1111-1111-111111111111.png"), ClipStore::orphanAge + 60);
    const QString youngOrphan = strayFile(h, QStringLiteral("22222222-2222-2222-2222-222222222222.png"), ClipStore::orphanAge - 60);

    const PayloadCheckReport report = checked(store);
    EXPECT_EQ(report.checkedClips, 2);
    EXPECT_EQ(report.missingClips, 1);
    EXPECT_FALSE(report.keyringLacksSealingKey);
    EXPECT_TRUE(report.swept);
    EXPECT_EQ(report.removedOrphans, 1);
    EXPECT_FALSE(QFile::exists(oldOrphan));
    EXPECT_TRUE(QFile::exists(youngOrphan)) << "may be a capture in flight or a file a sync pass is about to adopt";
    EXPECT_TRUE(h.payloadFileExists(whole)) << "named by a record, however old";
    EXPECT_EQ(store.lastErrorMessage(),
        QStringLiteral("1 clip could not be opened: its saved content is missing, damaged or sealed with a key this keyring does not hold."));
}

TEST(ClipStorePayloadCheck, NothingIsSweptWhileTheRecoveryDatabaseStandsIn)
{
    StoreHarness h;
    h.open().insertCapturedClip(h.textCapture(QStringLiteral("in the main database")));
    h.store.reset();
    {
        QFile main(ClipStore::mainDatabasePath());
        ASSERT_TRUE(main.open(QIODevice::WriteOnly | QIODevice::Truncate));
        main.write(QByteArray(8192, '\x5a'));
    }
    const QString orphanLooking = strayFile(h, QStringLiteral("33333333-3333-3333-3333-333333333333.txt"), 3 * ClipStore::orphanAge);
    ClipStore& store = h.open();
    ASSERT_TRUE(store.usesRecoveryStore());
    const PayloadCheckReport report = checked(store);
    EXPECT_FALSE(report.swept);
    EXPECT_TRUE(QFile::exists(orphanLooking));
    EXPECT_EQ(QDir(h.vault->payloadsDirectory()).entryList(QDir::Files).size(), 2);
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
        futures.append(store.checkPayloadFiles());
        if (i % 10 == 0)
            QCoreApplication::processEvents();
    }
    ASSERT_TRUE(waitUntil([&] { return std::all_of(futures.cbegin(), futures.cend(), [](const auto& f) { return f.isFinished(); }); }, 20000));
    for (const QFuture<PayloadCheckReport>& future : futures) {
        ASSERT_EQ(future.resultCount(), 1);
        EXPECT_EQ(future.result().checkedClips, 0);
    }
}

} // namespace
} // namespace vorlen::test::storecore
