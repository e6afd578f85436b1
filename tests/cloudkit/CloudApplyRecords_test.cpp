/*
 * Feeds fetched cloud records to one device's coordinator and checks what is refused, what is kept
 * and what reaches the clip store. There are two steps: applyFetchedRecord checks a record and
 * journals it as an entry, and applyRemoteEntries later turns waiting entries into clips, folders
 * and tombstones. The helpers build a record from the inside out: a body as sorted JSON, an
 * envelope with its revision around it, then the user's seal. Refusal cases each spoil one part of
 * a valid record, and merge cases set two revisions against each other. The last test goes through
 * the engine's events as well, because that path also saves.
 */
#include "cloudkit/CloudRecordLayout.h"
#include "model/ClipItem.h"
#include "model/CloudSyncCheckpoint.h"
#include "model/CloudSyncEntry.h"
#include "model/CloudSyncError.h"
#include "model/DeletedClipFingerprint.h"
#include "model/SyncedCategoryItem.h"
#include "platform/Sha256.h"
#include "platform/Uuid.h"
#include "support/NamedCase.h"
#include "support/cloudkit/CloudDevices.h"
#include "sync/CloudChunk.h"
#include "sync/CloudEnvelope.h"
#include "sync/CloudFolder.h"
#include "sync/CloudLegacyDeletion.h"
#include "sync/CloudRecordName.h"

#include <QCoro/QCoroTask>
#include <QFile>
#include <gtest/gtest.h>

#include <limits>

using namespace vorlen;
using namespace vorlen::test;

namespace {

// The default writer of the envelopes built here; the merge cases name their own.
const QString remoteWriter = QStringLiteral("BBBBBBBB-0000-0000-0000-000000000000");

// A metadata record as it would arrive from the service: the kind in a plain field, the sealed
// data in an encrypted one and the system fields set. The name is not compared with the body,
// which lets tests build records that contradict themselves.
CloudRecord metadataRecord(const QString& name, const QString& kind, const QByteArray& data)
{
    CloudRecord record(CloudRecordLayout::metadataRecordType(), CloudSyncCoordinator::recordID(name));
    record.setValue(CloudRecordLayout::kindField(), kind);
    // The bytes are sealed with the user's keys before they go into the encrypted field. Data in
    // that field without the seal is refused, as one of the cases below shows.
    record.setEncryptedValue(CloudRecordLayout::dataField(), serviceKeys().seal(data));
    record.setSystemFields(QStringLiteral("t1"), Date { 1 }, Date { 2 });
    return record;
}

// Wraps a body in an envelope with its version, its revision of counter and writer, and the
// deleted flag. The defaults give a valid envelope from the remote writer, so a test names just
// the part it is about.
QByteArray envelopeBytes(const QByteArray& body, qint64 counter, const QString& writer = remoteWriter, bool deleted = false,
    qint64 version = CloudEnvelope::currentVersion)
{
    return encodeSortedJSON(CloudEnvelope { version, CloudRevision { counter, writer }, deleted, body }).value();
}

// Each call draws a new id, so two clips made here do not share a record name. The representation
// only refers to its payload by name and size; the bytes travel separately, in asset records.
CloudClip remoteClip(const ClipPayloadRef& payload, const QString& title = QStringLiteral("from afar"))
{
    CloudClip clip;
    clip.id = QUuid::createUuid();
    clip.kindRaw = QStringLiteral("text");
    clip.createdAt = Date { 700000000 };
    clip.updatedAt = Date { 700000000 };
    clip.sortKey = 700000000;
    clip.fingerprintValue = title;
    clip.previewTitle = title;
    clip.categoryRaw = QStringLiteral("history");
    clip.sourceName = QStringLiteral("Editor");
    clip.representations = { ClipRepresentation { QStringLiteral("text/plain;charset=utf-8"), ClipRepresentationRole::plainText, payload,
        std::nullopt } };
    return clip;
}

// The name is derived from the kind and the clip's id. A clip under any other name is refused when
// its entry is applied.
QString nameOf(const CloudClip& clip)
{
    return cloudRecordName(CloudRecordKind::clip(), uuidString(clip.id));
}

CloudRecord clipRecord(const CloudClip& clip, qint64 counter, bool deleted = false)
{
    return metadataRecord(nameOf(clip), CloudRecordKind::clip(), envelopeBytes(encodeSortedJSONClip(clip).value(), counter, remoteWriter, deleted));
}

// Gives each test a service, a device and a download folder of its own, so no entry or clock value
// carries over from one test to the next.
class CloudApplyRecords : public ::testing::Test {
public:
    // Runs the coroutine to its end. This is the journaling step alone: nothing reaches the clip
    // store until applyRemoteEntries is called.
    Expected<void> apply(const CloudRecord& record) { return QCoro::waitFor(device.coordinator->applyFetchedRecord(record)); }

