/*
 * Checks how reconcileLocalStore() carries the local store over into the sync journal: clips,
 * folders and tombstones become entries with a revision, payloads become chunk entries, and what
 * has gone from the store becomes a deletion. A test typically changes the store, reconciles, and
 * decodes the entry's wire data to compare body, revision and flags. Reconciling compares the
 * present state of the store with the journal, so what a test does between two calls counts as one
 * change. The checkpoint's clock links the revisions, which must keep growing for a newer one to
 * win. The chunk arithmetic is tested on its own as well.
 */
#include "model/CloudSyncCheckpoint.h"
#include "model/CloudSyncEntry.h"
#include "model/CloudSyncError.h"
#include "model/DeletedCategoryItem.h"
#include "model/DeletedClipFingerprint.h"
#include "model/SyncedCategoryItem.h"
#include "platform/Sha256.h"
#include "platform/Uuid.h"
#include "support/NamedCase.h"
#include "support/cloudkit/CloudDevices.h"
#include "sync/CloudChunk.h"
#include "sync/CloudEnvelope.h"
#include "sync/CloudRecordName.h"
#include "sync/CloudSyncJournal.h"

#include <QMap>
#include <gtest/gtest.h>

using namespace vorlen;
using namespace vorlen::test;

namespace {

// The part of an entry that reconciling an unchanged store must leave alone. The wire data
// contains the revision, so a needless new revision shows up as a difference.
struct EntryState {
    QString kind;
    QByteArray wireData;
    bool pending = false;
    bool applied = false;
    friend bool operator==(const EntryState&, const EntryState&) = default;
};

// Copies the values out of the entries, so that a later reconcile cannot alter the snapshot.
// Keying by name makes the comparison independent of the order in which entries are listed.
QMap<QString, EntryState> journal(const CloudDevice& device)
{
    QMap<QString, EntryState> state;
    for (const std::shared_ptr<CloudSyncEntry>& entry : device.coordinator->entries())
        state.insert(entry->name(), { entry->kind(), entry->wireData(), entry->pending(), entry->applied() });
    return state;
}

// For tests that expect success. The assertion leaves this helper alone, not the test that called
// it, which goes on with the failure recorded.
void reconcile(CloudDevice& device)
{
    const Expected<void> done = device.coordinator->reconcileLocalStore();
    ASSERT_TRUE(done.has_value()) << done.error().description().toStdString();
}

// A missing entry is recorded as a failure and gives a default envelope, so the calling test
// carries on. Wire data that does not decode gives the same default without a failure; there the
// caller's own expectations have to notice.
CloudEnvelope envelopeOf(const CloudDevice& device, const QString& name)
{
    const std::shared_ptr<CloudSyncEntry> entry = device.coordinator->entry(name);
    if (!entry) {
        ADD_FAILURE() << "no entry " << name.toStdString();
        return {};
    }
    return CloudEnvelope::decode(entry->wireData()).value_or(CloudEnvelope {});
}

// Goes through both layers, the envelope and then its body. The body of a deletion holds no more
// than an identity, so this is meant for live clips.
CloudClip clipBody(const CloudDevice& device, const QString& name)
{
    return CloudClip::decode(envelopeOf(device, name).body).value_or(CloudClip {});
}

// Shifts from the 2001 epoch to the Unix epoch and cuts off fractions of a millisecond:
// 700000000.0125 becomes 1678307200.0125 seconds and then 1678307200012.
qint64 millisecondsOf(double secondsSince2001)
{
    return qint64((secondsSince2001 + Date::referenceDateUnixSeconds) * 1000.0);
}

// Rewrites the body journaled for a clip, as an earlier build or a remote
// revision may have left it.
void rewriteBody(CloudDevice& device, const QString& name, const std::function<void(CloudClip&)>& change)
{
    // The revision in the envelope and the entry's flags stay as they are: just the body changes.
    // A later reconcile therefore sees different content under the same revision.
    CloudEnvelope envelope = envelopeOf(device, name);
    CloudClip body = CloudClip::decode(envelope.body).value();
    change(body);
    envelope.body = encodeSortedJSONClip(body).value();
    device.coordinator->entry(name)->setWireData(encodeSortedJSON(envelope).value());
}

// No sync has run here, unlike in a fixture that starts from a synced clip: the engine exists only
// once a test starts it.
class CloudLocalReconcile : public ::testing::Test {
protected:
    CloudService service;
    CloudDevice device { service, QStringLiteral("A") };
};

} // namespace

