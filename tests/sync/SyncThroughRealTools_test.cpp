// The user's machines syncing through what real sync tools do to a folder:
// a key from elsewhere, a folder emptied and made anew, a file put back to an
// older version, conflict copies, junk and damaged files, temporary files, a
// tool that holds back a file that keeps changing, and a peer that reads no
// operation files.
#include "model/PayloadKeys.h"
#include "store/ClipSyncControls.h"
#include "sync/DriveBlobs.h"
#include "sync/DriveKeys.h"
#include "sync/DriveSnapshot.h"
#include "sync/SyncKeyFile.h"
#include "sync/SyncKeyFolderCheck.h"
#include "support/LogCapture.h"
#include "support/SampleDocuments.h"
#include "support/TestScale.h"
#include "support/sync/SyncMachines.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace vorlen::test {
namespace {

const QString junkWriter = QStringLiteral("0A0A0A0A-1111-2222-3333-444455556666");

// Bytes this process has read through read() and its kin so far.
qint64 bytesReadSoFar()
{
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : io.readAll().split('\n')) {
        if (line.startsWith("rchar:"))
            return line.mid(6).trimmed().toLongLong();
    }
    return 0;
}

QString stateName(SyncMachine& machine)
{
    return QStringLiteral("State/") + machine.deviceID() + QStringLiteral(".json");
}

// Writes the machine's changes as the tool delivers them: the state file
// folded from its operation files, and those removed a while later.
void foldAndClean(SyncMachine& machine)
{
    machine.clock.advance(ICloudDriveSyncCoordinator::foldDelay);
    machine.sync();
    machine.clock.advance(ICloudDriveSyncCoordinator::foldedOperationRetention);
    machine.sync();
}

TEST(SyncThroughRealTools, AKeyThatStrandsTheOthersIsRefusedOrConfirmedAndTheOthersKeepSyncing)
{
    SyncWorld w(3);
    w[0].copyText("shared by three");
    w.converge();

    // The key of a computer that never synced here, carried in a key file.
    QTemporaryDir stick;
    const QString keyFile = stick.filePath("stranger.vorlenkey");
    const QByteArray strangerKey = randomBytes(32);
    MemoryKeychain stranger;
    stranger.add(KeychainItem { PayloadKeys::defaultService(), PayloadKeys::syncKeyAccount(), std::nullopt, true,
        KeychainAccessibility::afterFirstUnlock, strangerKey });
    ASSERT_TRUE(SyncKeyFile::exportKey(stranger, PayloadKeys::defaultService(), "passphrase", keyFile, std::nullopt,
        SyncKeyFile::Limits::minimum()));

    SyncMachine& b = w[1];
    QStringList warnings;
    const auto tryOnTheFolder = [&](bool confirmed) {
        return [&, confirmed](const QByteArray& key) {
            const SyncKeyFolderCheck check
                = SyncKeyFolderCheck::check(b.coordinator().folderRoot().value(), b.deviceID(), b.syncKey(), key).value();
            if (!check.strandsOthers())
                return true;
            warnings.append(check.warning());
            return confirmed;
        };
    };
    const Expected<void> refused
        = SyncKeyFile::importKey(*b.keychain, PayloadKeys::defaultService(), "passphrase", keyFile, tryOnTheFolder(false));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), SyncKeyFileError::cancelled());
    QStringList others { w[0].deviceID() + ".json", w[2].deviceID() + ".json" };
    others.sort();
    EXPECT_EQ(warnings, QStringList { "This key does not open the 2 other computers' files in this folder: they will stop syncing with this "
                                      "computer. It opens no other computer's file in the sync folder. It does not open "
                                      + others.join(", ") + "." });
    EXPECT_EQ(b.syncKey(), userKey) << "nothing changes when the user cancels";

    // The user's own key raises no question.
    warnings.clear();
    const QString sameKeyFile = stick.filePath("same.vorlenkey");
    ASSERT_TRUE(SyncKeyFile::exportKey(*w[0].keychain, PayloadKeys::defaultService(), "passphrase", sameKeyFile, std::nullopt,
        SyncKeyFile::Limits::minimum()));
    ASSERT_TRUE(SyncKeyFile::importKey(*b.keychain, PayloadKeys::defaultService(), "passphrase", sameKeyFile, tryOnTheFolder(false)));
    EXPECT_TRUE(warnings.isEmpty());

    ASSERT_TRUE(SyncKeyFile::importKey(*b.keychain, PayloadKeys::defaultService(), "passphrase", keyFile, tryOnTheFolder(true)));
    EXPECT_EQ(b.syncKey(), strangerKey);
    b.coordinator().syncKeyChanged();
    w[0].copyText("from a after the import");
    b.copyText("from b under the stranger's key");
    w.converge();

    // a and c go on with each other, say which computer left and with which
    // key, and stay ready; b still reads them under the key it replaced, and
    // says that its own copies reach neither.
    EXPECT_TRUE(w[2].clip("from a after the import"));
    EXPECT_TRUE(b.clip("from a after the import"));
    const ICloudDriveWorker::UnreadableState bsFile { b.deviceID() + ".json", true, DriveKeys::keyIDOf(strangerKey) };
    for (int i : { 0, 2 }) {
        EXPECT_FALSE(w[i].clip("from b under the stranger's key"));
        EXPECT_EQ(w[i].phase(), (ICloudSyncPhase { ICloudSyncPhase::Case::synced,
                                    ICloudDriveSyncCoordinator::otherKeyMessage({ bsFile }, DriveKeys::keyIDOf(userKey)) }));
    }
    QList<ICloudDriveWorker::ReplacedKeyState> theirs { { w[0].deviceID() + ".json", DriveKeys::keyIDOf(userKey) },
        { w[2].deviceID() + ".json", DriveKeys::keyIDOf(userKey) } };
    std::sort(theirs.begin(), theirs.end(), [](const auto& x, const auto& y) { return x.fileName < y.fileName; });
    EXPECT_EQ(b.phase(), ICloudSyncPhase::unavailable(ICloudDriveSyncCoordinator::strandedMessage(theirs, {}, DriveKeys::keyIDOf(strangerKey))));

    // Back on the key the others share, b is ready again and its copy reaches them.
    b.importSyncKey(userKey);
    w.converge();
    EXPECT_EQ(b.phase(), ICloudSyncPhase::synced());
    EXPECT_TRUE(w[0].clip("from b under the stranger's key"));
    w.expectInStep();
}