    // The asset record of one chunk of `bytes`, stored as the payload `payload`.
    CloudRecord assetRecord(const ClipPayloadRef& payload, qint64 index, const QByteArray& bytes)
    {
        // A new file for each record, so that a second asset in the same test does not overwrite
        // the first.
        const QString file = downloads.filePath(QStringLiteral("download-%1").arg(++m_downloads));
        QFile out(file);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        // The file holds the sealed bytes, while the digest below is taken of the plain ones, so
        // it can be compared only after the content has been unsealed.
        out.write(serviceKeys().seal(bytes));
        // Closed before the record is handed out, so that a reader finds all the bytes on disk.
        out.close();
        const QString name = cloudAssetName(payload, index);
        CloudRecord record(CloudRecordLayout::assetRecordType(), CloudSyncCoordinator::recordID(name));
        record.setValue(CloudRecordLayout::kindField(), CloudRecordKind::asset());
        // The payload and index stand in the sealed data and also give the record its name, so the
        // two can be checked against each other.
        record.setEncryptedValue(CloudRecordLayout::dataField(), serviceKeys().seal(encodeSortedJSONChunk(CloudChunk { payload, index }).value()));
        record.setValue(CloudRecordLayout::contentField(), CloudAsset { file });
        CloudRecordLayout::setSha256(record, sha256Hex(bytes), serviceKeys());
        record.setSystemFields(QStringLiteral("t9"), Date { 1 }, Date { 2 });
        return record;
    }

    CloudService service;
    CloudDevice device { service, QStringLiteral("B") };
    QTemporaryDir downloads;
    int m_downloads = 0;
};

// The record comes from a function because the parameters are created before any fixture exists,
// and asset records need the fixture's download folder.
struct RefusalCase {
    const char* name;
    std::function<CloudRecord(CloudApplyRecords&)> record;
    QString code;
};

class CloudFetchedRecordRefusals : public CloudApplyRecords, public ::testing::WithParamInterface<RefusalCase> { };

// The starting point of the clip cases: nothing is wrong with it until a case changes something,
// so a refusal can be put down to that change.
CloudRecord validClip()
{
    return clipRecord(remoteClip(ClipPayloadRef { QStringLiteral("a.txt"), 3 }), 100);
}

// Takes the record by value, so the caller's own stays as it was. Passing no value makes the field
// absent.
CloudRecord withValue(CloudRecord record, const QString& key, std::optional<CloudRecordValue> value)
{
    record.setValue(key, std::move(value));
    return record;
}

// The same for encrypted fields. The value is stored as given, without sealing, so a case can put
// in text or unsealed bytes.
CloudRecord withEncrypted(CloudRecord record, const QString& key, std::optional<CloudEncryptedValue> value)
{
    record.setEncryptedValue(key, std::move(value));
    return record;
}

// The same fields under another type or record id.
CloudRecord rebuilt(const CloudRecord& record, const QString& type, const CloudRecordID& recordID)
{
    // Plain and encrypted fields are carried over one by one; the system fields are not.
    CloudRecord copy(type, recordID);
    for (auto it = record.values().cbegin(); it != record.values().cend(); ++it)
        copy.setValue(it.key(), *it);
    for (auto it = record.encryptedValues().cbegin(); it != record.encryptedValues().cend(); ++it)
        copy.setEncryptedValue(it.key(), *it);
    return copy;
}

// Keeps the record id, so the type is all that disagrees with the contents.
CloudRecord retyped(const CloudRecord& record, const QString& type)
{
    return rebuilt(record, type, record.recordID());
}

// Kind, name and body agree here, so that a refusal can come only from the counter or the version.
CloudRecord clipWithRevision(qint64 counter, qint64 version = CloudEnvelope::currentVersion)
{
    const CloudClip clip = remoteClip(ClipPayloadRef { QStringLiteral("a.txt"), 3 });
    return metadataRecord(nameOf(clip), CloudRecordKind::clip(), envelopeBytes(encodeSortedJSONClip(clip).value(), counter, remoteWriter, false, version));
}

// Ten bytes fit into chunk 0, so a chunk with index 1 already lies beyond this payload. The
// refusal test also looks for its chunk file.
const ClipPayloadRef chunked { QStringLiteral("pic.png"), 10 };

} // namespace