TEST_F(CloudLocalReconcile, AnUnchangedStoreChangesNothingTheSecondTime)
{
    std::shared_ptr<ClipItem> withIcon = device.addClip(QStringLiteral("with icon"));
    withIcon->setSourceIcon(QByteArray("icon png bytes"));
    std::shared_ptr<ClipItem> gone = device.addClip(QStringLiteral("deleted later"));
    device.context->insert(SyncedCategoryItem::initFromCategory(
        ClipCategory { QStringLiteral("work"), QStringLiteral("Work"), ClipFolderColor::blue, std::nullopt }, 1, 1024, Date { 700000000 }));
    device.context->insert(DeletedClipFingerprint::make(QStringLiteral("fingerprint"), Date { 700000001 }));
    device.context->insert(DeletedCategoryItem::make(QStringLiteral("old-folder"), Date { 700000002 }));
    reconcile(device);
    // Removed after a first reconcile, so that the journal already has an entry to turn into a
    // deletion.
    device.context->remove(*gone);
    reconcile(device);
    ASSERT_TRUE(envelopeOf(device, device.clipRecordName(*gone)).deleted);

    const QMap<QString, EntryState> before = journal(device);
    // The clock is compared too: had it moved, later revisions would skip ahead although nothing
    // happened.
    const qint64 clock = device.coordinator->checkpoint().clock();
    // A clip with its chunk and its icon's, the deleted clip (its chunk, never
    // sent, went with it), a folder and two tombstones.
    EXPECT_EQ(before.size(), 7);
    reconcile(device);
    EXPECT_EQ(journal(device), before);
    EXPECT_EQ(device.coordinator->checkpoint().clock(), clock);
}

// A source as a clip reports it. Either the bundle identifier or the name can mark the clip as
// coming from another device.
struct SourceCase {
    const char* name;
    std::optional<QString> bundleIdentifier;
    QString sourceName;
};

class CloudLocalReconcileSources : public CloudLocalReconcile, public ::testing::WithParamInterface<SourceCase> { };

// Covers both moments at which the source can become known: after the clip was journaled and
// before.
TEST_P(CloudLocalReconcileSources, CopiesFromAnotherDeviceAreNeverJournaled)
{
    std::shared_ptr<ClipItem> clip = device.addClip(QStringLiteral("handed over"));
    const QString name = device.clipRecordName(*clip);
    reconcile(device);
    // Makes sure that an entry existed while the source was an ordinary one; otherwise the
    // deletion expected below would prove nothing.
    ASSERT_TRUE(device.coordinator->entry(name));

    // The same clip turns out to come through the cross-device clipboard:
    // its entry becomes a deletion, and a new such clip gets none.
    clip->setSourceBundleIdentifier(GetParam().bundleIdentifier);
    clip->setSourceName(GetParam().sourceName);
    std::shared_ptr<ClipItem> other = device.addClip(QStringLiteral("also handed over"));
    other->setSourceBundleIdentifier(GetParam().bundleIdentifier);
    other->setSourceName(GetParam().sourceName);
    reconcile(device);
    EXPECT_TRUE(envelopeOf(device, name).deleted);
    EXPECT_FALSE(device.coordinator->entry(device.clipRecordName(*other)));
}

// The first case is recognised by its identifier alone, as its name is an ordinary one. The second
// has no identifier and the third an unrelated one, so there the name decides.
INSTANTIATE_TEST_SUITE_P(Cases, CloudLocalReconcileSources,
    ::testing::Values(SourceCase { "universalClipboardBundle", QStringLiteral("com.apple.universalclipboard"), QStringLiteral("Phone") },
        SourceCase { "handoffName", std::nullopt, QStringLiteral("Apple Handoff") },
        SourceCase { "universalClipboardName", QStringLiteral("org.example"), QStringLiteral("Apple Universal Clipboard") }),
    caseName);

