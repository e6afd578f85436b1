// Files a stranger (another user of a share, its host, a broken tool) puts
// into the sync folder: each case runs a real machine's passes over it and
// checks that nothing crashes, nothing outside the folder is touched, the
// machine's clips are intact, exports go on where they should, and the
// phase says what stands in the way.
#include "model/PayloadKeys.h"
#include "platform/Sha256.h"
#include "platform/Uuid.h"
#include "sync/CloudClip.h"
#include "sync/CloudEnvelope.h"
#include "sync/CloudRecordName.h"
#include "sync/CloudWireValues.h"
#include "sync/DriveKeys.h"
#include "support/LogCapture.h"
#include "support/NamedCase.h"
#include "support/SampleDocuments.h"
#include "support/sync/SyncMachines.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <sys/stat.h>

namespace vorlen::test {
namespace {

// A UUID with a five-character extension, which the newline case below cuts off with chopped(5).
const QString strangerName = QStringLiteral("6F1C0E52-3C55-4B59-9E55-0D3B1D6A0C11.json");

// A fatal assertion needs a function that returns void. It ends this helper only, so the calling
// test runs on, marked as failed.
void placeFile(const QString& path, const QByteArray& bytes)
{
    ASSERT_TRUE(writeFileBytes(path, bytes)) << path.toStdString();
}

void writeSparse(const QString& path, qint64 size)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    // Setting the length writes no data, so on a file system with sparse files even a terabyte
    // takes up next to no disk space.
    ASSERT_TRUE(file.resize(size)) << "the file system keeps no sparse file of " << size << " bytes";
}

// Every file below a folder: its mode, its time of change and its bytes' digest.
std::map<std::string, std::string> snapshotOf(const QString& folder)
{
    std::map<std::string, std::string> files;
    // Hidden and system entries are included so that dot files and broken links show up as well.
    // Links are listed but not descended into.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Looks at the link itself, not its target, so a folder replaced by a link shows as a
        // change of mode. If the call fails, the zeroed mode keeps the content from being read.
        struct stat status {};
        ::lstat(QFile::encodeName(path).constData(), &status);
        QFile file(path);
        // Only regular files are opened; folders, links and the like get the digest of empty
        // bytes.
        const QByteArray bytes = S_ISREG(status.st_mode) && file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        // The path is the key, so comparing two maps also finds added and removed files. The mode
        // is in octal, such as 100644 for a plain file. Times are whole seconds, but a change of
        // bytes within the same second still shows in the digest.
        files.emplace(QDir(folder).relativeFilePath(path).toStdString(),
            QStringLiteral("%1 %2 %3").arg(status.st_mode, 0, 8).arg(qlonglong(status.st_mtim.tv_sec)).arg(sha256Hex(bytes)).toStdString());
    }
    return files;
}

// A shared folder, a place outside it that looks like the folder's inside,
// and the user's machine syncing there.
struct HostileFolder {
    // The paths below are initialised from this member, so it has to come first. Being declared
    // first it is also destroyed last, after the machine that works inside it.
    QTemporaryDir base;
    QString shared = base.filePath("shared");
    QString outside = base.filePath("outside");
    QString root = shared + "/Vorlen";
    std::unique_ptr<SyncMachine> a;

    HostileFolder()
    {
        QDir().mkpath(shared);
        // The same subfolder names as in the sync folder, so that each link made by
        // replaceWithLink has a matching target.
        for (const char* folder : { "State", "Payloads", "Operations" })
            QDir().mkpath(outside + "/" + folder);
        QFile::setPermissions(outside, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup);
        // A blob-like name, old, that nothing references: a collection that
        // followed a link would remove it.
        placeFile(outside + "/Payloads/" + DriveBlobName::make("x.txt", 3, sha256Hex(QByteArray("abc"))), "not ours");
        placeFile(outside + "/Payloads/" + QString(32, 'a') + "-" + QString(32, 'b') + ".blob", "not ours either");
        placeFile(outside + "/notes.txt", "the user's own file");
        // One full sync before a case places its file, so the folders a case replaces or writes
        // into exist and "kept text" has been through a normal pass.
        a = std::make_unique<SyncMachine>("a", shared, userKey);
        a->open();
        a->copyText("kept text");
        a->sync();
    }

    void replaceWithLink(const QString& folder)
    {
        // An empty name stands for the root itself: "State" links root/State to outside/State,
        // while an empty name links the whole root to outside.
        const QString path = folder.isEmpty() ? root : root + "/" + folder;
        // A link cannot be made over an existing entry, so the folder goes first, along with
        // everything the first sync wrote into it.
        ASSERT_TRUE(QDir(path).removeRecursively());
        ASSERT_TRUE(QFile::link(folder.isEmpty() ? outside : outside + "/" + folder, path));
    }