TEST_P(CloudFetchedRecordRefusals, ChangeNothing)
{
    // Built before the counts below are taken, so that they describe the device just before the
    // record is applied.
    const CloudRecord record = GetParam().record(*this);
    const qsizetype entries = device.coordinator->entries().size();
    const qint64 clock = device.coordinator->checkpoint().clock();
    const Expected<void> applied = apply(record);
    ASSERT_FALSE(applied);
    EXPECT_EQ(applied.error().code, GetParam().code);
    EXPECT_EQ(device.coordinator->entries().size(), entries);
    // A refused record must not move the clock either, or a bad counter would decide what this
    // machine counts on from.
    EXPECT_EQ(device.coordinator->checkpoint().clock(), clock);
    // Matters for the asset cases: a chunk that fails its checks must not leave its file in the
    // vault.
    EXPECT_FALSE(device.vault->exists(cloudAssetName(chunked, 0) + QStringLiteral(".chunk")));
}

// Each case expects a certain code. A missing digest or content, or an asset under the metadata
// type, gives missingAsset; a foreign envelope version gives unsupportedVersion; the rest give
// invalidRecord. Of the counters, -1 lies below the range, counterLimit + 1 just above it, and the
// largest qint64 has no successor, since one more would overflow.
INSTANTIATE_TEST_SUITE_P(Cases, CloudFetchedRecordRefusals,
    ::testing::Values(
        RefusalCase { "otherZone",
            [](CloudApplyRecords&) {
                // Name, type and fields stay valid; only the zone is another one.
                const CloudRecord valid = validClip();
                return rebuilt(valid, valid.recordType(), CloudRecordID { valid.recordID().recordName, CloudRecordZoneID { QStringLiteral("Other") } });
            },
            QStringLiteral("invalidRecord") },
        RefusalCase { "noData", [](CloudApplyRecords&) { return withEncrypted(validClip(), QStringLiteral("data"), std::nullopt); },
            QStringLiteral("invalidRecord") },
        RefusalCase { "dataAsText",
            [](CloudApplyRecords&) { return withEncrypted(validClip(), QStringLiteral("data"), QStringLiteral("{}")); },
            QStringLiteral("invalidRecord") },
        RefusalCase { "noKind", [](CloudApplyRecords&) { return withValue(validClip(), QStringLiteral("kind"), std::nullopt); },
            QStringLiteral("invalidRecord") },
        RefusalCase { "unknownKind",
            [](CloudApplyRecords&) { return withValue(validClip(), QStringLiteral("kind"), QStringLiteral("note")); },
            QStringLiteral("invalidRecord") },
        RefusalCase { "clipAsAssetType", [](CloudApplyRecords&) { return retyped(validClip(), QStringLiteral("VorlenAssetV2")); },
            QStringLiteral("invalidRecord") },
        RefusalCase { "version3", [](CloudApplyRecords&) { return clipWithRevision(100, 3); }, QStringLiteral("unsupportedVersion") },
        RefusalCase { "counterNegative", [](CloudApplyRecords&) { return clipWithRevision(-1); }, QStringLiteral("invalidRecord") },
        RefusalCase { "counterLargest",
            [](CloudApplyRecords&) { return clipWithRevision(std::numeric_limits<qint64>::max()); }, QStringLiteral("invalidRecord") },
        // Beyond what this machine's clock counts on from.
        RefusalCase { "counterPastTheClocksRange",
            [](CloudApplyRecords&) { return clipWithRevision(CloudRevision::counterLimit + 1); }, QStringLiteral("invalidRecord") },
        RefusalCase { "assetAsMetadataType",
            [](CloudApplyRecords& t) { return retyped(t.assetRecord(chunked, 0, QByteArray(10, 'p')), QStringLiteral("VorlenMetadataV2")); },
            QStringLiteral("missingAsset") },
        RefusalCase { "assetWithoutContent",
            [](CloudApplyRecords& t) { return withValue(t.assetRecord(chunked, 0, QByteArray(10, 'p')), QStringLiteral("content"), std::nullopt); },
            QStringLiteral("missingAsset") },
        RefusalCase { "assetWithoutDigest",
            [](CloudApplyRecords& t) {
                // An absent digest counts as a missing asset, while a digest that is there but
                // wrong, below, makes the record invalid.
                return withEncrypted(t.assetRecord(chunked, 0, QByteArray(10, 'p')), QStringLiteral("sha256"), std::nullopt);
            },
            QStringLiteral("missingAsset") },
        RefusalCase { "assetOfAnotherName",
            [](CloudApplyRecords& t) {
                // The sealed data speaks of chunk 0 while the record is named after chunk 1.
                const CloudRecord asset = t.assetRecord(chunked, 0, QByteArray(10, 'p'));
                return rebuilt(asset, asset.recordType(), CloudSyncCoordinator::recordID(cloudAssetName(chunked, 1)));
            },
            QStringLiteral("invalidRecord") },
        RefusalCase { "assetBeyondItsPayload",
            [](CloudApplyRecords& t) { return t.assetRecord(ClipPayloadRef { QStringLiteral("pic.png"), 10 }, 1, QByteArray()); },
            QStringLiteral("invalidRecord") },
        RefusalCase { "assetOfAnotherDigest",
            [](CloudApplyRecords& t) {
                // This digest is properly sealed, but belongs to other content, so the mismatch
                // shows only when it is compared with the downloaded bytes.
                return withEncrypted(
                    t.assetRecord(chunked, 0, QByteArray(10, 'p')), QStringLiteral("sha256"), serviceKeys().seal(sha256Hex("other").toLatin1()));
            },
            QStringLiteral("invalidRecord") },
        RefusalCase { "assetWithADigestNotSealedByTheUser",
            [](CloudApplyRecords& t) {
                // The digest is the right one for these bytes, but stands there unsealed. Being
                // correct is not enough.
                return withEncrypted(t.assetRecord(chunked, 0, QByteArray(10, 'p')), QStringLiteral("sha256"), sha256Hex(QByteArray(10, 'p')));
            },
            QStringLiteral("invalidRecord") },
        RefusalCase { "dataNotSealedByTheUser",
            [](CloudApplyRecords&) {
                CloudRecord record = clipRecord(remoteClip(ClipPayloadRef { QStringLiteral("a.txt"), 1 }), 100);
                // Replaces the sealed data with a plain envelope that could be read as it is; the
                // missing seal is the reason for the refusal.
                record.setEncryptedValue(CloudRecordLayout::dataField(),
                    envelopeBytes(encodeSortedJSONClip(remoteClip(ClipPayloadRef { QStringLiteral("a.txt"), 1 })).value(), 100));
                return record;
            },
            QStringLiteral("invalidRecord") }),
    caseName);