// An entry not yet applied holds a revision the store has not taken in. Journaling the local clip
// over it would overwrite that revision before it was merged.
TEST_F(CloudLocalReconcile, AChangeWaitsUntilTheRemoteRevisionIsApplied)
{
    std::shared_ptr<ClipItem> clip = device.addClip(QStringLiteral("shared"));
    const QString name = device.clipRecordName(*clip);
    reconcile(device);
    const std::shared_ptr<CloudSyncEntry> entry = device.coordinator->entry(name);
    // The bytes are left alone; the cleared flag is what makes reconcile hold back. Pending is
    // cleared as well, so that the checks below can tell whether reconcile set it.
    entry->setApplied(false);
    entry->setPending(false);
    const QByteArray remote = entry->wireData();

    clip->setCustomTitle(QStringLiteral("renamed here"));
    reconcile(device);
    EXPECT_EQ(entry->wireData(), remote);
    EXPECT_FALSE(entry->pending());

    // The title edited earlier is picked up now without a further change, because reconcile looks
    // at the clip as it is and not at a list of edits.
    entry->setApplied(true);
    reconcile(device);
    EXPECT_NE(entry->wireData(), remote);
    EXPECT_TRUE(entry->pending());
    EXPECT_EQ(clipBody(device, name).customTitle, "renamed here");
}

// Journals a folder, removes it and inserts an equal one. The body comes back byte for byte, but
// under a revision above the deletion's.
TEST_F(CloudLocalReconcile, ARecordWhoseSourceComesBackGetsANewRevision)
{
    auto folder = SyncedCategoryItem::initFromCategory(
        ClipCategory { QStringLiteral("work"), QStringLiteral("Work"), ClipFolderColor::blue, std::nullopt }, 1, 1024, Date { 700000000 });
    device.context->insert(folder);
    reconcile(device);
    const QString name = cloudRecordName(CloudRecordKind::folder(), QStringLiteral("work"));
    const CloudEnvelope first = envelopeOf(device, name);

    device.context->remove(*folder);
    reconcile(device);
    const CloudEnvelope deleted = envelopeOf(device, name);
    EXPECT_TRUE(deleted.deleted);
    // The deletion's body keeps the identity and loses the folder's title and colour.
    EXPECT_EQ(deleted.body, CloudSyncJournal::bodyNamingOnly(CloudRecordKind::folder(), QStringLiteral("work")));

    device.context->insert(SyncedCategoryItem::initFromCategory(
        ClipCategory { QStringLiteral("work"), QStringLiteral("Work"), ClipFolderColor::blue, std::nullopt }, 1, 1024, Date { 700000000 }));
    reconcile(device);
    const CloudEnvelope back = envelopeOf(device, name);
    EXPECT_FALSE(back.deleted);
    EXPECT_EQ(back.body, first.body);
    // With the first revision reused, the deletion would still count as newer and other computers
    // would remove the folder again.
    EXPECT_GT(back.revision, deleted.revision);
    EXPECT_TRUE(device.coordinator->entry(name)->pending());
}