    // An operation file of the user's other machine naming a payload of `byteCount` bytes.
    void placeClipNaming(const ClipPayloadRef& payload)
    {
        CloudClip clip;
        clip.id = QUuid::createUuid();
        clip.kindRaw = "text";
        clip.previewTitle = "names a huge payload";
        clip.categoryRaw = "history";
        clip.representations.append(ClipRepresentation { "text/plain;charset=utf-8", ClipRepresentationRole::plainText, payload, std::nullopt });
        const QByteArray body = encodeSortedJSONClip(clip).value();
        // The clip is wrapped three times: its JSON is the body of an envelope, the envelope is
        // the data of an operation, and the operation is sealed as a record file. The record name
        // is derived from the clip's id.
        const DriveOperation operation { prefixedSha256Name("clip", uuidString(clip.id)), "clip",
            encodeSortedJSON(CloudEnvelope { 2, { 5, "0B9E4C55-0000-4000-8000-000000000001" }, false, body }).value() };
        // Sealed under the same key the machine uses, so the file opens and its huge reference
        // reaches the payload import instead of being dropped as unreadable.
        placeFile(root + "/Operations/huge.json", sealDriveRecordFile(DriveKeys(userKey, {}), encodeSortedJSONValue(operation).value()));
    }
};

struct StrangerFileCase {
    const char* name;
    // Runs after the machine's first sync and after the outside folder was recorded, but before
    // log capture starts.
    std::function<void(HostileFolder&)> place;
    // Whether another machine gets a clip copied after the file appeared.
    bool exportsContinue;
    // The phase after the last pass of machine a, not after the first one that meets the file.
    ICloudSyncPhase::Case phase;
    // Said by the phase (empty: the phase carries no message).
    QString phaseSays;
    // Logged once, however many passes see the file unchanged.
    QString loggedOnce;
};

// The first two cases put the same kind of junk into State. Only the one named like a writer's
// state file is expected in the phase message and the log.
const StrangerFileCase strangerFileCases[] = {
    { "SmallJunkInStateUnderAnotherName",
        [](HostileFolder& f) { placeFile(f.root + "/State/junk.json", randomBytes(100)); }, true, ICloudSyncPhase::Case::synced, {}, {} },
    { "SmallJunkInStateUnderAWritersName",
        [](HostileFolder& f) { placeFile(f.root + "/State/" + strangerName, randomBytes(100)); }, true, ICloudSyncPhase::Case::synced,
        ICloudDriveSyncCoordinator::unreadableFileMessage({ strangerName }), "Ignored unreadable sync folder state " + strangerName },
    { "SmallJunkInOperations",
        [](HostileFolder& f) { placeFile(f.root + "/Operations/junk.json", randomBytes(100)); }, true, ICloudSyncPhase::Case::synced, {},
        "Ignored unreadable sync folder file junk.json" },
    { "SparseStateFileOf300MB",
        [](HostileFolder& f) { writeSparse(f.root + "/State/" + strangerName, qint64(300) << 20); }, true, ICloudSyncPhase::Case::synced,
        strangerName, "Ignored unreadable sync folder state " + strangerName },
    { "SparseOperationFileOf300MB",
        [](HostileFolder& f) { writeSparse(f.root + "/Operations/big.json", qint64(300) << 20); }, true, ICloudSyncPhase::Case::synced, {},
        "Ignored unreadable sync folder file big.json" },
    { "OwnStateFileOverwritten", [](HostileFolder& f) { placeFile(f.a->stateFilePath(), randomBytes(100)); }, true,
        ICloudSyncPhase::Case::synced, {}, {} },
    { "StateFolderIsALink", [](HostileFolder& f) { f.replaceWithLink("State"); }, false, ICloudSyncPhase::Case::unavailable,
        "Vorlen/State", {} },
    { "PayloadsFolderIsALink", [](HostileFolder& f) { f.replaceWithLink("Payloads"); }, false, ICloudSyncPhase::Case::unavailable,
        "Vorlen/Payloads", {} },
    { "RootIsALink", [](HostileFolder& f) { f.replaceWithLink({}); }, false, ICloudSyncPhase::Case::unavailable, "“Vorlen”", {} },
    { "BlobReferenceOf2To40Bytes",
        [](HostileFolder& f) {
            // The shift needs 64 bits: 1 << 40 is 1,099,511,627,776, far beyond an int.
            const ClipPayloadRef huge { "huge.txt", qint64(1) << 40 };
            f.placeClipNaming(huge);
            // Name and length both follow from the reference, seal overhead included, so neither
            // the file's name nor its size contradicts the clip. The clip's content cannot arrive,
            // hence the phase that still waits for one item.
            writeSparse(f.root + "/Payloads/" + DriveBlobName::make(huge.fileName, huge.byteCount, QString(64, 'c')),
                huge.byteCount + DriveKeys::sealOverhead);
        },
        true, ICloudSyncPhase::Case::syncing, ICloudDriveSyncCoordinator::awaitingContentMessage(1), "Skipped payload blob for huge.txt" },
    { "FileNamesWithANewline",
        [](HostileFolder& f) {
            // The log is expected to show this line break as a backslash and an n, which keeps the
            // forged text inside the message about the file.
            placeFile(f.root + "/Operations/x\nFolder sync failed: forged.json", randomBytes(100));
            // The line break sits between the UUID and the extension. Unlike the plain stranger
            // name, this one is expected to leave the phase without a message.
            placeFile(f.root + "/State/" + strangerName.chopped(5) + "\n.json", randomBytes(100));
        },
        true, ICloudSyncPhase::Case::synced, {}, "Ignored unreadable sync folder file x\\nFolder sync failed: forged.json" },
};

