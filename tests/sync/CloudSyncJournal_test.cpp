/*
 * Drives the sync journal through a harness that holds a model context, a payload vault and the
 * journal, and checks the entries that come out. On the usual path a test changes records in the
 * context, captures, and decodes the envelope held under the record's name; its revision comes
 * from one clock in the checkpoint, shared by all kinds of record. Remote revisions enter through
 * adoptRemote and wait until markApplied, while markExported settles an entry whose bytes have
 * gone out. Reopening the harness makes the journal load again from its stored rows, which shows
 * what survives a launch.
 */
#include "JournalHarness.h"

#include "model/CloudSyncError.h"
#include "platform/Sha256.h"
#include "support/LogCapture.h"
#include "sync/CloudFolder.h"
#include "sync/CloudLegacyDeletion.h"
#include "sync/CloudRecordName.h"
#include "sync/CloudWireValues.h"
#include "support/TestScale.h"
#include "support/StoredPayloads.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <cmath>
#include <random>
#include <gtest/gtest.h>

using namespace vorlen;
using vorlen::test::JournalHarness;
using vorlen::test::JournalState;

namespace {

// The highest counter a revision may carry. It can still be handed out once; with the clock
// standing on it, the next request is refused.
constexpr qint64 limit = CloudRevision::counterLimit;
// Writer of the envelopes that play a revision from another device. It must differ from the
// checkpoint's own device ID, which some tests expect on what this journal stamps.
const QString peerWriter = QStringLiteral("00000000-0000-0000-0000-00000000000B");

// Milliseconds since 1970 of a date given in seconds since 2001.
qint64 millisecondsOf(double secondsSince2001)
{
    // The cast cuts off the fraction, as the journal is expected to do: 700000000.0125 s becomes
    // 1678307200012.5 ms since 1970 and gives 1678307200012. Rounding here would put the expected
    // counters one too high for some dates.
    return qint64((secondsSince2001 + Date::referenceDateUnixSeconds) * 1000.0);
}

// Keys are sorted, so equal envelopes give equal bytes and the tests can compare wire forms
// directly. The envelope must be encodable, since the result is taken without a check.
QByteArray envelopeBytes(const CloudEnvelope& envelope)
{
    return encodeSortedJSON(envelope).value();
}

// The stored payloads (packed or files) whose names match a wildcard pattern.
QStringList vaultFiles(const PayloadVault& vault, const QString& pattern)
{
    // The converted pattern is anchored at both ends, so it has to match the whole name:
    // "source-*" finds names that begin with "source-", not those that merely contain it.
    return test::storedPayloadNames(vault).filter(QRegularExpression(QRegularExpression::wildcardToRegularExpression(pattern)));
}

} // namespace

TEST(CloudSyncRecords, NewRecordsStartWithTheirDefaults)
{
    // The bytes "{}" are no usable envelope; the new entry hands them back as given. It starts
    // pending because nobody has received it, and applied because it stands for local content with
    // nothing left to bring in.
    const auto entry = CloudSyncEntry::init("clip-1", "clip", "{}");
    EXPECT_EQ(entry->name(), "clip-1");
    EXPECT_EQ(entry->kind(), "clip");
    EXPECT_EQ(entry->wireData(), "{}");
    EXPECT_TRUE(entry->pending());
    EXPECT_TRUE(entry->applied());
    EXPECT_FALSE(entry->systemFields());

    const CloudSyncCheckpoint first;
    const CloudSyncCheckpoint second;
    EXPECT_EQ(first.id(), "v2");
    EXPECT_EQ(first.clock(), 0);
    EXPECT_FALSE(first.engineState());
    EXPECT_FALSE(first.importedDriveOperations());
    EXPECT_FALSE(first.accountName());
    EXPECT_FALSE(first.migrationBackedUp());
    EXPECT_FALSE(first.suspended());
    // The ID has the 36 characters of a UUID without braces, in upper case. Each new checkpoint
    // makes its own, so two devices do not stamp revisions under the same writer.
    EXPECT_EQ(first.deviceID(), first.deviceID().toUpper());
    EXPECT_EQ(first.deviceID().size(), 36);
    EXPECT_NE(first.deviceID(), second.deviceID());
}