// A deletion tells the other computers, and any that joins later, which
// record went and nothing else of it.
TEST_F(CloudLocalReconcile, ADeletionNamesOnlyWhatWasDeleted)
{
    // The same sensitive text goes into the title and the subtitle, and the custom title and the
    // folder get phrases of their own, so that a leak from any of these fields can be found.
    std::shared_ptr<ClipItem> clip = device.addClip(QStringLiteral("https://bank.example/reset?token=q8Zt"));
    clip->setPreviewSubtitle(QStringLiteral("https://bank.example/reset?token=q8Zt"));
    clip->setCustomTitle(QStringLiteral("Bank reset"));
    auto folder = SyncedCategoryItem::initFromCategory(
        ClipCategory { QStringLiteral("folder-7"), QStringLiteral("Tax papers"), ClipFolderColor::red, std::nullopt }, 1, 1024, Date { 700000000 });
    device.context->insert(folder);
    auto tombstone = DeletedClipFingerprint::make(QStringLiteral("fingerprint-of-a-code"), Date { 700000001 });
    device.context->insert(tombstone);
    reconcile(device);

    // The record name and the id are taken from the clip while it is still in the store; both are
    // needed to find and check its deletion afterwards.
    const QString clipName = device.clipRecordName(*clip);
    const QUuid clipID = clip->id();
    device.context->remove(*clip);
    device.context->remove(*folder);
    device.context->remove(*tombstone);
    reconcile(device);

    struct Case {
        QString name;
        QString kind;
        QString identity;
    };
    // The identity is the one thing a deletion may carry: the clip's id, the folder's identifier
    // or the fingerprint itself.
    const Case cases[] {
        { clipName, CloudRecordKind::clip(), uuidString(clipID) },
        { cloudRecordName(CloudRecordKind::folder(), QStringLiteral("folder-7")), CloudRecordKind::folder(), QStringLiteral("folder-7") },
        { cloudRecordName(CloudRecordKind::fingerprintDeletion(), QStringLiteral("fingerprint-of-a-code")),
            CloudRecordKind::fingerprintDeletion(), QStringLiteral("fingerprint-of-a-code") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind.toStdString());
        const CloudEnvelope envelope = envelopeOf(device, c.name);
        EXPECT_TRUE(envelope.deleted);
        EXPECT_EQ(envelope.body, CloudSyncJournal::bodyNamingOnly(c.kind, c.identity));
        // The expected body comes from the journal's own helper, so equality alone would not
        // notice if that helper let content through. The search for the phrases does.
        for (const char* phrase : { "bank.example", "q8Zt", "Bank reset", "Tax papers", "Text Editor" })
            EXPECT_FALSE(envelope.body.contains(phrase)) << phrase;
    }
}

// A new record's counter is the larger of its date in milliseconds and the clock plus one. After
// that, changes count on from the clock.
TEST_F(CloudLocalReconcile, RevisionCountersStartAtTheDateAndThenCountOn)
{
    struct Case {
        const char* name;
        qint64 clock;
        double date;
        qint64 counter;
    };
    // In the first case the clock at 5 is far behind, so the date gives 1678307200012. In the
    // second the clock stands at 1778307200000, ahead of the clip's date at 1678307200000, so the
    // counter is 1778307200001.
    for (const Case& test : { Case { "dateAhead", 5, 700000000.0125, millisecondsOf(700000000.0125) },
             Case { "clockAhead", millisecondsOf(800000000), 700000000, millisecondsOf(800000000) + 1 } }) {
        SCOPED_TRACE(test.name);
        device.coordinator->checkpoint().setClock(test.clock);
        std::shared_ptr<ClipItem> clip = device.addClip(QString::fromLatin1(test.name), Date { test.date });
        reconcile(device);
        const CloudEnvelope first = envelopeOf(device, device.clipRecordName(*clip));
        EXPECT_EQ(first.revision.counter, test.counter);
        EXPECT_EQ(first.revision.writer, device.coordinator->checkpoint().deviceID());
        clip->setCustomTitle(QStringLiteral("changed"));
        // Read before the reconcile, since handing out a revision moves the clock on.
        const qint64 clock = device.coordinator->checkpoint().clock();
        reconcile(device);
        EXPECT_EQ(envelopeOf(device, device.clipRecordName(*clip)).revision.counter, clock + 1);
        // Clears the clip away, so that the next case sets its clock with no live clip left over
        // from this one.
        device.context->remove(*clip);
        reconcile(device);
    }
}

// A payload reference and the number of chunk entries it should lead to.
struct ChunkCase {
    const char* name;
    QString fileName;
    qint64 byteCount;
    // None: the reconcile fails with invalidRecord.
    std::optional<qint64> chunks;
};

class CloudLocalReconcileChunks : public CloudLocalReconcile, public ::testing::WithParamInterface<ChunkCase> { };