// One incoming revision and what becomes of the stored entry. If the incoming one wins, its data
// replaces the stored data and waits to be applied. If it loses, the stored entry becomes pending,
// to be sent again. If both are equal, neither happens: incomingWins and pending are both false.
struct MergeCase {
    const char* name;
    qint64 counter;
    QString writer;
    bool sameBody;
    bool incomingWins;
    bool pending;
};

class CloudFetchedRecordMerge : public CloudApplyRecords, public ::testing::WithParamInterface<MergeCase> { };

// The stored revision is (100, "M"); the incoming one wins by counter, then
// by writer, and an equal one is this machine's own record coming back.
TEST_P(CloudFetchedRecordMerge, KeepsTheNewerRevision)
{
    const MergeCase& c = GetParam();
    const CloudClip stored = remoteClip(ClipPayloadRef { QStringLiteral("a.txt"), 3 }, QStringLiteral("stored"));
    const QString name = nameOf(stored);
    const QByteArray storedWire = envelopeBytes(encodeSortedJSONClip(stored).value(), 100, QStringLiteral("M"));
    // The entry goes straight into the store, without passing through a fetched record, so its
    // revision (100, "M") is exactly what the cases are measured against.
    const std::shared_ptr<CloudSyncEntry> entry = CloudSyncEntry::init(name, CloudRecordKind::clip(), storedWire);
    device.context->insert(entry);
    device.save();
    // Opened again after saving, so the coordinator works from the entry as it was stored.
    device.open();
    // Held across the apply: the checks below read this same object, so the merge has to update
    // the entry in place.
    const std::shared_ptr<CloudSyncEntry> held = device.coordinator->entry(name);
    ASSERT_TRUE(held);

    // A copy keeps the id and with it the record name; a fresh clip would become a second entry
    // instead of meeting the stored one.
    CloudClip incoming = stored;
    if (!c.sameBody)
        incoming.previewTitle = QStringLiteral("incoming");
    const CloudRecord record
        = metadataRecord(name, CloudRecordKind::clip(), envelopeBytes(encodeSortedJSONClip(incoming).value(), c.counter, c.writer));
    ASSERT_TRUE(apply(record));
    // The entry keeps the unsealed envelope bytes: the incoming ones if they win, otherwise the
    // stored ones untouched.
    EXPECT_EQ(held->wireData(), c.incomingWins ? CloudRecordLayout::data(record, serviceKeys()).value() : storedWire);
    // Data that has just won is not in the clip store yet, so the entry must count as unapplied
    // until the next applyRemoteEntries.
    EXPECT_EQ(held->applied(), !c.incomingWins);
    EXPECT_EQ(held->pending(), c.pending);
    // Taken from the incoming record even when its body loses. In CloudKit they carry the server's
    // change tag, and a save based on an older one would be rejected as a conflict.
    EXPECT_EQ(held->systemFields(), record.encodeSystemFields());
    EXPECT_EQ(held->kind(), CloudRecordKind::clip());
    // The clock catches up with every revision it sees, also a losing one, so that the next local
    // change can count on from beyond it.
    EXPECT_GE(device.coordinator->checkpoint().clock(), c.counter);
}