TEST(SyncThroughRealTools, AFolderEmptiedAndMadeAnewHasEveryContentBackWithinOnePass)
{
    SyncWorld w(2);
    const QByteArray picture("\x89PNG a picture of the folder", 27);
    w[0].copyText("first text");
    w[0].copyBytes("image/png", picture, "a picture");
    w[1].copyText("from the second");
    w.converge();
    const QHash<QUuid, QList<QByteArray>> payloads = w[0].payloads();

    // Emptied everywhere, and made anew by the first pass that looks.
    ASSERT_TRUE(QDir(w.tool.centralPath()).removeRecursively());
    ASSERT_TRUE(QDir().mkpath(w.tool.centralPath()));
    for (auto& machine : w.machines)
        ASSERT_TRUE(QDir(machine->syncFolder + "/Vorlen").removeRecursively());
    w[0].sync();
    EXPECT_EQ(QDir(w[0].syncFolder + "/Vorlen/Payloads").entryList(QDir::Files).size(), 3) << "every content, the other's too";
    EXPECT_EQ(w[0].phase(), ICloudSyncPhase::synced());
    w.tool.round();

    SyncMachine& joining = w.add("c", 0, userKey);
    w.tool.download("c");
    joining.sync();
    EXPECT_EQ(joining.payloads(), payloads);
    EXPECT_EQ(joining.phase(), ICloudSyncPhase::synced());
    w.converge();
    w.expectInStep();
}