// Reconciles a clip that names the given payload. An unusable reference must make the whole
// reconcile fail, not just leave the payload out.
TEST_P(CloudLocalReconcileChunks, OneEntryPerChunk)
{
    const ChunkCase& test = GetParam();
    // The payload file is not needed while the clip itself is pending.
    device.addClipNaming(ClipPayloadRef { test.fileName, test.byteCount });
    const Expected<void> done = device.coordinator->reconcileLocalStore();
    if (!test.chunks) {
        ASSERT_FALSE(done);
        EXPECT_TRUE(done.error().is(CloudSyncError::domain(), QStringLiteral("invalidRecord")));
        return;
    }
    ASSERT_TRUE(done);
    qint64 assets = 0;
    for (const std::shared_ptr<CloudSyncEntry>& entry : device.coordinator->entries()) {
        if (entry->kind() != CloudRecordKind::asset())
            continue;
        ++assets;
        const CloudChunk chunk = CloudChunk::decode(entry->wireData()).value();
        // A chunk entry repeats the whole payload's reference, not the size of its own part.
        // Together with the index that is enough to rebuild its record name and its span.
        EXPECT_EQ(chunk.payload, (ClipPayloadRef { test.fileName, test.byteCount }));
        EXPECT_EQ(entry->name(), cloudAssetName(chunk.payload, chunk.index));
        EXPECT_TRUE(entry->pending());
    }
    EXPECT_EQ(assets, *test.chunks);
}

// A chunk holds 8388608 bytes and a begun one counts: 20000000 bytes need three, and 2147483648
// need exactly 256, the most allowed. An empty payload still gets one chunk. A negative size, one
// byte over the limit and a name that is not a plain file name are refused.
INSTANTIATE_TEST_SUITE_P(Cases, CloudLocalReconcileChunks,
    ::testing::Values(ChunkCase { "empty", QStringLiteral("a.txt"), 0, 1 }, ChunkCase { "exactlyOneChunk", QStringLiteral("a.txt"), 8388608, 1 },
        ChunkCase { "oneByteMore", QStringLiteral("a.txt"), 8388609, 2 }, ChunkCase { "twentyMillion", QStringLiteral("a.bin"), 20000000, 3 },
        ChunkCase { "twoGibibytes", QStringLiteral("a.bin"), qint64(1) << 31, 256 },
        ChunkCase { "overTwoGibibytes", QStringLiteral("a.bin"), (qint64(1) << 31) + 1, std::nullopt },
        ChunkCase { "negative", QStringLiteral("a.bin"), -1, std::nullopt },
        ChunkCase { "parentFolderName", QStringLiteral(".."), 4, std::nullopt },
        ChunkCase { "nameWithSlash", QStringLiteral("x/y.txt"), 4, std::nullopt }),
    caseName);

TEST(CloudChunkArithmetic, TheLastChunkHoldsTheRest)
{
    EXPECT_EQ(cloudChunkCount(20000000), 3);
    // Chunk 2 starts at 2 × 8388608 = 16777216, which leaves 20000000 − 16777216 = 3222784 bytes.
    EXPECT_EQ(cloudChunkSpan(20000000, 2), (CloudChunkSpan { 16777216, 3222784 }));
    EXPECT_EQ(cloudChunkCount(qint64(1) << 31), 256);
    EXPECT_FALSE(cloudChunkCount((qint64(1) << 31) + 1));
    // The single chunk of an empty payload has the index 0 and no bytes, so index 1 is already out
    // of range.
    EXPECT_EQ(cloudChunkSpan(0, 0), (CloudChunkSpan { 0, 0 }));
    EXPECT_FALSE(cloudChunkSpan(0, 1));
}

