/*
 * Checks that a deletion can be undone and redone from snapshots, and that a folder move can be
 * reversed from a recorded state. The tests capture clips through the machine, act through the
 * store's deletion or edits object, then read the results back from the live store. Snapshots have
 * to be taken before the delete, because they carry the encrypted payload bytes that a restore
 * needs once the files are gone. The list and the tombstones change at once while the save may
 * still be waiting, so several checks look at the pending save as well.
 */
#include "store/StoreMachine.h"
#include "store/ClipDeletion.h"

#include "model/DeletedClipFingerprint.h"
#include "platform/persistence/ModelContext.h"
#include "store/ClipEdits.h"
#include "store/ClipPayloadAccess.h"

#include <gmock/gmock.h>

namespace vorlen::test {
namespace {

using ::testing::ElementsAre;

class SnapshotTest : public ::testing::Test {
protected:
    SnapshotTest()
    {
        machine.skipSamples();
        machine.open();
    }

    ClipStore& store() { return *machine.store; }

    QStringList tombstones()
    {
        // Reads through the context, so a tombstone that is not saved yet is listed too; a failed
        // fetch reads as no rows.
        QStringList result;
        for (const auto& row : store().context().fetch<DeletedClipFingerprint>().value_or(QList<std::shared_ptr<DeletedClipFingerprint>> {}))
            result.append(row->fingerprintValue());
        return result;
    }

    // Searches the published list, so a deleted clip gives null even when the test still holds its
    // old pointer.
    ClipItemPtr byID(const QUuid& id) const
    {
        for (const ClipItemPtr& clip : machine.store->clips()) {
            if (clip->id() == id)
                return clip;
        }
        return nullptr;
    }

    // Two history clips of one content (the second captured after the first
    // was moved away and back), favourite and renamed, so that a delete takes both.
    QList<ClipItemPtr> makeGroup()
    {
        ClipItemPtr first = machine.capture(QStringLiteral("Gate code 4471"));
        // Text already in the history would only be moved to the front by a second capture, so the
        // first clip sits in a folder while the second is taken.
        store().edits().moveClipToFolder(first, ClipCategory::personal());
        clock.advance(5);
        ClipItemPtr second = machine.capture(QStringLiteral("Gate code 4471"));
        store().edits().moveClipToFolder(first, ClipCategory::history());
        store().edits().toggleFavorite(first);
        store().edits().renameClip(second, QStringLiteral("Door"));
        machine.settle();
        machine.capture(QStringLiteral("Unrelated"));
        return { first, second };
    }