// The counter is the larger of clock + 1 and the date's floor in milliseconds, cut to the limit,
// and it becomes the new clock. A date that gives no usable floor (before 1970, or not a number)
// leaves clock + 1; a clock already at or over the limit is refused.
TEST(CloudSyncJournal, NextRevisionKeepsTheClockGrowingWithinItsBound)
{
    struct Case {
        const char* name;
        qint64 clock;
        double modifiedAt; // seconds since 2001
        std::optional<qint64> counter; // none: refused
    };
    // For example, clock 10 with a date before 1970 gives max(11, no floor) = 11, while clock 5
    // with a date in 2023 jumps straight to that date's milliseconds. A clock ahead of the date
    // moves by one and ignores it.
    const Case cases[] = {
        { "firstRevisionTakesItsDateAsFloor", 5, 700000000.0125, millisecondsOf(700000000.0125) },
        { "fractionsOfMillisecondsAreTruncated", 0, 0.0019, millisecondsOf(0) + 1 },
        { "clockAheadOfTheDate", millisecondsOf(800000000), 700000000, millisecondsOf(800000000) + 1 },
        { "dateFarInTheFuture", 10, 4102444800.5, millisecondsOf(4102444800.5) },
        { "dateBefore1970", 10, -1e10, 11 },
        { "dateNotANumber", 10, std::nan(""), 11 },
        { "dateBeyondTheCounters", 10, 1e300, limit },
        { "clockOneBelowTheBound", limit - 1, 0, limit },
        { "clockAtTheBound", limit, 0, std::nullopt },
        { "clockBeyondTheBound", std::numeric_limits<qint64>::max(), 0, std::nullopt },
    };
    JournalHarness harness;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Sets the clock anew for each case, as the harness is shared and the case before has
        // moved it.
        harness.journal->checkpoint().setClock(c.clock);
        const Expected<CloudRevision> revision
            = harness.journal->nextRevision(CloudSyncJournal::revisionFloor(Date { c.modifiedAt }));
        ASSERT_EQ(revision.has_value(), c.counter.has_value());
        if (!revision) {
            EXPECT_EQ(revision.error(), CloudSyncError::invalidRecord());
            // A refusal must not use up a counter or move the clock.
            EXPECT_EQ(harness.journal->checkpoint().clock(), c.clock);
            continue;
        }
        EXPECT_EQ(revision->counter, *c.counter);
        EXPECT_EQ(revision->writer, harness.journal->checkpoint().deviceID());
        EXPECT_EQ(harness.journal->checkpoint().clock(), *c.counter);
    }
}

// One clock serves all records, so a single date far ahead lifts the counters of whatever is
// staged afterwards, also of records with earlier dates.
TEST(CloudSyncJournal, AFolderDatedInTheFutureMovesTheClockForEveryRecord)
{
    JournalHarness harness;
    const auto clip = harness.addClip("now");
    harness.capture();
    // Its floor is (2000000000.25 + 978307200) * 1000 = 2978307200250. The folder gets that
    // counter, and the clip edited next gets 2978307200251 although its own date is far behind.
    const Date future { 2000000000.25 };
    harness.addFolder("later", future);
    harness.capture();
    const QString folderName = harness.journal->recordName("folder", "later");
    EXPECT_EQ(harness.envelope(folderName).revision.counter, millisecondsOf(2000000000.25));

    clip->setPreviewTitle("edited");
    harness.capture();
    EXPECT_EQ(harness.envelope(harness.clipName(*clip)).revision.counter, millisecondsOf(2000000000.25) + 1);
}

TEST(CloudSyncJournal, FlagsMoveAsTheEntryTravels)
{
    JournalHarness harness;
    const auto clip = harness.addClip("hello");
    const QString name = harness.clipName(*clip);
    // Reads the entry afresh on each call, as pending and applied, so that the same check can
    // follow each step of the entry's life.
    const auto flags = [&] {
        const auto entry = harness.journal->entry(name);
        return std::pair { entry->pending(), entry->applied() };
    };

    harness.capture();
    EXPECT_EQ(flags(), std::pair(true, true));
    const CloudEnvelope first = harness.envelope(name);
    EXPECT_EQ(first.version, 2);
    EXPECT_FALSE(first.deleted);
    EXPECT_EQ(CloudClip::decode(first.body)->id, clip->id());

    // Clears the pending flag because the bytes passed are the ones the entry still holds.
    harness.journal->markExported(name, harness.journal->entry(name)->wireData());
    EXPECT_EQ(flags(), std::pair(false, true));

    clip->setIsFavorite(true);
    // Taken after the clip was changed but before the capture, so these are still the bytes of the
    // earlier revision: an edit reaches the entry when it is captured, not when it is made.
    const QByteArray beforeEdit = harness.journal->entry(name)->wireData();
    harness.capture();
    EXPECT_EQ(flags(), std::pair(true, true));
    EXPECT_EQ(harness.envelope(name).revision.counter, first.revision.counter + 1);
    // An export of bytes taken before the edit leaves the edit pending.
    harness.journal->markExported(name, beforeEdit);
    EXPECT_EQ(flags(), std::pair(true, true));

    harness.context->remove(*clip);
    harness.capture();
    EXPECT_EQ(flags(), std::pair(true, true));
    const CloudEnvelope deletion = harness.envelope(name);
    EXPECT_TRUE(deletion.deleted);
    EXPECT_EQ(CloudClip::decode(deletion.body)->id, clip->id()) << "the deletion names its record";
    EXPECT_FALSE(deletion.body.contains("hello")) << "and carries nothing else of it";

    // The clip's first body again, as a live revision from the peer with the highest counter.
    // Adopting it replaces the local deletion that was still pending, so that deletion no longer
    // goes out.
    const QByteArray remote = envelopeBytes({ 2, { limit, peerWriter }, false, first.body });
    harness.journal->adoptRemote(name, "clip", remote);
    EXPECT_EQ(flags(), std::pair(false, false));
    EXPECT_EQ(harness.journal->entry(name)->wireData(), remote);

    // Applying settles the remote side and leaves pending off: what came from elsewhere is not
    // sent back.
    harness.journal->markApplied(name);
    EXPECT_EQ(flags(), std::pair(false, true));

    // A name the journal has never seen arrives as a new entry of its kind.
    CloudSyncEntry& arrived = harness.journal->adoptRemote("folder-x", "folder", remote);
    // The bytes adopted here are the clip's envelope, so the kind is the one passed in and is not
    // read from the body.
    EXPECT_EQ(arrived.kind(), "folder");
    EXPECT_FALSE(arrived.pending());
    EXPECT_FALSE(arrived.applied());
    harness.save();
    // Adopting a revision for a known name changed its row in place; the second row belongs to
    // folder-x.
    EXPECT_EQ(harness.context->fetchCount<CloudSyncEntry>(), 2);
}

