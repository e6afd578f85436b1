/*
 * Tests how records from other machines enter the journal and from there the local records. An
 * operation is first merged, where the greater revision wins and the clock moves on;
 * applyRemoteEntries then writes waiting entries into the context in batches, and notifyChanges
 * reports the clips concerned. The Exchange helper ties these steps to a JournalHarness, whose
 * capture runs the other way and turns local edits into pending entries. Records that cannot be
 * applied are quarantined, and several tests check that capture leaves those alone until something
 * changes locally or a newer revision arrives.
 */
#include "DriveHarness.h"

#include "model/CloudSyncError.h"
#include "platform/Uuid.h"
#include "sync/CloudFolder.h"
#include "sync/CloudLegacyDeletion.h"
#include "sync/CloudWireValues.h"
#include "support/LogCapture.h"
#include "support/TestScale.h"

#include <QRandomGenerator>
#include <algorithm>
#include <random>
#include <gtest/gtest.h>

using namespace vorlen;
using vorlen::test::JournalHarness;
using vorlen::test::JournalState;
using vorlen::test::LogCapture;

namespace {

// The two differ in the last digit only, so A sorts before B; the order of writers decides between
// revisions with equal counters.
const QString writerA = QStringLiteral("00000000-0000-0000-0000-00000000000A");
const QString writerB = QStringLiteral("00000000-0000-0000-0000-00000000000B");

// One machine under test. The exchange is built from the harness's context, vault and journal and
// from the clock, so those must be declared before it; members are initialized in this order and
// destroyed in reverse.
struct Exchange {
    JournalHarness harness;
    test::ManualClock clock;
    CloudSyncExchange exchange { *harness.context, *harness.vault, *harness.journal, clock };
    // One set for each call of the callback, so its size tells how often the store was told and
    // its last element what it was told.
    QList<QSet<QUuid>> notified;
    Exchange()
    {
        // The callback holds a pointer to this object, so an Exchange must stay where it was built
        // and not be copied or moved.
        exchange.setOnChange([this](const QSet<QUuid>& ids) { notified.append(ids); });
    }
    void merge(const DriveOperation& operation)
    {
        // The assertion leaves only this helper. The test is marked as failed but goes on with its
        // next step, so a merge expected to be refused calls the exchange directly.
        const Expected<void> merged = exchange.mergeOperation(operation);
        ASSERT_TRUE(merged) << merged.error().description().toStdString();
    }
    // True when entries are still waiting after this batch, false when it took the last of them.
    bool apply(qint64 limit = 250) { return exchange.applyRemoteEntries(limit).value(); }
};

// Made from its arguments and constants alone, so the same id and title give the same body. The
// payload's file name comes from the id, which keeps the files of different clips apart.
CloudClip textClip(const QUuid& id, const QString& title)
{
    CloudClip clip;
    clip.id = id;
    clip.kindRaw = "text";
    clip.createdAt = Date { 700000000 };
    clip.updatedAt = Date { 700000000 };
    clip.fingerprintValue = title;
    clip.previewTitle = title;
    clip.sourceName = "Editor";
    clip.representations = { { "text/plain;charset=utf-8", ClipRepresentationRole::plainText, { uuidString(id) + ".txt", 5 }, std::nullopt } };
    return clip;
}

// The record name is derived from the clip's id, so operations for one id meet in the same journal
// entry. With deleted set the body still carries the whole clip, title included.
DriveOperation clipOperation(const CloudClip& clip, CloudRevision revision, bool deleted = false)
{
    return { prefixedSha256Name("clip", uuidString(clip.id)), "clip",
        encodeSortedJSON(CloudEnvelope { 2, std::move(revision), deleted, encodeSortedJSONClip(clip).value() }).value() };
}

DriveOperation folderOperation(const QString& id, const QString& title, CloudRevision revision, bool deleted = false)
{
    const CloudFolder folder { ClipCategory { id, title, ClipFolderColor::green, std::nullopt }, 3, 2048, Date { 710000000 } };
    return { prefixedSha256Name("folder", id), "folder",
        encodeSortedJSON(CloudEnvelope { 2, std::move(revision), deleted, encodeSortedJSONValue(folder).value() }).value() };
}

// A tombstone is a record of its own, with an envelope that is not marked as deleted: what it says
// was deleted stands in its body.
DriveOperation deletionOperation(const QString& kind, const QString& value, Date deletedAt, CloudRevision revision)
{
    return { prefixedSha256Name(kind, value), kind,
        encodeSortedJSON(CloudEnvelope { 2, std::move(revision), false, encodeSortedJSONValue(CloudLegacyDeletion { value, deletedAt }).value() })
            .value() };
}

} // namespace