TEST_F(CloudLocalReconcile, AnIconIsStoredOnceAndKeptWhileTheSourceStaysTheSame)
{
    const QByteArray icon("png of the text editor");
    std::shared_ptr<ClipItem> clip = device.addClip(QStringLiteral("with icon"));
    clip->setSourceIcon(icon);
    reconcile(device);
    const QString name = device.clipRecordName(*clip);
    // The file is named after the hash of its bytes, so clips with the same icon refer to one file
    // in the vault.
    const ClipPayloadRef reference { QStringLiteral("source-") + sha256Hex(icon) + QStringLiteral(".png"), icon.size() };
    EXPECT_EQ(clipBody(device, name).sourceIcon, reference);
    EXPECT_EQ(device.vault->payloadData(reference).value(), icon);

    // Without the icon bytes here (a clip from another computer), the body
    // keeps naming the icon while the source is the same one.
    clip->setSourceIcon(std::nullopt);
    reconcile(device);
    EXPECT_EQ(clipBody(device, name).sourceIcon, reference);
    // A different source name means that the remembered icon belongs to another program, so the
    // body must stop naming it.
    clip->setSourceName(QStringLiteral("Another Editor"));
    reconcile(device);
    EXPECT_FALSE(clipBody(device, name).sourceIcon);
}

// While a clip is pending, its chunks are journaled even without the payload file. Once it has
// gone out, lost chunk entries come back only if the bytes are in the vault, since otherwise there
// would be nothing to upload.
TEST_F(CloudLocalReconcile, AClipSentBeforeGetsChunksOnlyForPayloadsHere)
{
    std::shared_ptr<ClipItem> here = device.addClip(QStringLiteral("payload here"));
    // Named by a clip, but no test step puts such a file into the vault.
    const ClipPayloadRef missing { QStringLiteral("missing.txt"), 7 };
    std::shared_ptr<ClipItem> away = device.addClipNaming(missing);
    reconcile(device);
    // Both clips went out, and their chunk entries were lost.
    QStringList chunkNames;
    for (const std::shared_ptr<CloudSyncEntry>& entry : device.coordinator->entries()) {
        if (entry->kind() == CloudRecordKind::asset()) {
            chunkNames.append(entry->name());
            device.context->remove(*entry);
        } else {
            // Marks the clip as sent; left pending, it would get its chunk entries back whether or
            // not the payload is here.
            entry->setPending(false);
        }
    }
    // Both clips had a chunk entry, including the one without a file, which confirms the starting
    // point.
    ASSERT_EQ(chunkNames.size(), 2);
    // Saved before reopening, so that the removals and the cleared flags are what the device finds
    // in its store.
    device.save();
    device.open();

    reconcile(device);
    EXPECT_TRUE(device.coordinator->entry(cloudAssetName(here->representations().first().payload, 0)));
    EXPECT_FALSE(device.coordinator->entry(cloudAssetName(missing, 0)));
}

// Removes two clips that differ in one point: the chunk of one carries system fields, so the
// server has it. That chunk keeps its entry, while the other leaves both the journal and the
// engine's queue.
TEST_F(CloudLocalReconcile, ChunksNeverSentGoWithTheirClip)
{
    // The engine is needed for its queue. Its first pass has to end before the clips are added, or
    // it could interfere with the state set up below.
    QCoro::waitFor(device.coordinator->startEngine());
    ASSERT_TRUE(device.waitForPass());
    std::shared_ptr<ClipItem> unsent = device.addClip(QStringLiteral("never sent"));
    std::shared_ptr<ClipItem> sent = device.addClip(QStringLiteral("sent before"));
    reconcile(device);
    // Reconciling the store fills the journal; this call passes the pending entries on to the
    // engine's queue.
    device.coordinator->reconcileEngineQueue();
    const QString unsentChunk = cloudAssetName(unsent->representations().first().payload, 0);
    const QString sentChunk = cloudAssetName(sent->representations().first().payload, 0);
    // Any system fields mark a chunk as saved once; their content plays no part in this test.
    device.coordinator->entry(sentChunk)->setSystemFields(QByteArray("saved once"));
    const CloudPendingRecordZoneChange queued = CloudPendingRecordZoneChange::saveRecord(CloudSyncCoordinator::recordID(unsentChunk));
    ASSERT_TRUE(device.coordinator->engine()->state().pendingRecordZoneChanges().contains(queued));
    device.save();

    device.context->remove(*unsent);
    device.context->remove(*sent);
    reconcile(device);
    device.save();
    EXPECT_FALSE(device.coordinator->entry(unsentChunk));
    // A change left in the queue would ask for a record whose entry no longer exists.
    EXPECT_FALSE(device.coordinator->engine()->state().pendingRecordZoneChanges().contains(queued));
    EXPECT_TRUE(device.coordinator->entry(sentChunk));
    // Two clip deletions and the chunk that went out are all that is left.
    EXPECT_EQ(device.context->fetchCount<CloudSyncEntry>().value(), 3);
}