// The compared state holds the clock as well as the entries, so a capture that stamped a revision
// and ended with the same content would still be caught.
TEST(CloudSyncJournal, CapturingTwiceWithoutChangeStagesNothing)
{
    JournalHarness harness;
    harness.addClip("a");
    harness.addClip("b", Date { 700000000.75 });
    harness.addFolder("work");
    harness.context->insert(DeletedClipFingerprint::make("gone", Date { 700000001.5 }));
    harness.context->insert(DeletedCategoryItem::make("old-folder", Date { 700000002 }));
    harness.capture();

    const JournalState first = harness.state();
    QMap<QString, int> kinds;
    for (const auto& entry : first.entries)
        ++kinds[entry.kind];
    EXPECT_EQ(kinds, (QMap<QString, int> { { "clip", 2 }, { "folder", 1 }, { "fingerprintDeletion", 1 }, { "folderDeletion", 1 } }));
    // An entry's name is derived from the record's kind and its key, so the test can work it out
    // without asking the journal, and another device comes to the same name.
    EXPECT_TRUE(first.entries.contains(prefixedSha256Name("fingerprintDeletion", "gone")));
    EXPECT_TRUE(first.entries.contains(prefixedSha256Name("folderDeletion", "old-folder")));
    // The tombstone's date keeps its half second in the body, although revision counters work in
    // whole milliseconds.
    EXPECT_EQ(CloudLegacyDeletion::decode(harness.envelope(prefixedSha256Name("fingerprintDeletion", "gone")).body)->deletedAt,
        Date { 700000001.5 });

    harness.capture();
    EXPECT_EQ(harness.state(), first);
    // After a reopen the journal knows only what its rows say. Rows that read back even slightly
    // differently would make the capture stage the records again.
    harness.reopen();
    EXPECT_EQ(harness.state(), first);
    harness.capture();
    EXPECT_EQ(harness.state(), first);
}

// Unchanged clips are passed over without building their bodies; every kind
// of edit to a clip that was passed over must still reach its entry.
TEST(CloudSyncJournal, AnEditAfterAnUnchangedCaptureIsJournaled)
{
    // Each edit touches a different part of the body. A kind of change that did not mark the clip
    // as touched would be lost without a sound, because the capture passes over clips it believes
    // unchanged.
    const std::vector<std::pair<const char*, std::function<void(ClipItem&)>>> edits {
        { "rename", [](ClipItem& clip) { clip.rename(QStringLiteral("Renamed")); } },
        { "move", [](ClipItem& clip) { clip.setCategoryRaw(QStringLiteral("work")); } },
        { "favourite", [](ClipItem& clip) { clip.setIsFavorite(true); } },
        { "sort key", [](ClipItem& clip) { clip.setSortKey(800000000); } },
        { "preview text", [](ClipItem& clip) { clip.setPreviewSubtitle(QStringLiteral("more")); } },
        { "source icon", [](ClipItem& clip) { clip.setSourceIcon(QByteArray("\x89PNG icon")); } },
        { "representations", [](ClipItem& clip) { clip.setRepresentations({}); } },
    };
    for (const auto& [name, edit] : edits) {
        SCOPED_TRACE(name);
        JournalHarness harness;
        const std::shared_ptr<ClipItem> clip = harness.addClip("a");
        harness.addClip("b");
        // The first capture makes the entries, the second finds nothing new. The edit then meets a
        // clip that has already been passed over once.
        harness.capture();
        harness.capture();
        const CloudClip before = *CloudClip::decode(harness.envelope(harness.clipName(*clip)).body);
        edit(*clip);
        harness.capture();
        const CloudClip after = *CloudClip::decode(harness.envelope(harness.clipName(*clip)).body);
        EXPECT_FALSE(CloudClip::isEqual(before, after));
        // The icon reference is taken from the journaled body, since the clip holds the icon's
        // bytes and the body only names its payload. This comparison therefore says nothing about
        // the icon; for that case the inequality above does the checking.
        EXPECT_TRUE(CloudClip::isEqual(after, CloudClip::initFromClipItem(*clip, after.sourceIcon)));
    }
}

TEST(CloudSyncJournal, AnEditedFolderOrTombstoneAfterAnUnchangedCaptureIsJournaled)
{
    JournalHarness harness;
    const auto folder = harness.addFolder("work");
    const auto tombstone = DeletedClipFingerprint::make("gone", Date { 700000001 });
    harness.context->insert(tombstone);
    harness.capture();
    // The second capture brings both records into the unchanged state before they are edited.
    harness.capture();
    folder->setDisplayName(QStringLiteral("Work things"));
    tombstone->setDeletedAt(Date { 700000005 });
    harness.capture();
    EXPECT_EQ(CloudFolder::decode(harness.envelope(prefixedSha256Name("folder", "work")).body)->category.displayName,
        QStringLiteral("Work things"));
    EXPECT_EQ(CloudLegacyDeletion::decode(harness.envelope(prefixedSha256Name("fingerprintDeletion", "gone")).body)->deletedAt,
        Date { 700000005 });
}