TEST(SyncThroughRealTools, AnOlderOwnStateFileIsWrittenAgainWhileRunningAndAfterARestart)
{
    SyncWorld w(2);
    SyncMachine& a = w[0];
    a.copyText("first");
    w.converge();
    a.copyText("second");
    a.sync();
    foldAndClean(a);
    w.tool.round();

    // A restored backup puts the file from before "second" back.
    w.tool.restoreOlderVersion(stateName(a));
    w.tool.download("a");
    LogCapture log;
    a.sync();
    EXPECT_TRUE(log.contains("not as it wrote it last")) << log.messages().join('\n').toStdString();
    w.tool.round();
    SyncMachine& late = w.add("c", 0, userKey);
    w.tool.download("c");
    late.sync();
    EXPECT_TRUE(late.clip("second")) << "a machine that joins gets what the older file lacked";

    // The same while the program is not running: the file it finds after a
    // start lacks a record it wrote.
    a.copyText("third");
    a.sync();
    foldAndClean(a);
    w.tool.round();
    const QString ownState = stateName(a);
    a.close();
    w.tool.restoreOlderVersion(ownState);
    w.tool.download("a");
    a.open();
    a.sync();
    w.tool.round();
    SyncMachine& later = w.add("d", 0, userKey);
    w.tool.download("d");
    later.sync();
    EXPECT_TRUE(later.clip("third"));
    w.converge();
    w.expectInStep();
}

TEST(SyncThroughRealTools, ConflictCopiesOfStateFilesAreMergedAndTheirWriterRemovesThem)
{
    SyncWorld w(2);
    SyncMachine& a = w[0];
    SyncMachine& b = w[1];
    a.copyText("one");
    w.converge();
    a.copyText("two");
    a.sync();
    foldAndClean(a);
    w.tool.upload("a");
    // The tool settled a conflict the other way: the older file stands, the
    // newer one beside it as a conflict copy, and the operation files are gone.
    const QByteArray newer = readFileBytes(w.tool.centralPath() + "/" + stateName(a));
    w.tool.restoreOlderVersion(stateName(a));
    const QString conflict = w.tool.addConflictCopy(stateName(a), newer);
    // A cloud client's conflict copy of b's file.
    b.copyText("three");
    b.sync();
    foldAndClean(b);
    w.tool.upload("b");
    const QString cloudConflict = w.tool.addConflictCopy(stateName(b), std::nullopt, SimulatedSyncTool::ConflictNames::cloudClient);
    ASSERT_TRUE(DriveSnapshot::conflictCopyOf(QFileInfo(conflict).fileName()));
    ASSERT_TRUE(DriveSnapshot::conflictCopyOf(QFileInfo(cloudConflict).fileName()));

    SyncMachine& late = w.add("c", 0, userKey);
    w.tool.download("c");
    late.sync();
    EXPECT_TRUE(late.clip("two")) << "the conflict copy holds what the file lacks";
    EXPECT_TRUE(late.clip("three"));
    EXPECT_EQ(late.phase(), ICloudSyncPhase::synced()) << "a conflict copy is no file that cannot be read";

    w.converge();
    w.expectInStep();
    const QStringList state = w.tool.centralFiles("State");
    EXPECT_FALSE(state.contains(QFileInfo(conflict).fileName())) << "its writer removes it once its file holds it";
    EXPECT_FALSE(state.contains(QFileInfo(cloudConflict).fileName()));
    EXPECT_EQ(state.size(), 3);
}