// ---------------------------------------------------------------------------
// Merging: seeded properties over permutations with repeats.

TEST(CloudSyncExchange, MergingAnyOrderWithRepeatsConvergesToTheGreatestRevision)
{
    const quint32 seeds = quint32(test::testScale(12, 40));
    for (quint32 seed = 1; seed <= seeds; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        QRandomGenerator random(seed);
        // A few records, each with revisions from three writers, some counters shared.
        QList<DriveOperation> operations;
        // The expected outcome, kept beside the operations: for each record name the greatest
        // revision so far and its bytes.
        QHash<QString, std::pair<CloudRevision, QByteArray>> greatest;
        const QString writers[] = { writerA, writerB, QStringLiteral("00000000-0000-0000-0000-00000000000C") };
        for (int record = 0; record < 4; ++record) {
            // Fixed ids ending in 10 to 13, so record names are the same on both machines and in
            // every run.
            const CloudClip clip = textClip(QUuid::fromString(QStringLiteral("{00000000-0000-0000-0000-0000000000%1}").arg(10 + record)), "r");
            QSet<std::pair<qint64, int>> used;
            for (int revision = 0; revision < 5; ++revision) {
                const qint64 counter = random.bounded(6);
                const int writer = int(random.bounded(3));
                // Two bodies under the same counter and writer would have no winner, and the
                // result would depend on the order, so a stamp is used once per record. The first
                // draw is never a repeat, so each record gets at least one revision.
                if (used.contains({ counter, writer }))
                    continue;
                used.insert({ counter, writer });
                CloudClip body = clip;
                // The title spells out the stamp, so the bodies of two revisions of a record
                // differ.
                body.previewTitle = QStringLiteral("%1 by %2").arg(counter).arg(writer);
                const CloudRevision stamp { counter, writers[writer] };
                const DriveOperation operation = clipOperation(body, stamp, random.bounded(4) == 0);
                operations.append(operation);
                auto& best = greatest[operation.name];
                // Looking the name up creates an empty pair when it is new; the empty bytes mark
                // that case, since a default revision alone could not be told from a real one.
                if (best.second.isEmpty() || best.first < stamp)
                    best = { stamp, operation.wireData };
            }
        }
        // Repeats, then two different orders.
        const qsizetype distinct = operations.size();
        // Repeats are drawn from the first `distinct` operations only, although the list grows
        // meanwhile.
        for (int repeat = 0; repeat < 6; ++repeat)
            operations.append(operations[random.bounded(int(distinct))]);
        QList<DriveOperation> shuffled = operations;
        std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(seed));

        Exchange first;
        Exchange second;
        const auto mergeAll = [](Exchange& machine, const QList<DriveOperation>& list) {
            for (const DriveOperation& operation : list) {
                const JournalState before = machine.harness.state();
                const std::shared_ptr<CloudSyncEntry> stored = machine.harness.journal->entry(operation.name);
                // Worked out before merging, because the journal hands out the entry it goes on
                // using and its bytes may change in the merge. A deletion is kept without its
                // title, so its repeat is not identical to what is stored and only the other two
                // checks apply to it.
                const bool identical = stored && stored->wireData() == operation.wireData;
                machine.merge(operation);
                const JournalState after = machine.harness.state();
                EXPECT_GE(after.clock, before.clock) << "the clock never falls";
                if (identical) {
                    EXPECT_EQ(after, before) << "an identical entry changes nothing, not even the clock";
                }
                // Checked after each single merge, so that a state that is wrong only for a moment
                // is caught as well.
                for (const auto& entry : machine.harness.journal->entries())
                    EXPECT_FALSE(entry->pending() && !entry->applied()) << "never pending without applied";
            }
        };
        mergeAll(first, operations);
        mergeAll(second, shuffled);
        // Compares the whole state, the clock included, so both orders must end at the same clock
        // too.
        EXPECT_EQ(first.harness.state(), second.harness.state());
        // A deletion is kept naming its record only, under its own revision.
        for (auto it = greatest.cbegin(); it != greatest.cend(); ++it) {
            const QByteArray held = first.harness.journal->entry(it.key())->wireData();
            const CloudEnvelope expected = CloudEnvelope::decode(it->second).value();
            // A live record must be held byte for byte as it was sent. Only deletions are
            // rewritten, which is why they are compared field by field below.
            if (!expected.deleted) {
                EXPECT_EQ(held, it->second);
                continue;
            }
            const CloudEnvelope deletion = CloudEnvelope::decode(held).value();
            EXPECT_TRUE(deletion.deleted);
            EXPECT_EQ(deletion.revision, expected.revision);
            EXPECT_EQ(CloudClip::decode(deletion.body)->previewTitle, QString());
        }
    }
}