// The counter decides first: (101, "A") beats (100, "M") although "A" sorts before "M", and (99,
// "Z") loses although "Z" sorts after it. At an equal 100 the writer decides: "Z" wins and "A"
// loses. (100, "M") with the same body is the stored revision itself, so nothing is left to apply
// or to send.
INSTANTIATE_TEST_SUITE_P(Cases, CloudFetchedRecordMerge,
    ::testing::Values(MergeCase { "higherCounter", 101, QStringLiteral("A"), false, true, false },
        MergeCase { "sameCounterLaterWriter", 100, QStringLiteral("Z"), false, true, false },
        MergeCase { "sameCounterEarlierWriter", 100, QStringLiteral("A"), false, false, true },
        MergeCase { "lowerCounter", 99, QStringLiteral("Z"), false, false, true },
        MergeCase { "ownRecordBack", 100, QStringLiteral("M"), true, false, false }),
    caseName);

TEST_F(CloudApplyRecords, ANewRecordWaitsToBeAppliedAndIsCheckedThen)
{
    const CloudClip clip = remoteClip(ClipPayloadRef { QStringLiteral("a.txt"), 3 });
    const CloudRecord record = clipRecord(clip, 1000);
    ASSERT_TRUE(apply(record));
    const std::shared_ptr<CloudSyncEntry> entry = device.coordinator->entry(nameOf(clip));
    ASSERT_TRUE(entry);
    // It came from the service, so there is nothing to send back, and it is not in the clip store
    // yet.
    EXPECT_FALSE(entry->pending());
    EXPECT_FALSE(entry->applied());
    EXPECT_EQ(entry->wireData(), CloudRecordLayout::data(record, serviceKeys()));
    // The clock takes over the counter of the record, 1000, rather than going up by one.
    EXPECT_EQ(device.coordinator->checkpoint().clock(), 1000);

    // A folder and a tombstone, the tombstone under a name of its own.
    const CloudFolder folder { ClipCategory { QStringLiteral("work"), QStringLiteral("Work"), ClipFolderColor::blue, std::nullopt }, 2, 5.5,
        Date { 700000100 } };
    // A folder's record is named after its category id, "work", just as a clip's is named after
    // the clip's id.
    ASSERT_TRUE(apply(metadataRecord(cloudRecordName(CloudRecordKind::folder(), QStringLiteral("work")), CloudRecordKind::folder(),
        envelopeBytes(encodeSortedJSONFolder(folder).value(), 1001))));
    ASSERT_TRUE(apply(metadataRecord(QStringLiteral("fingerprintDeletion-anything"), CloudRecordKind::fingerprintDeletion(),
        envelopeBytes(encodeSortedJSONDeletion(CloudLegacyDeletion { QStringLiteral("gone"), Date { 700000200 } }).value(), 1002))));

    // One pass applies all three waiting entries: the clip, the folder and the tombstone.
    ASSERT_TRUE(device.coordinator->applyRemoteEntries());
    // The flag must be down again once the pass is over; the end of this test checks the same
    // after a pass that failed.
    EXPECT_FALSE(device.coordinator->applyingRemote());
    const std::shared_ptr<ClipItem> stored = device.clip(clip.id);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->previewTitle(), clip.previewTitle);
    EXPECT_EQ(stored->representations(), clip.representations);
    // The pass collects the ids of the clips it touched, which notifyChanges later reports.
    EXPECT_TRUE(device.coordinator->changedClipIDs().contains(clip.id));
    const QList<std::shared_ptr<SyncedCategoryItem>> folders = device.context->fetch<SyncedCategoryItem>().value();
    ASSERT_EQ(folders.size(), 1);
    EXPECT_EQ(folders.first()->displayName(), "Work");
    EXPECT_EQ(folders.first()->updatedAt(), Date { 700000100 });
    // This list keeps the tombstone object, so the check after the next revision reads the new
    // date from the very same row.
    const QList<std::shared_ptr<DeletedClipFingerprint>> tombstones = device.context->fetch<DeletedClipFingerprint>().value();
    ASSERT_EQ(tombstones.size(), 1);
    EXPECT_EQ(tombstones.first()->fingerprintValue(), "gone");

    // A later tombstone revision moves the date on; a deleted one removes it.
    ASSERT_TRUE(apply(metadataRecord(QStringLiteral("fingerprintDeletion-anything"), CloudRecordKind::fingerprintDeletion(),
        envelopeBytes(encodeSortedJSONDeletion(CloudLegacyDeletion { QStringLiteral("gone"), Date { 700000300 } }).value(), 1003))));
    ASSERT_TRUE(device.coordinator->applyRemoteEntries());
    EXPECT_EQ(tombstones.first()->deletedAt(), Date { 700000300 });
    ASSERT_TRUE(apply(metadataRecord(QStringLiteral("fingerprintDeletion-anything"), CloudRecordKind::fingerprintDeletion(),
        envelopeBytes(encodeSortedJSONDeletion(CloudLegacyDeletion { QStringLiteral("gone"), Date { 700000300 } }).value(), 1004, remoteWriter,
            true))));
    // The body still names the fingerprint; it is the deleted flag at the newer counter 1004 that
    // takes the row away.
    ASSERT_TRUE(device.coordinator->applyRemoteEntries());
    EXPECT_TRUE(device.context->fetch<DeletedClipFingerprint>().value().isEmpty());

    // A clip record under a name that is not its own is refused when applied.
    const CloudClip misnamed = remoteClip(ClipPayloadRef { QStringLiteral("b.txt"), 3 });
    ASSERT_TRUE(apply(metadataRecord(QStringLiteral("clip-misnamed"), CloudRecordKind::clip(),
        envelopeBytes(encodeSortedJSONClip(misnamed).value(), 1005))));
    // The envelope was in order, so the first step took the record. The body's id is compared with
    // the record name only here, on the way into the store.
    const Expected<void> refused = device.coordinator->applyRemoteEntries();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), CloudSyncError::invalidRecord());
    // It stays unapplied, so the entry is not mistaken for one that has reached the store.
    EXPECT_FALSE(device.coordinator->entry(QStringLiteral("clip-misnamed"))->applied());
    EXPECT_FALSE(device.clip(misnamed.id));
    EXPECT_FALSE(device.coordinator->applyingRemote());
}