TEST(SyncThroughRealTools, JunkInStateAndADamagedBlobStopNothingAndAreReadOnce)
{
    SyncWorld w(2);
    SyncMachine& a = w[0];
    SyncMachine& b = w[1];
    a.copyText("before the junk");
    w.converge();

    // Junk under a writer's name, a large junk file, and a blob replaced by
    // random bytes of its size on the way.
    a.copyText("damaged on the way");
    a.sync();
    w.tool.upload("a");
    const QString central = w.tool.centralPath();
    ASSERT_TRUE(writeFileBytes(central + "/State/" + junkWriter + ".json", randomBytes(100)));
    const ClipPayloadRef damaged = a.clip("damaged on the way")->representations().first().payload;
    const QString lookup = KeyedBlobName::lookupKeyOf(DriveKeys(userKey, {}).blobNamingKeys().first(), damaged);
    const QStringList blobs = w.tool.centralFiles("Payloads").filter(QRegularExpression("^" + lookup));
    ASSERT_EQ(blobs.size(), 1);
    const QString blobPath = central + "/Payloads/" + blobs.first();
    ASSERT_TRUE(writeFileBytes(blobPath, randomBytes(QFileInfo(blobPath).size())));
    w.tool.download("b");

    // A large junk file under a writer's name costs the pass its header.
    const QString large = b.syncFolder + "/Vorlen/State/6F1C0E52-3C55-4B59-9E55-0D3B1D6A0C11.json";
    {
        QFile file(large);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(randomBytes(4096));
        ASSERT_TRUE(file.resize(qint64(200) << 20));
    }
    LogCapture log;
    const qint64 readBefore = bytesReadSoFar();
    b.sync();
    EXPECT_LT(bytesReadSoFar() - readBefore, qint64(16) << 20);
    EXPECT_TRUE(b.clip("damaged on the way")) << "sync goes on";
    ASSERT_TRUE(QFile::remove(large));
    for (int round = 0; round < 3; ++round) {
        a.copyText(QStringLiteral("after the junk %1").arg(round));
        b.copyText(QStringLiteral("from b %1").arg(round));
        w.converge(1);
    }
    for (int round = 0; round < 3; ++round) {
        EXPECT_TRUE(b.clip(QStringLiteral("after the junk %1").arg(round)));
        EXPECT_TRUE(a.clip(QStringLiteral("from b %1").arg(round)));
    }
    const QString unreadable = ICloudDriveSyncCoordinator::unreadableFileMessage({ junkWriter + ".json" });
    EXPECT_EQ(a.phase(), (ICloudSyncPhase { ICloudSyncPhase::Case::synced, unreadable }));
    ASSERT_TRUE(b.clip("damaged on the way"));
    EXPECT_TRUE(b.store->syncControls().cloudSync()->isAwaitingContent(b.clip("damaged on the way")->id()));
    EXPECT_EQ(b.phase(),
        (ICloudSyncPhase { ICloudSyncPhase::Case::syncing, ICloudDriveSyncCoordinator::awaitingContentMessage(1) + " " + unreadable }));
    // Read once by each machine, however many passes saw them.
    EXPECT_EQ(log.messages().filter("Ignored unreadable sync folder state " + junkWriter).size(), 2)
        << log.messages().join('\n').toStdString();
    EXPECT_EQ(log.messages().filter("Skipped payload blob for " + damaged.fileName).size(), 1) << log.messages().join('\n').toStdString();
}

