/*
 * Runs sync passes of one or two test machines against a temporary folder and checks the files,
 * journals, vaults and log lines that result. A typical test stores a clip on A, lets A's pass
 * write a state file and a blob, then runs B's pass over the same folder and compares what B took
 * in. Faults are made by writing or altering files between passes, so the order of place, capture
 * log and pass matters. The remaining tests cover reclaiming old blobs against a supplied time, a
 * cancelled export, and a sync folder that is unset or absent.
 */
#include "DriveHarness.h"

#include "model/CloudSyncError.h"
#include "platform/Uuid.h"
#include "platform/Sha256.h"
#include "sync/CloudWireValues.h"
#include "sync/DriveBlobs.h"
#include "support/LogCapture.h"
#include "support/NamedCase.h"
#include "support/StoredPayloads.h"

#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

using namespace vorlen;
using vorlen::test::DriveMachine;
using vorlen::test::LogCapture;
using vorlen::test::PassReport;

namespace {

// A file that cannot be opened gives an empty array, the same as an empty file. A check that some
// text is absent would pass on that, so a caller has to assert that the bytes are not empty first.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Truncation matters because tests overwrite longer files, such as a blob cut by one byte.
// ASSERT_TRUE needs a void function and leaves just this helper, so after a failed open the
// calling test still runs on.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
}

QStringList filesBelow(const QString& folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(it.next());
    return files;
}

// Gives bare names without the folder. The pattern needs the .blob ending, so a stray notes.txt is
// not counted, and a Payloads folder that does not exist gives an empty list.
QStringList blobNames(const QString& root)
{
    return QDir(root + "/Payloads").entryList({ "*.blob" }, QDir::Files);
}

// Two machines of one user over one sync folder, sharing the synchronisable
// key as an imported key file would.
struct TwoMachines {
    // Declared before the machines because their initialisers use its path; being destroyed last,
    // the folder also outlives both of them.
    QTemporaryDir syncFolder;
    DriveMachine a { syncFolder.path() };
    DriveMachine b { syncFolder.path() };
    // B takes A's key before either machine runs a pass, so whatever A seals can be opened by B
    // from the first pass on.
    TwoMachines() { b.takeSyncKey(a.syncKey()); }
    QString root() { return a.root(); }
};

} // namespace