// A payload reference that must not get into the clip store, because of either its file name or
// its size.
struct UnsafeBodyCase {
    const char* name;
    ClipPayloadRef payload;
};

class CloudUnsafeClipBodies : public CloudApplyRecords, public ::testing::WithParamInterface<UnsafeBodyCase> { };

// What the reconcile here could not cut into chunks would stop every later
// pass: it is refused before it reaches the store.
TEST_P(CloudUnsafeClipBodies, AreRefusedAtApplyTime)
{
    const CloudClip clip = remoteClip(GetParam().payload);
    // The first step succeeds here as well: the envelope is valid, and the payload reference
    // inside the body is judged later.
    ASSERT_TRUE(apply(clipRecord(clip, 10)));
    const Expected<void> applied = device.coordinator->applyRemoteEntries();
    ASSERT_FALSE(applied);
    EXPECT_EQ(applied.error(), CloudSyncError::invalidRecord());
    EXPECT_FALSE(device.clip(clip.id));
    EXPECT_FALSE(device.coordinator->entry(nameOf(clip))->applied());
    // Nothing of it is journaled back meanwhile.
    ASSERT_TRUE(device.coordinator->reconcileLocalStore());
    // The store holds no such clip, and the reconcile must not take that for a local change that
    // has to be sent.
    EXPECT_FALSE(device.coordinator->entry(nameOf(clip))->pending());
}