// The key id header is public: anyone can put it before 200 MB of nothing.
// Files far larger than their kind can hold are refused from their size, on
// every computer, before a byte is read, and one of a size that padding
// never gives after its header (the files are sparse: a read would cost
// time and memory, not disk); they stay refused when they are touched.
TEST(SyncThroughRealTools, LargeFilesWithAValidHeaderAreRefusedFromTheirSizeAlone)
{
    SyncWorld w(2);
    w[0].copyText("before the large files");
    w.converge();

    const QByteArray header = DriveKeys(userKey, {}).seal("x").left(DriveKeys::headerLength);
    // Sizes that padding gives, as a sealed file of ours would have.
    const qint64 stateSize = DriveKeys::sealOverhead + paddedBlobLength(qint64(200) << 20);
    const qint64 operationSize = DriveKeys::sealOverhead + paddedBlobLength(qint64(2) << 20);
    ASSERT_GT(stateSize, ICloudDriveWorker::maximumStateFileBytes);
    ASSERT_GT(operationSize, ICloudDriveWorker::maximumOperationFileBytes);
    const QString stateName = junkWriter + ".json";
    const QString unpaddedName = QStringLiteral("0B0B0B0B-1111-2222-3333-444455556666.json");
    QStringList planted;
    for (auto& machine : w.machines) {
        const QString root = machine->syncFolder + "/Vorlen/";
        for (const auto& [path, size] : { std::pair { root + "State/" + stateName, stateSize },
                 std::pair { root + "Operations/" + junkWriter + ".0123456789abcdef.json", operationSize },
                 std::pair { root + "State/" + unpaddedName, DriveKeys::sealOverhead + (qint64(50) << 20) + 1 } }) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(header);
            ASSERT_TRUE(file.resize(size));
            planted.append(path);
        }
    }

    LogCapture log;
    qint64 read = 0;
    for (int round = 0; round < 3; ++round) {
        w[0].copyText(QStringLiteral("copy %1 beside the large files").arg(round));
        w[1].copyText(QStringLiteral("copy %1 from the other one").arg(round));
        const qint64 before = bytesReadSoFar();
        for (auto& machine : w.machines)
            machine->sync();
        read += bytesReadSoFar() - before;
        for (const QString& path : planted) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(60 * (round + 1)), QFileDevice::FileModificationTime));
        }
    }
    EXPECT_LT(read, qint64(4) << 20) << "no large file was read";
    const QString unreadable = ICloudDriveSyncCoordinator::unreadableFileMessage({ stateName, unpaddedName });
    for (auto& machine : w.machines)
        EXPECT_EQ(machine->phase(), (ICloudSyncPhase { ICloudSyncPhase::Case::synced, unreadable })) << machine->name.toStdString();
    // Each computer says it once, however often the files were touched.
    EXPECT_EQ(log.messages().filter("Ignored unreadable sync folder state " + stateName).size(), 2)
        << log.messages().join('\n').toStdString();
    EXPECT_EQ(log.messages().filter("more than the").size(), 4) << log.messages().join('\n').toStdString();
    EXPECT_EQ(log.messages().filter("Ignored unreadable sync folder state " + unpaddedName).size(), 2)
        << log.messages().join('\n').toStdString();

    // What each wrote meanwhile reaches the other (the simulated tool reads
    // whole files: the large ones go first).
    for (const QString& path : planted)
        ASSERT_TRUE(QFile::remove(path));
    w.converge();
    for (int round = 0; round < 3; ++round) {
        EXPECT_TRUE(w[1].clip(QStringLiteral("copy %1 beside the large files").arg(round)));
        EXPECT_TRUE(w[0].clip(QStringLiteral("copy %1 from the other one").arg(round)));
    }
}

// A file that names the key the folder's computers seal with, of a size that
// padding gives, is refused only once read whole. It is read once per
// version: passes, and touches that leave its header, nonce and tag as they
// were, read no more than its ends; a new nonce in its place is read again.
TEST(SyncThroughRealTools, APaddedFileUnderTheKeyIsReadOncePerVersion)
{
    SyncWorld w(1);
    SyncMachine& a = w[0];
    a.copyText("before the padded file");
    a.sync();
    const qint64 size = DriveKeys::sealOverhead + paddedBlobLength(qint64(60) << 20);
    ASSERT_LE(size, ICloudDriveWorker::maximumStateFileBytes);
    const QString name = junkWriter + ".json";
    const QString path = a.syncFolder + "/Vorlen/State/" + name;
    const auto plant = [&](char nonce) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        file.write(DriveKeys(userKey, {}).seal("x").left(DriveKeys::headerLength) + QByteArray(12, nonce));
        ASSERT_TRUE(file.resize(size));
    };
    const auto readDuring = [](const std::function<void()>& step) {
        const qint64 before = bytesReadSoFar();
        step();
        return bytesReadSoFar() - before;
    };

    plant('n');
    EXPECT_GE(readDuring([&] { a.sync(); }), size) << "read whole once";
    qint64 again = 0;
    for (int round = 0; round < 3; ++round) {
        again += readDuring([&] {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(60 * (round + 1)), QFileDevice::FileModificationTime));
            file.close();
            a.copyText(QStringLiteral("copy %1 beside the padded file").arg(round));
            a.sync();
        });
    }
    EXPECT_LT(again, size / 8) << "touched, it is not read again";

    plant('m');
    EXPECT_GE(readDuring([&] { a.sync(); }), size) << "another version in its place is read";
    EXPECT_LT(readDuring([&] {
        a.sync();
        a.sync();
    }),
        size / 8);
    EXPECT_EQ(a.phase(), (ICloudSyncPhase { ICloudSyncPhase::Case::synced, ICloudDriveSyncCoordinator::unreadableFileMessage({ name }) }));
    ASSERT_TRUE(QFile::remove(path));
    w.tool.upload("a");
    SyncMachine& b = w.add("b", 0, userKey);
    EXPECT_TRUE(b.clip("before the padded file"));
    EXPECT_TRUE(b.clip("copy 2 beside the padded file")) << "exports went on";
}