// A portable file pairs a URL payload with an archive. It stays in the body as long as the clip
// still has that URL payload among its representations.
TEST_F(CloudLocalReconcile, PortableFilesStayWhileTheirURLPayloadIsTheClips)
{
    const ClipPayloadRef url { QStringLiteral("url.txt"), 24 };
    std::shared_ptr<ClipItem> clip = device.addClipNaming(url, Date { 700000000 }, ClipRepresentationRole::fileURL);
    reconcile(device);
    const QString name = device.clipRecordName(*clip);
    // Names the clip's own URL payload. Its archive of 20000000 bytes takes three chunks, indexes
    // 0 to 2, which are looked up below.
    const CloudPortableFile kept { url, ClipPayloadRef { QStringLiteral("portable-aa.archive"), 20000000 }, QStringLiteral("report.pdf") };
    const CloudPortableFile stale { ClipPayloadRef { QStringLiteral("old-url.txt"), 30 },
        ClipPayloadRef { QStringLiteral("portable-bb.archive"), 10 }, QStringLiteral("old.pdf") };
    // The stale file comes first, so dropping it must not take the valid one behind it along.
    rewriteBody(device, name, [&](CloudClip& body) { body.portableFiles = { stale, kept }; });

    reconcile(device);
    EXPECT_EQ(clipBody(device, name).portableFiles, QList { kept });
    // The archive travels in chunks like any payload.
    for (qint64 index = 0; index < 3; ++index)
        EXPECT_TRUE(device.coordinator->entry(cloudAssetName(kept.archive, index)));
    // A dropped portable file must not leave chunks of its archive to be sent.
    EXPECT_FALSE(device.coordinator->entry(cloudAssetName(stale.archive, 0)));
}

// Reconcile must not rely on having handled a clip before: it also has to notice a missing icon
// file and an entry whose content was replaced, though the clip itself did not change.
TEST_F(CloudLocalReconcile, WhatChangedBehindItsBackIsSeenAtTheNextReconcile)
{
    const QByteArray icon("png bytes");
    std::shared_ptr<ClipItem> clip = device.addClip(QStringLiteral("watched"));
    clip->setSourceIcon(icon);
    reconcile(device);
    // The second call finds nothing to do, so the checks below start from a clip already seen as
    // unchanged.
    reconcile(device);
    const QString name = device.clipRecordName(*clip);
    const QByteArray ownBody = envelopeOf(device, name).body;

    // The icon file vanished from the vault: it is written again.
    const QString iconFile = clipBody(device, name).sourceIcon->fileName;
    // The clip still holds the icon's bytes, which is what makes writing the file again possible.
    ASSERT_TRUE(device.vault->remove(iconFile));
    reconcile(device);
    EXPECT_TRUE(device.vault->exists(iconFile));

    // Another revision took the entry's place (applied, with another title):
    // the clip, unchanged here, is journaled over it again.
    rewriteBody(device, name, [](CloudClip& body) { body.previewTitle = QStringLiteral("from elsewhere"); });
    // The rewrite kept the revision, so this is the one the clip's own content must now exceed to
    // replace the other title.
    const CloudRevision merged = envelopeOf(device, name).revision;
    reconcile(device);
    // The body returns to what the clip itself gives, byte for byte; the newer revision is what
    // makes it win over the merged one.
    EXPECT_EQ(envelopeOf(device, name).body, ownBody);
    EXPECT_GT(envelopeOf(device, name).revision, merged);
}