// Follows one clip the whole way: A exports it, the sealed files are inspected on disk, B takes it
// in, and two more passes on A show the exchange coming to rest.
TEST(ICloudDriveWorker, ClipsTravelSealedFromOneMachineToTheOther)
{
    TwoMachines machines;
    const auto clip = machines.a.addStoredClip("travelling text");
    const PassReport first = machines.a.pass();
    EXPECT_TRUE(first.exported);
    for (const auto& entry : machines.a.harness.journal->entries())
        EXPECT_FALSE(entry->pending());

    const QString root = machines.root();
    for (const QString& folder : { "Operations", "Payloads", "State", "Quarantine" }) {
        const QFileInfo info(root + "/" + folder);
        EXPECT_TRUE(info.isDir()) << folder.toStdString();
        // In Qt's permission flags the low two hex digits are the group and other bits, so masking
        // with 0x0077 must leave 0. For example, group read is 0x0040 and would show up here.
        EXPECT_EQ(info.permissions() & 0x0077, 0) << "only the owner reaches " << folder.toStdString();
    }
    const QString stateFile = root + "/State/" + machines.a.harness.journal->checkpoint().deviceID() + ".json";
    const QByteArray sealed = readAll(stateFile);
    // Stops here on an unreadable file, since the next check, that a word is absent, would pass on
    // empty bytes.
    ASSERT_FALSE(sealed.isEmpty());
    EXPECT_FALSE(sealed.contains("operations")) << "nothing of the user's in the clear";
    EXPECT_EQ(QFileInfo(stateFile).permissions() & 0x0077, 0);
    ASSERT_EQ(blobNames(root).size(), 1);
    EXPECT_FALSE(readAll(root + "/Payloads/" + blobNames(root).first()).contains("travelling text"));
    // The sealed file starts with four fixed bytes, followed at offset 4 by the ID of the key,
    // which can therefore be read without opening the seal.
    EXPECT_EQ(sealed.left(4), QByteArray("VLN\x01", 4));
    EXPECT_EQ(sealed.mid(4, DriveKeys::keyIDLength), machines.a.keys()->keyID()) << "the header names the key";
    // Taking off the seal's overhead leaves the padded length. One byte less than that must round
    // up to the same length, which shows that the content ends on a bucket boundary.
    EXPECT_EQ(paddedBlobLength(sealed.size() - DriveKeys::sealOverhead - 1), sealed.size() - DriveKeys::sealOverhead)
        << "padded to a bucket";
    const QByteArray plain = openDriveRecordFile(sealed, *machines.a.keys()).value();
    const DriveSnapshot snapshot = decodeSortedJSON<DriveSnapshot>(plain).value();
    EXPECT_EQ(snapshot.version, 3);
    EXPECT_EQ(snapshot.generation, 1);
    // The 29 bytes are the opening brace, the 12 of "generation" in quotes, a colon, the 1, a
    // comma, the 12 of "operations" in quotes and a colon. Sorted keys put generation ahead of
    // operations.
    EXPECT_EQ(plain.left(29), "{\"generation\":1,\"operations\":") << "keys written sorted";

    const PassReport arrived = machines.b.pass();
    EXPECT_EQ(arrived.blobs.stored.size(), 1);
    const auto clips = machines.b.clips();
    ASSERT_EQ(clips.size(), 1);
    EXPECT_EQ(clips.first()->id(), clip->id());
    // Reading the payload back through B's vault shows that the blob was opened and stored there,
    // not just that the clip's record arrived.
    EXPECT_EQ(machines.b.harness.vault->payloadData(clips.first()->representations().first().payload).value(), "travelling text");
    // A short text is packed, not a file, on the machine it left and the one it reached.
    const QString payloadName = clip->representations().first().payload.fileName;
    for (const DriveMachine* machine : { &machines.a, &machines.b })
        EXPECT_FALSE(QFileInfo::exists(machine->harness.vault->filePath(payloadName).value()));
    ASSERT_EQ(arrived.notified.size(), 1);
    EXPECT_TRUE(arrived.notified.first().contains(clip->id()));
    // B's harness derives the entry name from the clip's ID, and finding the entry under it shows
    // that both machines name the same clip alike.
    const auto entry = machines.b.harness.journal->entry(machines.b.harness.clipName(*clip));
    ASSERT_TRUE(entry);
    EXPECT_TRUE(entry->applied());

    // A reads B's new state file once; after that nothing changed, and a
    // pass opens no state file and writes nothing.
    const PassReport settling = machines.a.pass();
    EXPECT_EQ(settling.snapshots.files.size(), 1);
    const QFileInfo before(stateFile);
    const PassReport idle = machines.a.pass();
    EXPECT_FALSE(idle.exported);
    EXPECT_TRUE(idle.snapshots.files.isEmpty());
    // The two files are A's own state and B's, both skipped because neither changed since A last
    // dealt with it.
    EXPECT_EQ(idle.snapshots.unchanged, 2);
    EXPECT_EQ(QFileInfo(stateFile).lastModified(), before.lastModified());
}

// ---------------------------------------------------------------------------
// Hostile files: each is refused with its log line, and machine B loses
// nothing of its own journal or vault.