TEST(CloudSyncExchange, ARemoteRevisionMeetsLocalPendingOnesByOrder)
{
    // The captured clip gives the journal a pending local revision, which is then met by one that
    // loses and one that wins.
    Exchange machine;
    const auto clip = machine.harness.addClip("local");
    machine.harness.capture();
    const QString name = machine.harness.clipName(*clip);
    const CloudEnvelope local = machine.harness.envelope(name);
    ASSERT_TRUE(machine.harness.journal->entry(name)->pending());

    // Equal counter: the later writer wins; an older one leaves only the clock.
    CloudClip remote = textClip(clip->id(), "remote");
    const QString lowerWriter = "00000000-0000-0000-0000-000000000000";
    // With equal counters the writers are compared, and the one of all zeros cannot come out on
    // top, so the local revision stays and is still to be sent.
    machine.merge(clipOperation(remote, { local.revision.counter, lowerWriter }));
    EXPECT_TRUE(machine.harness.journal->entry(name)->pending());
    machine.merge(clipOperation(remote, { local.revision.counter + 5000, writerB }));
    const auto entry = machine.harness.journal->entry(name);
    EXPECT_FALSE(entry->pending());
    // The remote revision has replaced the local one, so there is nothing left to send, but the
    // clip itself still shows the old title until apply runs.
    EXPECT_FALSE(entry->applied());
    EXPECT_EQ(machine.harness.journal->checkpoint().clock(), local.revision.counter + 5000);

    // A counter no reader accepts is refused before it moves the clock.
    const Expected<void> refused = machine.exchange.mergeOperation(clipOperation(remote, { std::numeric_limits<qint64>::max(), writerB }));
    // A refused operation must leave no trace: had the largest possible counter reached the clock,
    // no later local revision could be counted above it.
    ASSERT_FALSE(refused);
    EXPECT_EQ(machine.harness.journal->checkpoint().clock(), local.revision.counter + 5000);

    EXPECT_FALSE(machine.apply());
    // Read through the clip created at the start: applying updates the existing record and does
    // not put another one in its place.
    EXPECT_EQ(clip->previewTitle(), "remote");
    EXPECT_TRUE(entry->applied());
}

// ---------------------------------------------------------------------------
// Applying