TEST(CloudSyncJournal, CopiesFromAnotherDeviceAreNotJournaled)
{
    struct Case {
        std::optional<QString> bundleIdentifier;
        QString sourceName;
    };
    // Either mark is enough: the bundle identifier with an unrelated name, a known name without an
    // identifier, or a known name beside another program's identifier.
    const Case cases[] = {
        { QStringLiteral("com.apple.universalclipboard"), "Anything" },
        { std::nullopt, "Apple Handoff" },
        { QStringLiteral("org.example"), "Apple Universal Clipboard" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sourceName.toStdString());
        JournalHarness harness;
        const auto fresh = harness.addClip("from the phone");
        fresh->setSourceBundleIdentifier(c.bundleIdentifier);
        fresh->setSourceName(c.sourceName);
        harness.capture();
        // The name is worked out from the clip's id, so it can be asked for even though no entry
        // was made.
        EXPECT_FALSE(harness.journal->entry(harness.clipName(*fresh)));

        // A clip journaled before it took such a source goes out as deleted.
        const auto earlier = harness.addClip("journaled");
        harness.capture();
        // The clip stays in the local store. Its entry turns into a deletion all the same, because
        // a clip with such a source counts as not there for sync.
        earlier->setSourceBundleIdentifier(c.bundleIdentifier);
        earlier->setSourceName(c.sourceName);
        harness.capture();
        EXPECT_TRUE(harness.envelope(harness.clipName(*earlier)).deleted);
    }
}

// A capture looks only at the records touched since the last one; it must
// journal what a walk of every record journals. After each capture and save,
// a journal loaded from the file (which walks everything) finds nothing more.
TEST(CloudSyncJournal, CapturesOfTouchedRecordsJournalWhatAWalkOfEverythingDoes)
{
    // Random steps reach orders of insert, edit and removal that separate cases would miss. The
    // harness's journal lives through all of them and relies on what it noticed, while the journal
    // it is compared with starts from the file each time.
    JournalHarness h;
    QList<std::shared_ptr<ClipItem>> clips;
    QList<std::shared_ptr<PersistentModel>> others;
    for (int i = 0; i < 6; ++i)
        clips.append(h.addClip(QStringLiteral("clip %1").arg(i)));
    others.append(h.addFolder(QStringLiteral("trips")));
    h.capture();
    h.save();

    // A fixed seed gives the same steps on each run, so the step named by a failure can be reached
    // again.
    std::mt19937 random(20261215);
    // The size must be above zero, because the remainder is taken by it; the callers check for an
    // empty list first.
    const auto pick = [&](qsizetype size) { return qsizetype(random() % quint32(size)); };
    const int steps = vorlen::test::testScale(60, 600);
    for (int step = 0; step < steps; ++step) {
        const Date when { 700000000.0 + step };
        switch (random() % 9) {
        case 0:
            clips.append(h.addClip(QStringLiteral("new %1").arg(step), when));
            break;
        case 1:
            if (!clips.isEmpty())
                h.context->remove(*clips.takeAt(pick(clips.size())));
            break;
        case 2:
            if (!clips.isEmpty())
                clips[pick(clips.size())]->setPreviewTitle(QStringLiteral("edit %1").arg(step));
            break;
        case 3:
            // From another machine's clipboard, and back.
            if (!clips.isEmpty()) {
                ClipItem& clip = *clips[pick(clips.size())];
                // A clip that takes on such a source has to go out as deleted, and one that loses
                // it has to come back live, so the toggle drives both changes on entries that may
                // already exist.
                clip.setSourceName(clip.isFromUniversalClipboard() ? QStringLiteral("Text Editor") : QStringLiteral("Apple Handoff"));
            }
            break;
        case 4:
            // Records of one id can stand twice (alike: the store's repair
            // merges those that differ).
            others.append(h.addFolder(random() % 2 ? QStringLiteral("trips") : QStringLiteral("work %1").arg(step % 3)));
            break;
        case 5:
            // Key and date both come from step % 4, so tombstones of one key are alike: steps 5
            // and 9 both give "gone 1" dated 700000001.
            h.context->insert(DeletedClipFingerprint::make(QStringLiteral("gone %1").arg(step % 4), Date { 700000000.0 + step % 4 }));
            others.append(h.context->fetch<DeletedClipFingerprint>().value().last());
            break;
        case 6:
            h.context->insert(DeletedCategoryItem::make(QStringLiteral("folder %1").arg(step % 3), Date { 700000000.0 + step % 3 }));
            others.append(h.context->fetch<DeletedCategoryItem>().value().last());
            break;
        case 7:
            // The record is taken out of the list as it is removed, so a later step does not pick
            // it again. When a twin of the same key remains, the entry must stay live.
            if (!others.isEmpty())
                h.context->remove(*others.takeAt(pick(others.size())));
            break;
        default:
            // A record removed and put back before the capture.
            if (!clips.isEmpty()) {
                const std::shared_ptr<ClipItem>& clip = clips[pick(clips.size())];
                // The capture that follows sees one record both removed and inserted. It must not
                // journal a deletion, as the record is there in the end.
                h.context->remove(*clip);
                h.context->insert(clip);
            }
            break;
        }
        // About a third of the steps end without a capture, so the changes of several steps gather
        // and are journaled together.
        if (random() % 3 == 0)
            continue;
        h.capture();
        // The second context reads the database file, so what was just captured has to be there
        // before it is opened.
        h.save();

        ModelContext walked(h.openShared().value());
        std::unique_ptr<CloudSyncJournal> everything = CloudSyncJournal::load(walked, *h.vault).value();
        // If the capture by touched records had missed something, this full walk would stage it
        // now, and its entries or its clock would differ from the harness's.
        ASSERT_TRUE(everything->captureLocalChanges().has_value());
        JournalState expected;
        for (const std::shared_ptr<CloudSyncEntry>& entry : everything->entries())
            expected.entries.insert(entry->name(), { entry->kind(), entry->wireData(), entry->pending(), entry->applied() });
        expected.clock = everything->checkpoint().clock();
        everything.reset();
        // Stops at the first difference, since later steps build on this state and would only
        // repeat it.
        ASSERT_EQ(h.state(), expected) << "after step " << step;
    }
}