TEST(SyncThroughRealTools, TemporaryFilesOfTheToolAreLeftAlone)
{
    SyncWorld w(2);
    w[0].copyText("in transit");
    w[0].sync();
    w.tool.upload("a");
    w.tool.leaveTemporaryFiles("b");
    LogCapture log;
    w[1].sync();
    EXPECT_FALSE(w[1].clip("in transit"));
    EXPECT_EQ(w[1].phase(), ICloudSyncPhase::synced());
    EXPECT_FALSE(log.contains("Ignored")) << log.messages().join('\n').toStdString();
    w.tool.download("b");
    w[1].sync();
    EXPECT_TRUE(w[1].clip("in transit"));
}

// Copies 2 to 4 s apart through a tool that carries a file once it stood
// unchanged for 10 s, and holds back a file that keeps changing for up to a
// minute: each copy is a new operation file, carried on time.
TEST(SyncThroughRealTools, ABurstOfCopiesArrivesOnTimeThroughAToolThatHoldsChangingFiles)
{
    SyncWorld w(2);
    SyncMachine& a = w[0];
    SyncMachine& b = w[1];
    a.copyText("warm-up");
    w.converge();
    w.tool.holdChangingFiles(10, 60);

    const int copies = testScale(8, 20);
    QHash<QString, double> copiedAt;
    QList<double> latencies;
    double nextCopy = w.tool.now();
    int made = 0;
    for (int step = 0; step < 400 && latencies.size() < copies; ++step) {
        if (made < copies && w.tool.now() >= nextCopy) {
            const QString text = QStringLiteral("burst %1").arg(made++);
            a.copyText(text);
            copiedAt.insert(text, w.tool.now());
            nextCopy = w.tool.now() + 2 + (made % 3);
        }
        a.sync();
        w.tool.advance(1);
        b.clock.advance(1);
        w.tool.upload("a");
        w.tool.download("b");
        b.sync();
        for (auto it = copiedAt.begin(); it != copiedAt.end();) {
            if (b.clip(it.key())) {
                latencies.append(w.tool.now() - it.value());
                it = copiedAt.erase(it);
            } else {
                ++it;
            }
        }
    }
    ASSERT_EQ(latencies.size(), copies) << "copies still on the way: " << copiedAt.size();
    std::sort(latencies.begin(), latencies.end());
    EXPECT_LE(latencies.at(latencies.size() / 2), 15) << ::testing::PrintToString(latencies);
    EXPECT_LE(latencies.last(), 25) << ::testing::PrintToString(latencies);
}

// A peer of a build that reads no operation files (here: a tool that never
// carries them) gets everything from the state file once it is folded.
TEST(SyncThroughRealTools, APeerThatReadsNoOperationFilesConvergesFromStateFiles)
{
    SyncWorld w(2);
    SyncMachine& a = w[0];
    a.copyText("first");
    w.converge();
    const SimulatedSyncTool::Filter noOperations { "State/", "Payloads/" };
    a.copyText("through the state file");
    a.sync();
    w.tool.round(noOperations);
    w[1].sync();
    EXPECT_FALSE(w[1].clip("through the state file")) << "not folded yet";
    a.clock.advance(ICloudDriveSyncCoordinator::foldDelay);
    a.sync();
    w.tool.round(noOperations);
    w[1].sync();
    EXPECT_TRUE(w[1].clip("through the state file"));
    // The operation files go a while after the state file that holds them.
    EXPECT_FALSE(QDir(a.syncFolder + "/Vorlen/Operations").entryList(QDir::Files).isEmpty());
    a.clock.advance(ICloudDriveSyncCoordinator::foldedOperationRetention);
    a.sync();
    EXPECT_TRUE(QDir(a.syncFolder + "/Vorlen/Operations").entryList(QDir::Files).isEmpty());
}

} // namespace
} // namespace vorlen::test