TEST(CloudSyncExchange, AppliesClipsFoldersAndTombstonesAndTellsTheStore)
{
    Exchange machine;
    const QUuid id = QUuid::createUuid();
    machine.merge(clipOperation(textClip(id, "arrived"), { 10, writerB }));
    machine.merge(folderOperation("work", "Work", { 11, writerB }));
    machine.merge(deletionOperation("fingerprintDeletion", "fp", Date { 720000000 }, { 12, writerB }));
    // Two tombstones for one value are put in directly, to see how a remote date is applied when
    // the local records hold duplicates.
    auto older = DeletedClipFingerprint::make("twice", Date { 1 });
    machine.harness.context->insert(older);
    auto second = DeletedClipFingerprint::make("twice", Date { 2 });
    machine.harness.context->insert(second);
    machine.merge(deletionOperation("fingerprintDeletion", "twice", Date { 5 }, { 13, writerB }));

    EXPECT_FALSE(machine.apply());
    const auto clips = machine.harness.context->fetch<ClipItem>().value();
    ASSERT_EQ(clips.size(), 1);
    EXPECT_EQ(clips.first()->id(), id);
    EXPECT_EQ(clips.first()->previewTitle(), "arrived");
    const auto folders = machine.harness.context->fetch<SyncedCategoryItem>().value();
    ASSERT_EQ(folders.size(), 1);
    EXPECT_EQ(folders.first()->displayName(), "Work");
    EXPECT_EQ(folders.first()->updatedAt(), Date { 710000000 });
    EXPECT_EQ(older->deletedAt(), Date { 5 }) << "only the first tombstone of a group is touched";
    EXPECT_EQ(second->deletedAt(), Date { 2 });

    // Applying only collects the changes; they are handed over here, in one call. The folder and
    // the tombstones were applied as well but add no id.
    machine.exchange.notifyChanges();
    ASSERT_EQ(machine.notified.size(), 1);
    EXPECT_EQ(machine.notified.first(), QSet<QUuid> { id });
    // The first call emptied the collection, so this one finds nothing to tell.
    machine.exchange.notifyChanges();
    EXPECT_EQ(machine.notified.size(), 1) << "nothing new, no call";

    // A deletion of a clip that is not here still names it; a folder change alone calls with no clip.
    const QUuid absent = QUuid::createUuid();
    machine.merge(clipOperation(textClip(absent, "gone"), { 20, writerB }, true));
    machine.merge(folderOperation("work", "Work", { 21, writerB }, true));
    machine.apply();
    machine.exchange.notifyChanges();
    // Both deletions were applied in one batch and reported together, and only the clip
    // contributes an id.
    EXPECT_EQ(machine.notified.last(), QSet<QUuid> { absent });
    EXPECT_TRUE(machine.harness.context->fetch<SyncedCategoryItem>().value().isEmpty());
    machine.merge(folderOperation("home", "Home", { 22, writerB }));
    machine.apply();
    machine.exchange.notifyChanges();
    // The last set before this held the absent clip, so an empty one proves that a further call
    // was made.
    EXPECT_TRUE(machine.notified.last().isEmpty());
}

// The launch's repair of stored titles runs once per file: a peer's titles
// that a build of its own decoded twice are repaired as they arrive.
TEST(CloudSyncExchange, APeersDoublyDecodedTitlesArriveRepaired)
{
    Exchange machine;
    // Each accented letter is two bytes in UTF-8, here read as two characters: é is C3 A9, which
    // shows as "Ã©". The repair joins such pairs again, in the title, the custom title and the
    // subtitle.
    CloudClip clip = textClip(QUuid::createUuid(), QStringLiteral("CafÃ© crÃ¨me"));
    clip.customTitle = QStringLiteral("RÃ©sumÃ©");
    clip.previewSubtitle = QStringLiteral("naÃ¯ve");
    machine.merge(clipOperation(clip, { 10, writerB }));
    machine.apply();
    const auto clips = machine.harness.context->fetch<ClipItem>().value();
    ASSERT_EQ(clips.size(), 1);
    EXPECT_EQ(clips.first()->previewTitle(), QStringLiteral("Café crème"));
    EXPECT_EQ(clips.first()->customTitle(), QStringLiteral("Résumé"));
    EXPECT_EQ(clips.first()->previewSubtitle(), QStringLiteral("naïve"));
}