TEST(CloudSyncJournal, ARecordDeletedAndRestoredComesBack)
{
    JournalHarness harness;
    const auto clip = harness.addClip("undo me");
    const QString name = harness.clipName(*clip);
    harness.capture();
    // Taken while the clip is still in the context, as an undo would have it at hand.
    const ClipItemSnapshot snapshot = clip->snapshotFields();
    const QByteArray liveBody = harness.envelope(name).body;

    harness.context->remove(*clip);
    harness.capture();
    const CloudEnvelope deleted = harness.envelope(name);
    ASSERT_TRUE(deleted.deleted);

    // An undo inserts a new record with the old id and fields.
    auto restored = ClipItem::initFromSnapshot(snapshot);
    // The representations are set apart from the snapshot. The removed clip can still give them
    // because the test holds on to it.
    restored->setRepresentations(clip->representations());
    harness.context->insert(restored);
    harness.capture();
    const CloudEnvelope back = harness.envelope(name);
    EXPECT_FALSE(back.deleted);
    EXPECT_EQ(back.body, liveBody);
    // The body is the old one byte for byte, but the revision is new and one above the deletion's.
    // With its former counter the clip would lose to its own deletion.
    EXPECT_EQ(back.revision.counter, deleted.revision.counter + 1);
    EXPECT_TRUE(harness.journal->entry(name)->pending());
}

// While a remote revision waits, the local record is still the old one. Journaling it then would
// stamp stale content over the newer revision, so the entry is left alone until it is applied.
TEST(CloudSyncJournal, ALocalEditWaitsForTheRemoteRevisionToBeApplied)
{
    JournalHarness harness;
    const auto clip = harness.addClip("shared");
    const QString name = harness.clipName(*clip);
    harness.capture();

    CloudClip remoteBody = CloudClip::decode(harness.envelope(name).body).value();
    remoteBody.customTitle = QStringLiteral("Renamed elsewhere");
    remoteBody.updatedAt = Date { 700000500 };
    // A counter far above any this clip has had, with room left under the limit for the edit at
    // the end of the test.
    const QByteArray remote = envelopeBytes({ 2, { limit / 10 * 9, peerWriter }, false, encodeSortedJSONClip(remoteBody).value() });
    harness.journal->adoptRemote(name, "clip", remote);

    clip->setIsFavorite(true);
    const qint64 clockBefore = harness.journal->checkpoint().clock();
    harness.capture();
    EXPECT_EQ(harness.journal->entry(name)->wireData(), remote);
    EXPECT_FALSE(harness.journal->entry(name)->pending());
    // The held-back edit takes no counter either.
    EXPECT_EQ(harness.journal->checkpoint().clock(), clockBefore);

    // Applying writes the remote content over the local record.
    clip->setCustomTitle(remoteBody.customTitle);
    clip->setUpdatedAt(remoteBody.updatedAt);
    // Undoes the local edit, as the remote content did not have the clip as a favourite. The
    // record now equals the adopted body, so the capture finds nothing to send and the remote
    // bytes stay as they came.
    clip->setIsFavorite(false);
    harness.journal->markApplied(name);
    harness.capture();
    EXPECT_EQ(harness.journal->entry(name)->wireData(), remote);
    EXPECT_FALSE(harness.journal->entry(name)->pending());

    clip->setIsFavorite(true);
    harness.capture();
    EXPECT_TRUE(harness.journal->entry(name)->pending());
    EXPECT_TRUE(CloudClip::decode(harness.envelope(name).body)->isFavorite);
}