class HostileSyncFolder : public ::testing::TestWithParam<StrangerFileCase> { };

TEST_P(HostileSyncFolder, NothingOutsideIsTouchedClipsStayAndThePhaseSaysWhy)
{
    const StrangerFileCase& hostile = GetParam();
    HostileFolder f;
    // Taken after the set-up, which writes there itself, and before anything hostile is in place.
    const std::map<std::string, std::string> outsideBefore = snapshotOf(f.outside);
    hostile.place(f);
    LogCapture log;

    // Passes over the file, the last one after blob collection is due again.
    f.a->copyText("after the hostile file");
    f.a->sync();
    // A second pass over the unchanged file, without which logging once could not be told from
    // logging at every pass.
    f.a->sync();
    // One past the interval makes blob collection due again. The text copied next gives that same
    // pass something to export.
    f.a->clock.advance(ICloudDriveSyncCoordinator::blobCollectionInterval + 1);
    f.a->copyText("after the collection");
    f.a->sync();

    EXPECT_EQ(snapshotOf(f.outside), outsideBefore) << "nothing outside the sync folder is touched";
    for (const char* text : { "kept text", "after the hostile file", "after the collection" }) {
        const ClipItemPtr clip = f.a->clip(text);
        // Fatal, because the next line dereferences the clip.
        ASSERT_TRUE(clip) << text;
        EXPECT_EQ(f.a->payloads().value(clip->id()), QList<QByteArray> { text });
    }
    EXPECT_EQ(int(f.a->phase().kind), int(hostile.phase)) << ::testing::PrintToString(f.a->phase());
    if (hostile.phaseSays.isEmpty())
        EXPECT_TRUE(f.a->phase().message.isEmpty()) << ::testing::PrintToString(f.a->phase());
    else
        EXPECT_TRUE(f.a->phase().message.contains(hostile.phaseSays)) << ::testing::PrintToString(f.a->phase());
    if (!hostile.loggedOnce.isEmpty()) {
        const qsizetype said = std::count_if(log.messages().cbegin(), log.messages().cend(),
            [&](const QString& message) { return message.contains(hostile.loggedOnce); });
        // Exactly one message over three passes: none would hide the problem, and more would
        // repeat it for an unchanged file.
        EXPECT_EQ(said, 1) << log.messages().join('\n').toStdString();
    }
    // Checked in every case, not just the one with line breaks in its file names.
    for (const QString& message : log.messages())
        EXPECT_FALSE(message.contains(u'\n')) << "a name cannot start a log line of its own: " << message.toStdString();

    // Opened only now and with the same key, so any clip it holds has come through the shared
    // folder.
    SyncMachine b("b", f.shared, userKey);
    b.open();
    b.sync();
    if (hostile.exportsContinue) {
        const ClipItemPtr arrived = b.clip("after the collection");
        ASSERT_TRUE(arrived) << "the other machine gets what was copied after the file appeared";
        EXPECT_EQ(b.payloads().value(arrived->id()), QList<QByteArray> { "after the collection" });
        // In the case that overwrites the machine's own state file, b can only have read the clip
        // if the junk there was replaced or gone round by an operation file.
        EXPECT_TRUE(QFileInfo(f.a->stateFilePath()).isFile());
    } else {
        // While one of the folders is a link, the export has to stop altogether, so the last clip
        // must not reach b.
        EXPECT_FALSE(b.clip("after the collection"));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileSyncFolder, ::testing::ValuesIn(strangerFileCases), caseName);

// A link put back as a plain folder: sync takes up where it stopped.
TEST(HostileSyncFolderRecovery, AFolderThatIsALinkNoMoreIsSyncedAgain)
{
    HostileFolder f;
    f.replaceWithLink("State");
    f.a->copyText("waits for the folder");
    f.a->sync();
    // Fatal: if sync had not stopped here, the recovery below would prove nothing.
    ASSERT_EQ(f.a->phase().kind, ICloudSyncPhase::Case::unavailable);
    // Removes the link itself; the folder it points to stays.
    ASSERT_TRUE(QFile::remove(f.root + "/State"));
    // The new folder is empty, since replaceWithLink deleted the old contents. The next sync has
    // to put the state there again, not just add the waiting clip.
    ASSERT_TRUE(QDir().mkpath(f.root + "/State"));
    f.a->sync();
    // Compares the whole phase, not only its kind as above, against a plain synced one.
    EXPECT_EQ(f.a->phase(), ICloudSyncPhase::synced());
    SyncMachine b("b", f.shared, userKey);
    b.open();
    b.sync();
    EXPECT_TRUE(b.clip("waits for the folder"));
}

} // namespace
} // namespace vorlen::test