// "../escape.txt" would lead out of the folder it is joined to, and ".." names the parent folder
// itself. A size of -1 cannot be cut into chunks, and the last case lies one byte beyond the
// limit.
INSTANTIATE_TEST_SUITE_P(Cases, CloudUnsafeClipBodies,
    ::testing::Values(UnsafeBodyCase { "slashInName", { QStringLiteral("../escape.txt"), 3 } },
        UnsafeBodyCase { "dotDot", { QStringLiteral(".."), 3 } }, UnsafeBodyCase { "negativeSize", { QStringLiteral("a.txt"), -1 } },
        UnsafeBodyCase { "overTwoGiB", { QStringLiteral("huge.bin"), cloudChunkablePayloadLimit + 1 } }),
    caseName);

TEST_F(CloudApplyRecords, AnArrivingIconIsLoadedIntoItsClip)
{
    // The hex escape ends at the P, which is no hex digit, so the first byte is 0x89 and the
    // letters follow as they stand.
    const QByteArray icon("\x89PNG the icon bytes");
    CloudClip clip = remoteClip(ClipPayloadRef { QStringLiteral("a.txt"), 3 });
    // The file name contains the SHA-256 of the bytes, and the size is their real length, so the
    // asset built from this reference below agrees with its content.
    clip.sourceIcon = ClipPayloadRef { QStringLiteral("source-") + sha256Hex(icon) + QStringLiteral(".png"), icon.size() };
    ASSERT_TRUE(apply(clipRecord(clip, 10)));
    ASSERT_TRUE(device.coordinator->applyRemoteEntries());
    const std::shared_ptr<ClipItem> stored = device.clip(clip.id);
    ASSERT_TRUE(stored);
    // The clip arrives before its icon. That is no error: it is stored without one for the time
    // being.
    EXPECT_FALSE(stored->sourceIconData());

    // Empties the collected ids, so that finding the clip among them below is due to the icon's
    // chunk and not to the clip's own arrival.
    device.coordinator->notifyChanges();
    ASSERT_TRUE(apply(assetRecord(*clip.sourceIcon, 0, icon)));
    EXPECT_TRUE(device.coordinator->changedClipIDs().contains(clip.id));
    // The clip was already applied. The chunk's arrival sets its entry back, so that the next pass
    // visits the clip again and loads the icon.
    EXPECT_FALSE(device.coordinator->entry(nameOf(clip))->applied());
    const std::shared_ptr<CloudSyncEntry> chunk = device.coordinator->entry(cloudAssetName(*clip.sourceIcon, 0));
    ASSERT_TRUE(chunk);
    // The chunk came from the service, so its entry has system fields and is not waiting for an
    // upload.
    EXPECT_FALSE(chunk->pending());
    EXPECT_TRUE(chunk->systemFields());
    ASSERT_TRUE(device.coordinator->applyRemoteEntries());
    // Read through the pointer fetched earlier: the icon is added to the existing clip, and no
    // second one is made.
    EXPECT_EQ(stored->sourceIconData(), icon);
}