    // Declared before the machine, which is built from it; advancing it is how the tests move the
    // store's time.
    ManualClock clock { Date { 800000000.0 } };
    StoreMachine machine { clock };
};

TEST_F(SnapshotTest, UndoBringsBackTheSameClipsWithTheirFieldsAndPayloads)
{
    const QList<ClipItemPtr> group = makeGroup();
    QList<ClipItemSnapshot> before;
    QMap<QUuid, QByteArray> payloads;
    for (const ClipItemPtr& clip : group) {
        before.append(clip->snapshotFields());
        payloads.insert(clip->id(), store().payloadAccess().payloadData(clip->representations().first()).value());
    }

    // One member is enough: the snapshots cover the whole group that deleteClip takes with it.
    const QList<ClipItemSnapshot> snapshots = store().deletion().makeSnapshots(group.first());
    ASSERT_EQ(snapshots.size(), 2);
    for (const ClipItemSnapshot& snapshot : snapshots)
        EXPECT_EQ(snapshot.encryptedPayloadsByFileName.size(), 1);
    store().deletion().deleteClip(group.first());
    ASSERT_EQ(store().clips().size(), 1);
    // Both clips share one fingerprint, so two removed clips leave a single row.
    EXPECT_THAT(tombstones(), ElementsAre(group.first()->fingerprintValue()));

    // Undo while the delete's debounced save still waits: the delete is
    // written first, then the restore.
    ASSERT_TRUE(store().hasPendingSave());
    store().deletion().restoreSnapshots(snapshots);
    EXPECT_FALSE(store().hasPendingSave());
    EXPECT_TRUE(tombstones().isEmpty());
    ASSERT_EQ(store().clips().size(), 3);
    for (const ClipItemSnapshot& original : before) {
        ClipItemPtr restored = byID(original.id);
        ASSERT_TRUE(restored);
        EXPECT_EQ(restored->snapshotFields(), original);
        EXPECT_EQ(store().payloadAccess().payloadData(restored->representations().first()).value(), payloads.value(original.id));
    }

    // The restore is saved at once.
    EXPECT_FALSE(store().context().hasChanges());
}

TEST_F(SnapshotTest, RedoDeletesAgainAndUndoAfterRedoKeepsTheIDs)
{
    const QList<ClipItemPtr> group = makeGroup();
    const QList<ClipItemSnapshot> snapshots = store().deletion().makeSnapshots(group.first());
    store().deletion().deleteClip(group.first());
    // Lets the delete's save run, after which the payload files are gone and the restore has to
    // write them from the snapshots.
    machine.settle();
    store().deletion().restoreSnapshots(snapshots);

    // Redo: the coordinator deletes the live clip with each snapshot's id.
    for (const ClipItemSnapshot& snapshot : snapshots) {
        // Deleting the first clip takes its duplicate along, so the second id finds nothing and
        // the null check skips it.
        if (ClipItemPtr live = byID(snapshot.id))
            store().deletion().deleteClip(live);
    }
    machine.settle();
    EXPECT_EQ(store().clips().size(), 1);
    EXPECT_FALSE(byID(snapshots.first().id));

    store().deletion().restoreSnapshots(snapshots);
    QSet<QUuid> ids = machine.ids();
    EXPECT_TRUE(ids.contains(snapshots[0].id));
    EXPECT_TRUE(ids.contains(snapshots[1].id));
    EXPECT_EQ(store().clips().size(), 3);
    for (const ClipItemSnapshot& snapshot : snapshots)
        EXPECT_EQ(store().payloadAccess().payloadData(byID(snapshot.id)->representations().first()).value(), QByteArray("Gate code 4471"));
}

TEST_F(SnapshotTest, RestoringALiveClipUpdatesItInPlaceAndKeepsExistingFiles)
{
    ClipItemPtr clip = machine.capture(QStringLiteral("Gate code"));
    ClipItemSnapshot snapshot = store().deletion().makeSnapshot(*clip);
    const QString fileName = clip->representations().first().payload.fileName;
    const QByteArray stored = snapshot.encryptedPayloadsByFileName.value(fileName);
    // Different bytes under an existing file name show whether a restore overwrites the vault; the
    // check below expects the stored ones to stay.
    snapshot.encryptedPayloadsByFileName[fileName] = QByteArray("not what the vault holds");
    snapshot.customTitle = QStringLiteral("Renamed");
    snapshot.fingerprintValue.clear();
    store().context().insert(DeletedClipFingerprint::make(clip->fingerprintValue(), clock.now()));

    // Moves the time on so that the updatedAt check can only pass if the restore stamps the clip.
    clock.advance(30);
    store().deletion().restoreSnapshots({ snapshot });

    ASSERT_EQ(store().clips().size(), 1);
    // Compares pointers: the restore wrote into the live object rather than putting a new one in
    // its place.
    EXPECT_EQ(store().clips().first(), clip);
    EXPECT_EQ(clip->customTitle(), QStringLiteral("Renamed"));
    EXPECT_EQ(clip->updatedAt(), clock.now());
    EXPECT_EQ(machine.vault->sealedBytes(fileName).value(), stored);
    // An empty fingerprint withdraws no tombstone.
    EXPECT_EQ(tombstones().size(), 1);
}

TEST_F(SnapshotTest, MutationStatesUndoAndRedoAMove)
{
    ClipItemPtr clip = machine.capture(QStringLiteral("Gate code"));
    machine.capture(QStringLiteral("Newer"));
    const ClipMutationState before { clip->id(), clip->categoryRaw(), 0, clip->customTitle() };
    store().edits().moveClipToFolder(clip, ClipCategory::personal());
    const ClipMutationState after { clip->id(), clip->categoryRaw(), clip->sortKey(), clip->customTitle() };

    clock.advance(3);
    store().edits().applyMutationState(before);
    EXPECT_EQ(clip->categoryRaw(), QStringLiteral("history"));
    EXPECT_EQ(clip->sortKey(), 0);
    EXPECT_EQ(clip->updatedAt(), clock.now());
    // A sort key of 0 sorts by creation date again: below the newer clip.
    EXPECT_EQ(store().clips().last(), clip);
    EXPECT_EQ(store().pendingInteractionSaveReason(), QStringLiteral("interaction"));

    store().edits().applyMutationState(after);
    EXPECT_EQ(clip->categoryRaw(), QStringLiteral("personal"));

    store().deletion().deleteClip(clip);
    // The state's id no longer matches a live clip, so nothing is changed and only the newer clip
    // is left.
    store().edits().applyMutationState(before);
    EXPECT_EQ(store().clips().size(), 1);
}

TEST_F(SnapshotTest, AnEmptyRestoreDoesNothing)
{
    machine.capture(QStringLiteral("Gate code"));
    store().edits().moveClipToFolder(store().clips().first(), ClipCategory::personal());
    ASSERT_TRUE(store().hasPendingSave());
    // A restore with snapshots writes the waiting save out first; the empty one has to return
    // before that, so the move's save is still pending afterwards.
    store().deletion().restoreSnapshots({});
    EXPECT_TRUE(store().hasPendingSave());
}

} // namespace
} // namespace vorlen::test