TEST(CloudSyncExchange, AppliesInBatchesUpToTheLimit)
{
    Exchange machine;
    for (int i = 0; i < 600; ++i)
        machine.merge(clipOperation(textClip(QUuid::createUuid(), QString::number(i)), { 100 + i, writerB }));
    // The 600 entries go in batches of 250, 250 and 100, so the third call is the first to report
    // that nothing is waiting.
    EXPECT_TRUE(machine.apply(250));
    EXPECT_TRUE(machine.apply(250));
    EXPECT_FALSE(machine.apply(250));
    EXPECT_EQ(machine.harness.context->fetch<ClipItem>().value().size(), 600);
    EXPECT_FALSE(machine.apply(250)) << "nothing left";
}

TEST(CloudSyncExchange, InvalidRecordsAreQuarantinedAndNeverDriveCapture)
{
    Exchange machine;
    const QUuid id = QUuid::createUuid();
    CloudClip unsafe = textClip(id, "unsafe");
    // The file name would lead out of its directory, so the clip decodes but fails validation.
    unsafe.representations[0].payload.fileName = "../../escape";
    // The body is in order, but the name's 64 letters are not the hash of its clip's id.
    const DriveOperation misnamed { "clip-" + QString(64, 'a'), "clip", clipOperation(textClip(QUuid::createUuid(), "x"), { 30, writerB }).wireData };
    machine.merge(clipOperation(unsafe, { 31, writerB }));
    machine.merge(misnamed);
    // All three are merged without an error, this one with a kind that is none of the known ones.
    // They are judged when they are applied.
    machine.merge(DriveOperation { "mystery-1", "mystery", clipOperation(textClip(QUuid::createUuid(), "y"), { 32, writerB }).wireData });

    LogCapture log;
    // Quarantined entries do not count as waiting; otherwise a caller that repeats until false
    // would never finish.
    EXPECT_FALSE(machine.apply());
    EXPECT_TRUE(log.contains("Quarantined invalid sync folder operation " + misnamed.name + ": A sync record failed validation"));
    EXPECT_TRUE(machine.harness.context->fetch<ClipItem>().value().isEmpty());
    const QString name = prefixedSha256Name("clip", uuidString(id));
    const auto entry = machine.harness.journal->entry(name);
    // Marked as applied too, so that the next batch does not try the same bytes again.
    EXPECT_TRUE(entry->applied());
    EXPECT_TRUE(entry->quarantined());
    machine.exchange.notifyChanges();
    EXPECT_TRUE(machine.notified.isEmpty());

    // Capture neither deletes the record it could not make nor speaks over it,
    // and the mark survives a restart.
    const JournalState quarantined = machine.harness.state();
    machine.harness.capture();
    EXPECT_EQ(machine.harness.state(), quarantined);
    machine.harness.reopen();
    EXPECT_TRUE(machine.harness.journal->entry(name)->quarantined());
    machine.harness.capture();
    // After the reopen only the entries are compared, not the whole state.
    EXPECT_EQ(machine.harness.state().entries, quarantined.entries);

    // A newer revision lifts the mark and is applied.
    CloudSyncExchange reopened(*machine.harness.context, *machine.harness.vault, *machine.harness.journal, machine.clock);
    // Counter 40 beats the 31 of the refused revision, so it replaces the entry. A new exchange is
    // used here because the first was built on the journal from before the reopen.
    ASSERT_TRUE(reopened.mergeOperation(clipOperation(textClip(id, "mended"), { 40, writerB })));
    EXPECT_FALSE(machine.harness.journal->entry(name)->quarantined());
    EXPECT_FALSE(reopened.applyRemoteEntries(250).value());
    const auto clips = machine.harness.context->fetch<ClipItem>().value();
    ASSERT_EQ(clips.size(), 1);
    EXPECT_EQ(clips.first()->previewTitle(), "mended");
    EXPECT_FALSE(machine.harness.journal->entry(name)->quarantined());
}