namespace {

// Writer ID for the state files placed by hand. Its letters are upper case, which the
// WriterUnlikeTheFileName case relies on when it lowers them to get an ID that differs from the
// file name.
const QString otherWriter = QStringLiteral("6F1C0E52-3C55-4B59-9E55-0D3B1D6A0C11");

// Takes the version and writer as arguments so that a case can encode a snapshot with a wrong
// value in just one of them, while the JSON itself stays well formed.
QByteArray snapshotBytes(qint64 version, const QString& writer, const QList<DriveOperation>& operations)
{
    return encodeSortedJSONSnapshot(version, writer, operations).value();
}

// The clip body and envelope are well formed whatever the arguments are, so when a snapshot is
// refused the cause is the name, kind or counter that the case chose.
DriveOperation namedOperation(const QString& name, const QString& kind, qint64 counter, const QString& writer = otherWriter)
{
    CloudClip clip;
    clip.id = QUuid::createUuid();
    clip.kindRaw = "text";
    clip.previewTitle = "hostile";
    const QByteArray body = encodeSortedJSONClip(clip).value();
    return { name, kind, encodeSortedJSON(CloudEnvelope { 2, { counter, writer }, false, body }).value() };
}

// An operation meant to pass validation, with a fresh random name at each call. Cases use it where
// the fault lies elsewhere, in the seal, the version, the writer or the file type.
DriveOperation validOperation()
{
    return namedOperation(prefixedSha256Name("clip", QUuid::createUuid().toString()), "clip", 5);
}

struct HostileCase {
    const char* name;
    // Puts the hostile file into the folder; `keys` seal as the user's machines do.
    std::function<void(const QString& root, const DriveKeys& keys)> place;
    // Text that must appear in the log after B's pass. Some cases give the reason as well, others
    // just the start of the message, and those do not pin down why the file was refused.
    const char* logged;
};

// The file name is separate from the writer inside the sealed bytes, so the two can be made to
// disagree or a conflict copy's name can be used.
void placeState(const QString& root, const QString& fileName, const QByteArray& sealed)
{
    writeFile(root + "/State/" + fileName, sealed);
}

// Seals with the keys it is given and names the file after its writer, so seal and name are both
// right and the refusal has to come from the version or the operations.
void placeSnapshot(const QString& root, const DriveKeys& keys, const QList<DriveOperation>& operations, qint64 version = 3)
{
    placeState(root, otherWriter + ".json", sealDriveRecordFile(keys, snapshotBytes(version, otherWriter, operations)));
}

// Each entry breaks one thing and keeps the rest valid where it can, so that the log line belongs
// to that one rule. To add a case, give a place function that leaves a single fault and the text
// its refusal logs.
const HostileCase hostileCases[] = {
    { "BadJsonInsideAGoodSeal", [](const QString& root, const DriveKeys& keys) { placeState(root, otherWriter + ".json", sealDriveRecordFile(keys, "{\"operations\":[")); },
        "Ignored unreadable sync folder state 6F1C0E52-3C55-4B59-9E55-0D3B1D6A0C11.json: A sync record failed validation" },
    { "SnapshotVersion4", [](const QString& root, const DriveKeys& keys) { placeSnapshot(root, keys, { validOperation() }, 4); },
        "Ignored unreadable sync folder state 6F1C0E52-3C55-4B59-9E55-0D3B1D6A0C11.json: A sync record failed validation" },
    { "EnvelopeVersion3",
        [](const QString& root, const DriveKeys& keys) {
            DriveOperation operation = validOperation();
            CloudEnvelope envelope = CloudEnvelope::decode(operation.wireData).value();
            envelope.version = 3;
            operation.wireData = encodeSortedJSON(envelope).value();
            // A valid operation comes first, beside the altered one. The test still expects two
            // clips and an unmoved clock afterwards, so one bad operation keeps the whole file
            // out.
            placeSnapshot(root, keys, { validOperation(), operation });
        },
        "Ignored unreadable sync folder state 6F1C0E52" },
    { "WriterUnlikeTheFileName",
        [](const QString& root, const DriveKeys& keys) {
            // Same ID in lower case inside, upper case in the file name: the two are compared with
            // case, so this counts as another writer.
            placeState(root, otherWriter + ".json", sealDriveRecordFile(keys, snapshotBytes(3, otherWriter.toLower(), { validOperation() })));
        },
        "Ignored unreadable sync folder state 6F1C0E52-3C55-4B59-9E55-0D3B1D6A0C11.json" },
    { "NameClimbingOut", [](const QString& root, const DriveKeys& keys) { placeSnapshot(root, keys, { namedOperation("../x", "clip", 1) }); },
        "Ignored unreadable sync folder state 6F1C0E52" },
    { "NameWithASlash", [](const QString& root, const DriveKeys& keys) { placeSnapshot(root, keys, { namedOperation("a/b", "clip", 1) }); },
        "Ignored unreadable sync folder state 6F1C0E52" },
    { "KindAsset", [](const QString& root, const DriveKeys& keys) { placeSnapshot(root, keys, { namedOperation("asset-1", "asset", 1) }); },
        "Ignored unreadable sync folder state 6F1C0E52" },
    { "CounterMinusOne", [](const QString& root, const DriveKeys& keys) { placeSnapshot(root, keys, { namedOperation("clip-x", "clip", -1) }); },
        "Ignored unreadable sync folder state 6F1C0E52" },
    { "CounterBeyondTheLimit",
        [](const QString& root, const DriveKeys& keys) { placeSnapshot(root, keys, { namedOperation("clip-x", "clip", (qint64(1) << 62) + 1) }); },
        "Ignored unreadable sync folder state 6F1C0E52" },
    { "CounterInt64Max",
        [](const QString& root, const DriveKeys& keys) {
            // The largest signed 64-bit value. Adding one to it would overflow, so a clock that
            // took it over could not count on.
            placeSnapshot(root, keys, { namedOperation("clip-x", "clip", std::numeric_limits<qint64>::max()) });
        },
        "Ignored unreadable sync folder state 6F1C0E52" },
    { "SparseStateFileOf300MiB",
        [](const QString& root, const DriveKeys&) {
            QFile file(root + "/State/" + otherWriter + ".json");
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            // Sets the length to 314,572,800 bytes without writing any content. The message names
            // the size limit of 67,108,904, so the refusal is about the length and not about a
            // seal that fails to open.
            ASSERT_TRUE(file.resize(qint64(300) << 20));
        },
        "more than the 67108904 allowed" },
    { "FifoNamedLikeAStateFile",
        [](const QString& root, const DriveKeys&) {
            // Opening a FIFO for reading normally blocks until a writer appears. None ever does
            // here, so a pass that opened it that way would hang instead of logging.
            ASSERT_EQ(::mkfifo(QFile::encodeName(root + "/State/" + otherWriter + ".json").constData(), 0600), 0);
        },
        "Ignored unreadable sync folder state 6F1C0E52-3C55-4B59-9E55-0D3B1D6A0C11.json: It is not a regular file." },
    { "SymbolicLink",
        [](const QString& root, const DriveKeys& keys) {
            // The target holds a properly sealed, valid snapshot, so nothing but the link itself
            // can cause the refusal. It lies one level above the root, outside the folders that a
            // pass reads.
            const QString target = root + "/../outside.json";
            writeFile(target, sealDriveRecordFile(keys, snapshotBytes(3, otherWriter, { validOperation() })));
            ASSERT_TRUE(QFile::link(target, root + "/State/" + otherWriter + ".json"));
        },
        "Ignored unreadable sync folder state 6F1C0E52-3C55-4B59-9E55-0D3B1D6A0C11.json: It is not a regular file." },
    { "SealedUnderAnotherKey",
        [](const QString& root, const DriveKeys&) {
            // A key of the right length, 32 bytes, that neither machine holds.
            QByteArray key(32, '\x5a');
            placeState(root, otherWriter + ".json", PayloadVault::sealBox(snapshotBytes(3, otherWriter, { validOperation() }), key));
        },
        "Ignored unreadable sync folder state 6F1C0E52-3C55-4B59-9E55-0D3B1D6A0C11.json: It does not open with this computer's sync keys" },
    { "OperationFileUnderAnotherKey",
        [](const QString& root, const DriveKeys&) {
            // Goes to Operations and not State, which is why the expected message speaks of a sync
            // folder file. The operation inside is valid; the key is what fails.
            writeFile(root + "/Operations/op.json", PayloadVault::sealBox(encodeSortedJSONValue(validOperation()).value(), QByteArray(32, 'k')));
        },
        "Ignored unreadable sync folder file op.json" },
    { "OperationFileWithAnUnsafeName",
        [](const QString& root, const DriveKeys& keys) {
            // Sealed with the user's own keys, so it opens and the name check on the operation
            // inside has to refuse it.
            writeFile(root + "/Operations/op.json", sealDriveRecordFile(keys, encodeSortedJSONValue(namedOperation("../x", "clip", 1)).value()));
        },
        "Ignored unreadable sync folder file op.json: A sync record failed validation" },
};

class HostileFiles : public testing::TestWithParam<HostileCase> { };

} // namespace