// Applying can fail and still marks the entry applied: the local record,
// which kept its content, then goes out again over the remote revision.
TEST(CloudSyncJournal, ARecordARemoteRevisionFailedToChangeIsSentAgain)
{
    JournalHarness harness;
    const auto clip = harness.addClip("kept");
    harness.addFolder("kept-folder");
    harness.capture();
    // Captured twice so that both records count as unchanged. The capture after the failed apply
    // has to compare them again although nobody touched them.
    harness.capture();
    const QString names[] = { harness.clipName(*clip), harness.journal->recordName("folder", "kept-folder") };
    for (const QString& name : names) {
        const CloudEnvelope local = harness.envelope(name);
        // Matches neither the clip nor the folder, so the adopted entry is sure to differ from the
        // local record.
        const QByteArray otherBody = encodeSortedJSONDeletion({ "not what is here", Date {} }).value();
        const qint64 remoteCounter = limit / 1001 * 1000;
        // Merging raises the clock to the revision it takes.
        harness.journal->checkpoint().setClock(std::max(harness.journal->checkpoint().clock(), remoteCounter));
        harness.journal->adoptRemote(name, harness.journal->entry(name)->kind(), envelopeBytes({ 2, { remoteCounter, peerWriter }, false, otherBody }));
        harness.journal->markApplied(name);
        harness.capture();
        const CloudEnvelope again = harness.envelope(name);
        // What goes out is the local content unchanged, under this device's name and above the
        // remote counter, so that the other devices take it.
        EXPECT_EQ(again.body, local.body) << name.toStdString();
        EXPECT_EQ(again.revision.writer, harness.journal->checkpoint().deviceID());
        EXPECT_GT(again.revision.counter, remoteCounter) << "the local record goes out over the remote revision";
        EXPECT_TRUE(harness.journal->entry(name)->pending());
    }
}

TEST(CloudSyncJournal, ARemoteDeletionNotYetAppliedIsLeftAlone)
{
    JournalHarness harness;
    const auto clip = harness.addClip("deleted elsewhere");
    const QString name = harness.clipName(*clip);
    harness.capture();
    // Built from the entry's own envelope, so the name and the body fit the clip and just the
    // deletion mark and the revision are the peer's.
    CloudEnvelope remote = harness.envelope(name);
    remote.deleted = true;
    remote.revision = { 123456789012345, peerWriter };
    harness.journal->adoptRemote(name, "clip", envelopeBytes(remote));
    const JournalState before = harness.state();

    clip->setPreviewTitle("edited here");
    harness.capture();
    // The clock is part of the state, so the edit has neither replaced the deletion nor used up a
    // counter.
    EXPECT_EQ(harness.state(), before);
}

TEST(CloudSyncJournal, VanishedRecordsOnlyOnceAndNeverAssetsOrUnappliedEntries)
{
    JournalHarness harness;
    const QByteArray someBody = encodeSortedJSONDeletion({ "x", Date {} }).value();
    // Applied, and with no local record behind it. For a clip or folder that would mean the record
    // has vanished; an asset has none to miss, so it must stay live.
    harness.journal->adoptRemote("asset-1", "asset", envelopeBytes({ 2, { 1, peerWriter }, false, someBody }));
    harness.journal->markApplied("asset-1");
    // Never marked applied, so its missing folder means "not made yet" and not "removed".
    // Journaling a deletion here would delete the folder on the other devices before it ever
    // arrived.
    harness.journal->adoptRemote("folder-waiting", "folder", envelopeBytes({ 2, { 2, peerWriter }, false, someBody }));
    const auto clip = harness.addClip("soon gone");
    harness.capture();
    harness.context->remove(*clip);
    harness.capture();
    const JournalState afterDeletion = harness.state();
    EXPECT_FALSE(harness.envelope("asset-1").deleted);
    EXPECT_FALSE(harness.envelope("folder-waiting").deleted);
    EXPECT_TRUE(harness.envelope(harness.clipName(*clip)).deleted);

    // Already deleted and still missing: same envelope, same pending flag,
    // also when the flag was cleared by an export in between.
    harness.journal->markExported(harness.clipName(*clip), harness.journal->entry(harness.clipName(*clip))->wireData());
    JournalState exported = harness.state();
    harness.capture();
    EXPECT_EQ(harness.state(), exported);
    // The loaded journal goes through everything again and meets a deletion whose record is
    // missing. It must neither stamp it anew nor send it a second time.
    harness.reopen();
    harness.capture();
    EXPECT_EQ(harness.state().entries.value(harness.journal->clipRecordName(clip->id())).wireData,
        afterDeletion.entries.value(harness.journal->clipRecordName(clip->id())).wireData);
    EXPECT_FALSE(harness.journal->entry(harness.journal->clipRecordName(clip->id()))->pending());
}

TEST(CloudSyncJournal, SourceIconsAreContentAddressedInTheVault)
{
    JournalHarness harness;
    const QByteArray icon("\x89PNG editor icon", 16);
    const auto first = harness.addClip("one");
    const auto second = harness.addClip("two");
    first->setSourceIcon(icon);
    second->setSourceIcon(icon);
    harness.capture();

    // The name comes from the hash of the icon's bytes, so two clips with the same icon refer to
    // one stored payload.
    const QString fileName = "source-" + sha256Hex(icon) + ".png";
    EXPECT_EQ(vaultFiles(*harness.vault, "source-*"), QStringList { fileName });
    EXPECT_EQ(harness.vault->payloadData({ fileName, icon.size() }), icon);
    for (const auto& clip : { first, second })
        EXPECT_EQ(CloudClip::decode(harness.envelope(harness.clipName(*clip)).body)->sourceIcon, (ClipPayloadRef { fileName, icon.size() }));

    // An existing icon is never written again (a new seal would change its bytes).
    const QByteArray stored = harness.vault->sealedBytes(fileName).value();
    // The journal loaded here has not written any icon itself. It has to find the payload already
    // in the vault when the third clip needs it.
    harness.reopen();
    const auto third = harness.addClip("three");
    third->setSourceIcon(icon);
    harness.capture();
    EXPECT_EQ(harness.vault->sealedBytes(fileName).value(), stored);
}