// What this version could not apply stays as it came, but the user's own
// edits of the record still go out, written into that revision's body, and
// a deletion here reaches the others.
TEST(CloudSyncExchange, ALocalEditOfAQuarantinedRecordGoesOutOverTheBodyItCannotRead)
{
    Exchange machine;
    const auto clip = machine.harness.addClip("mine");
    machine.harness.capture();
    const QString name = machine.harness.clipName(*clip);
    CloudClip broken = textClip(clip->id(), "broken");
    broken.representations[0].payload.byteCount = -1;
    // One above the clock, so the broken body beats the captured revision whichever writer sorts
    // higher.
    const qint64 remoteCounter = machine.harness.journal->checkpoint().clock() + 1;
    machine.merge(clipOperation(broken, { remoteCounter, writerB }));
    machine.apply();
    ASSERT_TRUE(machine.harness.journal->entry(name)->quarantined());
    machine.harness.capture();
    // The clip here still says "mine" and the entry "broken", yet this difference is no edit by
    // the user and must not be sent.
    EXPECT_FALSE(machine.harness.journal->entry(name)->pending()) << "nothing changed here";
    EXPECT_EQ(machine.harness.envelope(name).revision.writer, writerB);
    EXPECT_EQ(machine.harness.journal->quarantinedCount(), 1);

    clip->setCustomTitle(QStringLiteral("edited here"));
    machine.harness.capture();
    const CloudEnvelope sent = machine.harness.envelope(name);
    EXPECT_TRUE(machine.harness.journal->entry(name)->pending());
    EXPECT_EQ(sent.revision.writer, machine.harness.journal->checkpoint().deviceID());
    EXPECT_GT(sent.revision.counter, remoteCounter);
    EXPECT_TRUE(sent.body.contains(R"("customTitle":"edited here")")) << sent.body.constData();
    // The title still differs from the local one, so the edit was laid over the received body and
    // the local clip was not encoded afresh.
    EXPECT_TRUE(sent.body.contains(R"("previewTitle":"broken")")) << "only what changed here is written over it";
    EXPECT_TRUE(sent.body.contains(R"("byteCount":-1)"));
    // The negative size is still in the body, so the edit does not make the record one that could
    // be applied.
    EXPECT_TRUE(machine.harness.journal->entry(name)->quarantined());
    const JournalState once = machine.harness.state();
    machine.harness.capture();
    EXPECT_EQ(machine.harness.state(), once) << "an unchanged record stages nothing more";

    machine.harness.context->remove(*clip);
    machine.harness.capture();
    const CloudEnvelope deletion = machine.harness.envelope(name);
    EXPECT_TRUE(deletion.deleted);
    EXPECT_EQ(CloudClip::decode(deletion.body).value().id, clip->id()) << "every machine can tell which record goes";
    // A deletion needs nothing from the body but the id, so the mark has no more use and goes.
    EXPECT_FALSE(machine.harness.journal->entry(name)->quarantined());
}

TEST(CloudSyncExchange, ClipPayloadsAreReadOnceWhileTheEntryStaysTheSame)
{
    Exchange machine;
    CloudClip clip = textClip(QUuid::createUuid(), "payloads");
    // With the icon the clip names two payloads, its text file and this image.
    clip.sourceIcon = ClipPayloadRef { "source-icon.png", 9 };
    machine.merge(clipOperation(clip, { 3, writerB }));
    const auto entry = machine.harness.journal->entry(prefixedSha256Name("clip", uuidString(clip.id)));
    const auto payloads = machine.exchange.clipPayloads(*entry).value();
    ASSERT_TRUE(payloads);
    EXPECT_EQ(payloads->clipID, clip.id);
    EXPECT_EQ(payloads->payloads, clip.payloadReferences());
    // The same entry object now holds a newer revision, so an answer remembered from the first
    // call must not be given again.
    machine.merge(clipOperation(clip, { 4, writerB }, true));
    EXPECT_FALSE(machine.exchange.clipPayloads(*entry).value()) << "a deletion names no payloads";
}