// Brings B to a settled state holding A's clip and its own, records it, adds one hostile file and
// runs one more pass. The clip count and the clock would also show if any part of the refused file
// had been merged.
TEST_P(HostileFiles, AreRefusedWithTheirLogLineAndNothingIsLost)
{
    const HostileCase& hostile = GetParam();
    TwoMachines machines;
    machines.a.addStoredClip("from machine a");
    machines.a.pass();
    const auto own = machines.b.addStoredClip("machine b's own");
    machines.b.pass();
    // Taken after B's pass, so the record includes the entry that came from A as well as B's own.
    const test::JournalState journalBefore = machines.b.harness.state();
    const QStringList vaultBefore = test::storedPayloadNames(*machines.b.harness.vault);

    const QString root = machines.root();
    hostile.place(root, *machines.a.keys());
    // Capturing starts after the setup passes, so the expected line has to come from the pass that
    // meets the hostile file.
    LogCapture log;
    const PassReport report = machines.b.pass();
    EXPECT_TRUE(log.contains(hostile.logged)) << log.messages().join('\n').toStdString();

    // B's own records, entries and payloads are all still there.
    const test::JournalState journalAfter = machines.b.harness.state();
    // Walks the entries from before, so the loss or change of any of them is caught: a missing
    // entry gives empty wire data, which does not match.
    for (auto it = journalBefore.entries.cbegin(); it != journalBefore.entries.cend(); ++it)
        EXPECT_EQ(journalAfter.entries.value(it.key()).wireData, it->wireData);
    EXPECT_GE(journalAfter.clock, journalBefore.clock);
    // Operations in these files carry counters such as 5 or the 64-bit maximum. Taking in a large
    // one would push the clock up and show here.
    EXPECT_EQ(journalAfter.clock, journalBefore.clock) << "nothing refused moves the clock";
    for (const QString& file : vaultBefore)
        EXPECT_TRUE(machines.b.harness.vault->exists(file)) << file.toStdString();
    EXPECT_EQ(machines.b.harness.vault->payloadData(own->representations().first().payload).value(), "machine b's own");
    // One clip from A and one of B's own. A third would mean that an operation from the refused
    // file got through.
    EXPECT_EQ(machines.b.clips().size(), 2);
    EXPECT_TRUE(report.mergeFailures.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(SyncFolder, HostileFiles, testing::ValuesIn(hostileCases), test::caseName);

// A refused file is reported on every pass, but read (and logged) again
// only once it changed; a name that is not a writer's is no state file.
TEST(ICloudDriveWorker, RefusedStateFilesAreReportedEveryPassAndReadAgainOnceChanged)
{
    TwoMachines machines;
    const QString root = machines.root();
    const QString refused = otherWriter + ".json";
    const QString earlierBuilds = "0A0A0A0A-1111-2222-3333-444455556666.json";
    // Used with sealDriveRecordFile, which puts the key's ID in the header, so B can tell that the
    // file belongs to another key.
    const DriveKeys foreign(QByteArray(32, 'z'), {});
    placeState(root, refused, sealDriveRecordFile(foreign, snapshotBytes(3, otherWriter, { validOperation() })));
    // A bare box under a key not here, as an earlier build sealed: it cannot
    // tell which key, so it counts as unreadable, not as another key's.
    placeState(root, earlierBuilds, PayloadVault::sealBox(snapshotBytes(3, "0A0A0A0A-1111-2222-3333-444455556666", {}), QByteArray(32, 'z')));
    // A sync tool's conflict copy is read as a candidate for its writer's state.
    const QString conflict = otherWriter + ".sync-conflict-20260101-101010-ABCDEFG.json";
    placeState(root, conflict, sealDriveRecordFile(*machines.a.keys(), snapshotBytes(3, otherWriter, {})));
    LogCapture log;
    const PassReport report = machines.b.pass();
    EXPECT_EQ(report.snapshots.rejected(), (QStringList { earlierBuilds, refused }));
    // Just the file whose header names a foreign key is listed as unopened. The bare box is in the
    // rejected list alone.
    EXPECT_EQ(report.snapshots.unopened(), QStringList { refused });
    // The last unreadable entry is the 6F1C file, since 0A0A is listed before it, and the report
    // passes on the key ID that its header named.
    EXPECT_EQ(report.snapshots.unreadable.last().keyID, foreign.keyID());
    ASSERT_EQ(report.snapshots.files.size(), 1);
    EXPECT_EQ(report.snapshots.files.first().fileName, conflict);
    const PassReport again = machines.b.pass();
    EXPECT_EQ(again.snapshots.rejected(), (QStringList { earlierBuilds, refused })) << "a refused file is not remembered as merged";
    // Two refused files and two passes give two lines, not four: the second pass reports both
    // files again but logs neither.
    EXPECT_EQ(log.messages().filter("Ignored unreadable sync folder state").size(), 2) << log.messages().join('\n').toStdString();

    // Replaces the refused file under the same name with one B can open. The change on disk is
    // what makes the next pass read it again.
    placeState(root, refused, sealDriveRecordFile(*machines.a.keys(), snapshotBytes(3, otherWriter, { validOperation() })));
    const PassReport mended = machines.b.pass();
    EXPECT_EQ(mended.snapshots.rejected(), QStringList { earlierBuilds });
    // Just the mended file is read. The conflict copy was read in the first pass and has not
    // changed since.
    EXPECT_EQ(mended.snapshots.files.size(), 1);
}

// An operation file whose key is not here must not be marked as processed, or it would be passed
// over once the key comes. The file is left untouched between the two passes; the key is all that
// changes.
TEST(ICloudDriveWorker, AnOperationFileThatDoesNotOpenStaysUnprocessedUntilItsKeyArrives)
{
    TwoMachines machines;
    const QString root = machines.root();
    QByteArray foreignKey(32, Qt::Uninitialized);
    randombytes_buf(foreignKey.data(), 32);
    CloudClip clip;
    clip.id = QUuid::createUuid();
    clip.kindRaw = "text";
    // The name is derived from the clip's own ID, so the journal entry can be looked up by the
    // same name before and after the key arrives.
    const QString name = prefixedSha256Name("clip", uuidString(clip.id));
    const DriveOperation operation { name, "clip",
        encodeSortedJSON(CloudEnvelope { 2, { 9, otherWriter }, false, encodeSortedJSONClip(clip).value() }).value() };
    writeFile(root + "/Operations/one.json", PayloadVault::sealBox(encodeSortedJSONValue(operation).value(), foreignKey));

    const PassReport refused = machines.b.pass();
    EXPECT_FALSE(refused.operations.processed.contains("one.json"));
    EXPECT_EQ(refused.operations.unopened, QStringList { "one.json" });
    EXPECT_FALSE(machines.b.harness.journal->entry(name));

    // B now takes the key that sealed one.json, and the next pass has to open the very file it
    // turned away before.
    machines.b.takeSyncKey(foreignKey);
    const PassReport opened = machines.b.pass();
    EXPECT_TRUE(opened.operations.processed.contains("one.json"));
    ASSERT_TRUE(machines.b.harness.journal->entry(name));
    EXPECT_EQ(machines.b.clips().size(), 1);
}

// ---------------------------------------------------------------------------
// Blobs

TEST(ICloudDriveWorker, ABlobOneByteShortIsRefusedAndTheVaultUnchanged)
{
    TwoMachines machines;
    const auto clip = machines.a.addStoredClip("twelve bytes");
    machines.a.pass();
    const QString root = machines.root();
    const QString blob = root + "/Payloads/" + blobNames(root).first();
    QByteArray bytes = readAll(blob);
    // The whole sealed blob is 296 bytes, so cutting one leaves the 295 that the log line below
    // must name.
    bytes.chop(1);
    writeFile(blob, bytes);

    LogCapture log;
    const PassReport report = machines.b.pass();
    const ClipPayloadRef ref = clip->representations().first().payload;
    EXPECT_TRUE(report.blobs.stored.isEmpty());
    EXPECT_TRUE(log.contains("Skipped payload blob for " + ref.fileName + ": It holds 295 bytes where 296 were expected."))
        << log.messages().join('\n').toStdString();
    EXPECT_FALSE(machines.b.harness.vault->exists(ref.fileName));
}

// Gives B three files for one payload, of which one is good. A failed candidate must not end the
// search, and the good blob has to be stored exactly once.
TEST(ICloudDriveWorker, EveryCandidateBlobIsTriedUntilOneVerifies)
{
    TwoMachines machines;
    const auto clip = machines.a.addStoredClip("the good blob");
    machines.a.pass();
    const QString root = machines.root();
    const QString good = blobNames(root).first();
    const KeyedBlobName parts = KeyedBlobName::parse(good).value();
    // A damaged duplicate under a digest that sorts first, and a sync tool's
    // conflict copy of the good one.
    const QString damaged = parts.lookupKey + "-" + QString(32, '0') + ".blob";
    // Sealed with the right key, and its text has 13 characters like "the good blob". Neither the
    // seal nor the length gives it away, so the content itself has to be checked.
    writeFile(root + "/Payloads/" + damaged, machines.a.keys()->seal(padBlob("the bad blob!")));
    writeFile(root + "/Payloads/" + parts.lookupKey + "-" + parts.contentPart + ".sync-conflict-20260101-101010-ABCDEFG.blob",
        readAll(root + "/Payloads/" + good).left(10));

    const PassReport report = machines.b.pass();
    ASSERT_EQ(report.blobs.stored.size(), 1);
    EXPECT_EQ(machines.b.harness.vault->payloadData(clip->representations().first().payload).value(), "the good blob");
}

// Covers two payloads that cannot be exported, one absent from the vault and one whose length
// disagrees with its reference. Both clips still go out, and the absent payload's blob follows
// when the payload turns up.
TEST(ICloudDriveWorker, ExportSkipsPayloadsItCannotVouchForAndAPassWritesThemOnceHere)
{
    QTemporaryDir syncFolder;
    DriveMachine a(syncFolder.path());
    const auto missing = a.addStoredClip("not here yet");
    const ClipPayloadRef missingRef = missing->representations().first().payload;
    // Kept in sealed form before the removal, so that the same bytes can be put back later in the
    // test.
    const QByteArray sealedPayload = a.harness.vault->sealedBytes(missingRef.fileName).value();
    ASSERT_TRUE(a.harness.vault->remove(missingRef.fileName));
    // A reference whose byte count the payload does not have.
    const auto lying = a.addStoredClip("eleven byte");
    QList<ClipRepresentation> representations = lying->representations();
    // The text "eleven byte" has 11 bytes, and the reference now claims 12.
    representations[0].payload.byteCount += 1;
    lying->setRepresentations(representations);

    LogCapture log;
    a.pass();
    EXPECT_TRUE(log.contains("Skipped unreadable payload " + representations[0].payload.fileName + ": A sync record failed validation"));
    for (const auto& entry : a.harness.journal->entries())
        EXPECT_FALSE(entry->pending()) << "a skipped payload does not hold its clip back";
    const QString root = a.root();
    EXPECT_TRUE(blobNames(root).isEmpty());
    a.pass();
    // Two passes have met the wrong byte count by now and one line was logged. The payload that is
    // absent adds no line of this kind.
    EXPECT_EQ(log.messages().filter("Skipped unreadable payload").size(), 1) << "said once";

    // Later the payload is here: the next pass writes the blob owed.
    ASSERT_TRUE(a.harness.vault->restoreSealed(missingRef.fileName, sealedPayload));
    // One blob, for the restored payload. The clip with the wrong byte count is still skipped.
    EXPECT_EQ(a.pass().blobsWritten, 1);
    ASSERT_EQ(blobNames(root).size(), 1);
    // The part before the dash depends on the naming key and the payload reference, so it can be
    // computed here without reading the blob.
    EXPECT_TRUE(blobNames(root).first().startsWith(KeyedBlobName::lookupKeyOf(a.keys()->blobNamingKeys().first(), missingRef) + "-"));
}

namespace {

// Sets a file's modification time `secondsBefore` its status-change time and
// answers the later of the two in milliseconds since 1970.
qint64 ageFile(const QString& path, double secondsBefore)
{
    // The first lstat gives the status-change time to count back from. utimes then sets that time
    // to now, so the file is read again before the answer is worked out.
    struct stat status {};
    ::lstat(QFile::encodeName(path).constData(), &status);
    struct timeval times[2];
    // Index 0 is the access time and index 1 the modification time; both get the same whole
    // second. With 7 * 86400 they lie 604,800 seconds back.
    times[0] = { status.st_ctim.tv_sec - time_t(secondsBefore), 0 };
    times[1] = times[0];
    ::utimes(QFile::encodeName(path).constData(), times);
    ::lstat(QFile::encodeName(path).constData(), &status);
    const qint64 mtime = qint64(status.st_mtim.tv_sec) * 1000 + status.st_mtim.tv_nsec / 1000000;
    const qint64 ctime = qint64(status.st_ctim.tv_sec) * 1000 + status.st_ctim.tv_nsec / 1000000;
    // For a file aged backwards this is the status-change time, which utimes cannot set. Tests
    // count their waiting time from this value.
    return std::max(mtime, ctime);
}

// Divides as a double so that the milliseconds survive; whole-number division could move the time
// by nearly a second, close to the one-second step that the reclaim test measures.
Date dateOfMilliseconds(qint64 milliseconds)
{
    return Date::fromUnixSeconds(double(milliseconds) / 1000.0);
}

} // namespace

// Passes the current time in as an argument, so a day's wait is tested at once. Both sides of the
// limit are tried: at exactly 86,400 seconds the orphan stays, and one second later it goes.
TEST(ICloudDriveWorker, ReclaimRemovesUnreferencedBlobsOnlyAfterADayOfTheirLastChange)
{
    TwoMachines machines;
    const auto clip = machines.a.addStoredClip("kept by a's state file");
    machines.a.pass();
    const QString root = machines.root();
    const QString referenced = blobNames(root).first();
    // No state file refers to this name, which makes the blob an orphan. It has the form a reclaim
    // recognises, unlike notes.txt, which must be left alone.
    const QString orphan = DriveBlobName::make("gone.txt", 3, sha256Hex(QByteArray("abc")));
    writeFile(root + "/Payloads/" + orphan, machines.a.keys()->seal("abc"));
    writeFile(root + "/Payloads/notes.txt", "not ours");
    // A week of modification time means nothing: it arrived (ctime) just now.
    const qint64 changed = ageFile(root + "/Payloads/" + orphan, 7 * 86400);

    // B's journal does not name A's clip yet; A's state file does.
    EXPECT_EQ(machines.b.reclaim(dateOfMilliseconds(changed + 86400 * 1000)).value(), 0);
    EXPECT_TRUE(QFile::exists(root + "/Payloads/" + orphan)) << "86,400 s: kept";
    EXPECT_EQ(machines.b.reclaim(dateOfMilliseconds(changed + 86401 * 1000)).value(), 1);
    EXPECT_FALSE(QFile::exists(root + "/Payloads/" + orphan)) << "86,401 s: removed";
    // Just as unreferenced as the orphan in B's own journal; the mention in A's state file is what
    // keeps it.
    EXPECT_TRUE(QFile::exists(root + "/Payloads/" + referenced));
    EXPECT_TRUE(QFile::exists(root + "/Payloads/notes.txt"));
    Q_UNUSED(clip);
}

// A state file that does not open might name any blob, so no blob can be called unreferenced while
// it is there. One such file stops the whole collection, however old the orphan is.
TEST(ICloudDriveWorker, ReclaimCollectsNothingWhileAStateFileCannotBeRead)
{
    TwoMachines machines;
    const QString root = machines.root();
    const QString orphan = DriveBlobName::make("gone.txt", 3, sha256Hex(QByteArray("abc")));
    writeFile(root + "/Payloads/" + orphan, machines.a.keys()->seal("abc"));
    const qint64 changed = ageFile(root + "/Payloads/" + orphan, 0);
    placeState(root, otherWriter + ".json", PayloadVault::sealBox(snapshotBytes(3, otherWriter, {}), QByteArray(32, 'q')));

    LogCapture log;
    // Ten days is 864,000,000 milliseconds, far beyond the one-day limit, so age is not what keeps
    // the orphan.
    EXPECT_EQ(machines.b.reclaim(dateOfMilliseconds(changed + 10 * 86400 * 1000)).value(), 0);
    EXPECT_TRUE(QFile::exists(root + "/Payloads/" + orphan));
    EXPECT_TRUE(log.contains("Skipped collecting payload blobs: the state file " + otherWriter + ".json could not be read"));

    QFile::remove(root + "/State/" + otherWriter + ".json");
    // Same moment, same orphan: with the unreadable file gone, the blob is collected.
    EXPECT_EQ(machines.b.reclaim(dateOfMilliseconds(changed + 10 * 86400 * 1000)).value(), 1);
}

// The flag is raised before the export begins, so the result must be the "cancelled" error and
// State must hold no file.
TEST(ICloudDriveWorker, ACancelledExportStopsBeforeWriting)
{
    QTemporaryDir syncFolder;
    DriveMachine a(syncFolder.path());
    const QString root = a.root();
    auto cancel = ICloudDriveWorker::makeCancelFlag();
    cancel->store(true);
    const Expected<QHash<QString, QByteArray>> written
        = test::awaitFuture(a.worker->exportState(3, a.harness.journal->checkpoint().deviceID(), {}, root, cancel));
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().code, "cancelled");
    EXPECT_TRUE(QDir(root + "/State").isEmpty());
}

// Tries a folder that was never set and one whose path does not exist. Both must give the same
// error, and asking for the root must not create the missing folder.
TEST(ICloudDriveWorker, WithoutASyncFolderTheStorageIsUnavailable)
{
    test::JournalHarness harness;
    for (const std::optional<QString>& folder : { std::optional<QString>(), std::optional<QString>(harness.home.filePath("absent")) }) {
        ICloudDriveWorker worker(harness.vault, keychainDriveKeys(harness.keychain, PayloadKeys::defaultService()), folder);
        const Expected<QString> root = test::awaitFuture(worker.resolveRoot());
        ASSERT_FALSE(root);
        EXPECT_EQ(root.error(), CloudSyncError::storageUnavailable());
    }
    EXPECT_FALSE(QFile::exists(harness.home.filePath("absent"))) << "the user's sync folder is never made here";
}