TEST_F(CloudApplyRecords, ARemoteDeletionTakesThePayloadAndItsChunksOnceSaved)
{
    device.sync();
    const QByteArray text("deleted elsewhere");
    const ClipPayloadRef payload { QStringLiteral("gone.txt"), text.size() };
    const CloudClip clip = remoteClip(payload);
    // Hands over a batch of records, with no deletions, the way the engine does. Unlike apply(),
    // this path also applies the entries and saves the store.
    const auto fetched = [&](QList<CloudRecord> records) {
        QCoro::waitFor(device.coordinator->handleEvent(CloudSyncEvent::FetchedRecordZoneChanges { std::move(records), {} }, *device.engine()));
    };
    // The chunk comes before the clip that refers to it, and one batch is enough to put the
    // payload together.
    fetched({ assetRecord(payload, 0, text), clipRecord(clip, 10) });
    const QString chunkFile = cloudAssetName(payload, 0) + QStringLiteral(".chunk");
    ASSERT_TRUE(device.clip(clip.id));
    ASSERT_EQ(device.payloadOf(*device.clip(clip.id)), text);
    // The chunk file stays beside the assembled payload, so a deletion has two files to clean up.
    ASSERT_TRUE(device.vault->exists(chunkFile));

    // Counter 11 beats the stored 10. The record goes through apply() and not through an event, so
    // the removal below happens without a save.
    ASSERT_TRUE(apply(clipRecord(clip, 11, true)));
    ASSERT_TRUE(device.coordinator->applyRemoteEntries());
    EXPECT_FALSE(device.clip(clip.id));
    // Until the removal is saved the files stay: a crash meanwhile leaves the row with them.
    EXPECT_TRUE(device.vault->exists(payload.fileName));
    // The row is already gone from the context, but both files have to wait for the save.
    EXPECT_TRUE(device.vault->exists(chunkFile));
    // An empty batch brings nothing new, but it still ends in a save, and that save releases the
    // files.
    fetched({});
    // Nothing is left unsaved, which is the condition for the two files to be gone below.
    EXPECT_FALSE(device.context->hasChanges());
    EXPECT_FALSE(device.vault->exists(payload.fileName));
    EXPECT_FALSE(device.vault->exists(chunkFile));
    EXPECT_TRUE(device.coordinator->entry(nameOf(clip))->applied());
    // The last phase reported must not be a refusal: a deletion of a clip that was there is an
    // ordinary change.
    EXPECT_TRUE(device.phases.last() != ICloudSyncPhase::failed(CloudSyncError::invalidRecord().description()));
}