TEST(CloudSyncJournal, AClipWithoutIconBytesKeepsTheIconOfItsJournaledBody)
{
    JournalHarness harness;
    // Serves only to fill in a believable body. It is removed before the first capture and so
    // leaves no entry of its own.
    const auto template_ = harness.addClip("remote");
    // Names an icon payload that the vault does not hold, as when the clip arrives ahead of its
    // icon.
    CloudClip remoteBody = CloudClip::initFromClipItem(*template_, ClipPayloadRef { "source-remote.png", 300 });
    remoteBody.id = QUuid::createUuid();
    harness.context->remove(*template_);
    const QString name = harness.journal->clipRecordName(remoteBody.id);
    harness.journal->adoptRemote(name, "clip", envelopeBytes({ 2, { 77, peerWriter }, false, encodeSortedJSONClip(remoteBody).value() }));
    // Applied without the icon: its payload has not arrived yet.
    harness.context->insert(ClipItem::initFromSnapshot(remoteBody.makeSnapshot()));
    harness.journal->markApplied(name);
    const JournalState applied = harness.state();

    // A body built from this clip alone would have no icon. Staging that would take the icon away
    // on the other devices, so the reference in the journaled body is kept and nothing changes.
    harness.capture();
    EXPECT_EQ(harness.state(), applied);
    harness.capture();
    EXPECT_EQ(harness.state(), applied);
    // The reference must also outlast a launch, when the journaled body is read from its stored
    // row.
    harness.reopen();
    harness.capture();
    EXPECT_EQ(harness.state(), applied);
}

TEST(CloudSyncJournal, AClipThatCannotBeJournaledIsSkippedAndStaysLive)
{
    JournalHarness harness;
    const auto broken = harness.addClip("broken");
    harness.capture();
    const QByteArray journaled = harness.journal->entry(harness.clipName(*broken))->wireData();

    // JSON has no form for NaN, so this clip's new body cannot be encoded. The capture goes on to
    // the other clips, and the entry keeps its last good body instead of turning into a deletion.
    broken->setSortKey(std::nan(""));
    const auto fine = harness.addClip("fine");
    harness.capture();
    EXPECT_EQ(harness.journal->entry(harness.clipName(*broken))->wireData(), journaled);
    EXPECT_TRUE(harness.journal->entry(harness.clipName(*fine)));

    // With the clock at its bound no clip can be staged, and still nothing is lost.
    harness.journal->checkpoint().setClock(limit);
    const auto late = harness.addClip("late");
    harness.capture();
    EXPECT_FALSE(harness.journal->entry(harness.clipName(*late)));
}

// Unlike a clip, which is skipped, a folder or tombstone that cannot be journaled stops the
// capture and its error is handed to the caller. Clips come first, so what they staged is kept.
TEST(CloudSyncJournal, AFolderOrTombstoneThatFailsEndsTheCapture)
{
    struct Case {
        const char* name;
        std::function<void(JournalHarness&)> breakIt;
        QString errorCode;
    };
    // Infinity, like NaN, cannot be written as JSON, so the folder fails on its sort key before
    // any question of revisions arises.
    const Case cases[] = {
        { "folderNotEncodable", [](JournalHarness& h) { h.addFolder("f")->setSortKey(INFINITY); }, "invalidValue" },
        { "tombstoneAtTheClockBound", [](JournalHarness& h) {
             // The clock is set to limit - 1: the clip is staged first and gets the limit itself,
             // and nothing is left for the tombstone.
             h.context->insert(DeletedCategoryItem::make("f", Date {}));
             // The clip takes the last counter there is.
             h.journal->checkpoint().setClock(limit - 1); }, "invalidRecord" },
        { "unreadableEntry", [](JournalHarness& h) {
             // The folder exists here, so the capture has to read its entry to compare the two.
             // Marking the entry applied matters, because a waiting one would be passed over and
             // its bytes never read.
             h.addFolder("f");
             h.journal->adoptRemote(h.journal->recordName("folder", "f"), "folder", "not json");
             h.journal->markApplied(h.journal->recordName("folder", "f")); }, "invalidRecord" },
        { "unreadableVanishedEntry", [](JournalHarness& h) {
             // No such folder exists here, so the capture wants to turn the entry into a deletion
             // and has to read its envelope for that.
             h.journal->adoptRemote("folder-gone", "folder", "not json");
             h.journal->markApplied("folder-gone"); }, "invalidRecord" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JournalHarness harness;
        const auto clip = harness.addClip("staged first");
        c.breakIt(harness);
        // Called directly on the journal, as the test needs the error that comes back.
        const Expected<void> captured = harness.journal->captureLocalChanges();
        ASSERT_FALSE(captured.has_value());
        EXPECT_EQ(captured.error().code, c.errorCode);
        EXPECT_TRUE(harness.journal->entry(harness.clipName(*clip))) << "what was staged before stays";
    }
}

// Records written while remote entries are being applied came from elsewhere; capturing in the
// middle of that could send them out again as local changes.
TEST(CloudSyncJournal, NothingIsCapturedWhileRemoteEntriesAreApplied)
{
    JournalHarness harness;
    harness.addClip("arriving");
    harness.journal->setApplyingRemote(true);
    harness.capture();
    EXPECT_TRUE(harness.journal->entries().isEmpty());
    harness.journal->setApplyingRemote(false);
    // The clip added in the meantime was not forgotten: the first capture after the flag is
    // cleared picks it up.
    harness.capture();
    EXPECT_EQ(harness.journal->entries().size(), 1);
}

TEST(CloudSyncJournal, LoadingHoldsOneEntryPerNameAndDropsTheOtherEnginesState)
{
    JournalHarness harness;
    const QByteArray body = encodeSortedJSONDeletion({ "v", Date {} }).value();
    // Inserts rows straight into the context, past the journal, which would not make two entries
    // of one name. Pending is cleared so that a set flag later on can only come from loading.
    const auto stored = [&](const char* name, const char* kind, qint64 counter, const QString& writer, bool withSystemFields) {
        auto entry = CloudSyncEntry::init(name, kind, envelopeBytes({ 2, { counter, writer }, false, body }));
        entry->setPending(false);
        if (withSystemFields)
            entry->setSystemFields(QByteArray("fields"));
        harness.context->insert(entry);
        return entry;
    };
    // The highest counter wins, then the greater writer: of 5/A, 6/A and 6/0 the middle row is
    // kept. Being neither the first nor the last stored, it cannot win by its place.
    stored("dup", "fingerprintDeletion", 5, "A", false);
    const auto newer = stored("dup", "fingerprintDeletion", 6, "A", false);
    stored("dup", "fingerprintDeletion", 6, "0", false);
    // Counter, writer and body are all the same here, so the row stored first is kept. Only the
    // persistent identifier can tell the two apart.
    const auto tieFirst = stored("tie", "folderDeletion", 3, "B", false);
    stored("tie", "folderDeletion", 3, "B", false);
    stored("asset-1", "asset", 1, "A", true);
    harness.reopen();

    // Six rows become two: one for each duplicated name, while the asset entry is dropped
    // altogether.
    EXPECT_EQ(harness.journal->entries().size(), 2);
    EXPECT_EQ(harness.journal->entry("dup")->persistentIdentifier(), newer->persistentIdentifier());
    EXPECT_EQ(harness.journal->entry("tie")->persistentIdentifier(), tieFirst->persistentIdentifier());
    EXPECT_EQ(harness.context->fetchCount<CloudSyncEntry>(), 2);
    // Saves and opens once more to show that the dropped rows are gone from the file and not just
    // from the loaded journal.
    harness.save();
    harness.open();
    EXPECT_EQ(harness.context->fetchCount<CloudSyncEntry>(), 2);
    EXPECT_EQ(harness.context->fetchCount<CloudSyncCheckpoint>(), 1);
    // The asset entry carried system fields: the other engine ran here, so
    // everything is sent again and no entry keeps its system fields.
    for (const auto& entry : harness.journal->entries()) {
        EXPECT_TRUE(entry->pending());
        EXPECT_FALSE(entry->systemFields());
    }
}

TEST(CloudSyncJournal, LoadingDropsUnreadableDuplicatesAndGoesOn)
{
    JournalHarness harness;
    const QByteArray body = encodeSortedJSONDeletion({ "v", Date {} }).value();
    // Leaves the new entries pending as they start, since this test looks only at which rows
    // survive.
    const auto stored = [&](const char* name, const QByteArray& wire) {
        auto entry = CloudSyncEntry::init(name, "fingerprintDeletion", wire);
        harness.context->insert(entry);
        return entry;
    };
    // Unreadable bytes have no revision to compare, so a readable row wins over them whatever the
    // order. Both orders are stored below.
    const QByteArray readable = envelopeBytes({ 2, { 5, "A" }, false, body });
    // The unreadable row first and last, and a name with no readable row.
    stored("first", "not an envelope");
    const auto keptFirst = stored("first", readable);
    const auto keptLast = stored("last", readable);
    stored("last", "{");
    stored("neither", "not an envelope");
    stored("neither", "{");
    harness.save();
    // Has to be in place before the reopen, because the message is logged while the journal loads.
    test::LogCapture log;
    harness.reopen();

    EXPECT_EQ(harness.journal->entries().size(), 2);
    EXPECT_EQ(harness.journal->entry("first")->persistentIdentifier(), keptFirst->persistentIdentifier());
    EXPECT_EQ(harness.journal->entry("last")->persistentIdentifier(), keptLast->persistentIdentifier());
    // With no readable row there is nothing to choose between, so both rows go and the name is
    // free for a revision from elsewhere.
    EXPECT_FALSE(harness.journal->entry("neither")) << "the other machines bring that record back";
    EXPECT_TRUE(log.contains("Removed unreadable duplicate journal entry neither"));
    harness.save();
    harness.open();
    // The removals were saved with the context, so the next load starts with one row for each
    // remaining name.
    EXPECT_EQ(harness.context->fetchCount<CloudSyncEntry>(), 2);
}
