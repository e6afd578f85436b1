/*
 * Checks that the folder list in the preferences and the folder records in the store's database
 * follow each other. A push hands a list to syncFolders, which writes records; a pull or a repair
 * runs through reloadClips, which brings the list in line with the records. The tests share a
 * fixture with a manual clock, put records and tombstones straight into the context, run one of
 * these paths and then compare both sides. Dates decide most outcomes: a record's change date is
 * weighed against tombstones and against other records of the same folder.
 */
#include "store/StoreMachine.h"
#include "store/order/ClipOrdering.h"

#include "model/DeletedCategoryItem.h"
#include "model/SyncedCategoryItem.h"
#include "platform/persistence/ModelContext.h"
#include "store/ClipFolderRecords.h"
#include "support/store/RecordingSyncCoordinator.h"

#include <gmock/gmock.h>

namespace vorlen::test {
namespace {

using ::testing::ElementsAre;

// The machine has to be opened before store(), records() or record() is used. Preferences can be
// changed earlier, and the pull tests do so to have sync enabled by the time the store opens.
class FolderRecordTest : public ::testing::Test {
protected:
    // Samples are skipped before any test opens the store, because the tests count records and
    // folders exactly.
    FolderRecordTest() { machine.skipSamples(); }

    ClipStore& store() { return *machine.store; }

    // Fetches anew on each call, so it shows what was inserted since the last one even when the
    // test has made no save, as the repair test needs when it looks up "early".
    QList<std::shared_ptr<SyncedCategoryItem>> records()
    {
        return store().context().fetch<SyncedCategoryItem>().value();
    }

    // Gives the first match, or null if there is none. While a folder has two records, which one
    // comes back depends on the fetch order, so tests with duplicates hold on to the objects they
    // inserted.
    std::shared_ptr<SyncedCategoryItem> record(const QString& id)
    {
        for (const auto& r : records()) {
            if (r->id() == id)
                return r;
        }
        return nullptr;
    }

    QStringList preferenceIDs() const
    {
        QStringList ids;
        for (const ClipCategory& folder : machine.preferences->categories())
            ids.append(folder.id);
        return ids;
    }

    // The same id gives the same folder each time ("a" is named "A" and is blue), so a folder
    // built again for a push counts as unchanged.
    static ClipCategory folder(const QString& id) { return ClipCategory { id, id.toUpper(), ClipFolderColor::blue, {} }; }

    // Declared before the machine, which is constructed from it: members are initialised in the
    // order of declaration.
    ManualClock clock { Date { 800000000.0 } };
    StoreMachine machine { clock };
};

TEST_F(FolderRecordTest, PushWritesPositionsAndOnlyWhatChanged)
{
    machine.open();
    const QList<ClipCategory> list { ClipCategory::history(), folder(QStringLiteral("a")), folder(QStringLiteral("b")) };
    ASSERT_TRUE(store().folderRecords().syncFolders(list, true));
    ASSERT_EQ(records().size(), 3);
    for (int position = 0; position < 3; ++position) {
        auto r = record(list[position].id);
        ASSERT_TRUE(r);
        // Keys stand 1024 apart by position: 0, 1024 and 2048 for these three folders.
        EXPECT_EQ(r->sortOrder(), position);
        EXPECT_EQ(r->sortKey(), position * 1024.0);
        EXPECT_EQ(r->updatedAt(), clock.now());
    }
    EXPECT_EQ(machine.preferences->lastICloudSyncPreparedAt(), clock.now());

    // The minute that passes makes a needless rewrite visible: a record or the preparation date
    // written again would carry the later time.
    const Date pushedAt = clock.now();
    clock.advance(60);
    EXPECT_FALSE(store().folderRecords().syncFolders(list, true));
    EXPECT_EQ(machine.preferences->lastICloudSyncPreparedAt(), pushedAt);

    // With "a" and "b" swapped, "b" goes to position 1 and "a" to position 2, key 2048. History
    // stays at position 0 and so keeps the date of the first push.
    EXPECT_TRUE(store().folderRecords().syncFolders({ ClipCategory::history(), list[2], list[1] }, true));
    EXPECT_EQ(record(QStringLiteral("a"))->sortKey(), 2048);
    EXPECT_EQ(record(QStringLiteral("b"))->sortOrder(), 1);
    EXPECT_EQ(record(QStringLiteral("b"))->updatedAt(), clock.now());
    EXPECT_EQ(record(QStringLiteral("history"))->updatedAt(), pushedAt);
}

TEST_F(FolderRecordTest, PushKeepsTheNewestRecordAndRespectsFolderTombstones)
{
    machine.open();
    // The tombstone date is the dividing line: "gone" last changed at that very moment and loses
    // its record, while "back" changed one second later and keeps it.
    const Date tombstoneDate = clock.now().addingSeconds(-100);
    store().context().insert(SyncedCategoryItem::initFromCategory(folder(QStringLiteral("a")), 1, 1024, clock.now().addingSeconds(-300)));
    auto newest = SyncedCategoryItem::initFromCategory(folder(QStringLiteral("a")), 1, 1024, clock.now().addingSeconds(-200));
    store().context().insert(newest);
    store().context().insert(SyncedCategoryItem::initFromCategory(folder(QStringLiteral("gone")), 2, 2048, tombstoneDate));
    auto changedAfter = SyncedCategoryItem::initFromCategory(folder(QStringLiteral("back")), 3, 3072, tombstoneDate.addingSeconds(1));
    store().context().insert(changedAfter);
    store().context().insert(DeletedCategoryItem::make(QStringLiteral("gone"), tombstoneDate));
    store().context().insert(DeletedCategoryItem::make(QStringLiteral("back"), tombstoneDate));
    // No record exists for "never", and its tombstone, 1100 seconds old, still stops the push from
    // making one.
    store().context().insert(DeletedCategoryItem::make(QStringLiteral("never"), tombstoneDate.addingSeconds(-1000)));

    EXPECT_TRUE(store().folderRecords().syncFolders({ ClipCategory::history(), folder(QStringLiteral("a")), folder(QStringLiteral("gone")),
                                        folder(QStringLiteral("back")), folder(QStringLiteral("never")) },
        true));

    QStringList ids;
    for (const auto& r : records())
        ids.append(r->id());
    ids.sort();
    EXPECT_THAT(ids, ElementsAre("a", "back", "history"));
    EXPECT_EQ(record(QStringLiteral("a")), newest);
    // The position counts in the pushed list, where "gone" still takes place 2. So "back" is at 3,
    // its key 3072 already fits, and its date is left alone.
    EXPECT_EQ(changedAfter->sortKey(), 3072);
    EXPECT_EQ(changedAfter->updatedAt(), tombstoneDate.addingSeconds(1));
}

TEST_F(FolderRecordTest, PullWithSyncFillsMissingRecordsAndFollowsRemoteEdits)
{
    // Set before opening, since opening is what fills in the missing records.
    machine.preferences->setICloudSyncEnabled(true);
    machine.preferences->addCategory(QStringLiteral("Trips"), ClipFolderColor::teal);
    const QString tripsID = machine.preferences->categories().last().id;
    RecordingSyncCoordinator* coordinator = nullptr;
    machine.open(recordingCoordinatorFactory(&coordinator));

    EXPECT_EQ(records().size(), machine.preferences->categories().size());
    for (const auto& r : records())
        EXPECT_EQ(r->updatedAt(), Date::distantPast());

    // Another machine renamed the folder and deleted a default one.
    auto trips = record(tripsID);
    // The filled-in record is dated in the distant past, so an edit with a real date is newer and
    // its name reaches the preferences.
    trips->setDisplayName(QStringLiteral("Travel"));
    trips->setUpdatedAt(clock.now());
    store().context().insert(DeletedCategoryItem::make(QStringLiteral("temp"), clock.now()));
    store().reloadClips(false, false);

    EXPECT_EQ(machine.preferences->category(tripsID)->displayName, QStringLiteral("Travel"));
    // A pull takes the tombstoned folder off the list but leaves its record in place, unlike a
    // push, which removes the record.
    EXPECT_FALSE(machine.preferences->category(QStringLiteral("temp")));
    EXPECT_TRUE(record(QStringLiteral("temp")));
}

TEST_F(FolderRecordTest, PullGivesATombstonedFolderItsRecordButTakesItOffTheList)
{
    machine.preferences->setICloudSyncEnabled(true);
    machine.preferences->addCategory(QStringLiteral("Trips"), ClipFolderColor::teal);
    const QString tripsID = machine.preferences->categories().last().id;
    const qsizetype folders = machine.preferences->categories().size();
    RecordingSyncCoordinator* coordinator = nullptr;
    machine.open(recordingCoordinatorFactory(&coordinator));

    // No records yet, and another machine deleted the folder.
    for (const auto& r : records())
        store().context().remove(*r);
    store().context().insert(DeletedCategoryItem::make(tripsID, clock.now()));
    store().reloadClips(false, false);

    // The refill covers the tombstoned folder too, so there are as many records as there were
    // folders before, while the list is one shorter.
    EXPECT_EQ(records().size(), folders);
    ASSERT_TRUE(record(tripsID));
    EXPECT_EQ(record(tripsID)->updatedAt(), Date::distantPast());
    EXPECT_FALSE(machine.preferences->category(tripsID));
    EXPECT_EQ(machine.preferences->categories().size(), folders - 1);
}

TEST_F(FolderRecordTest, RepairFillsSortKeysKeepsOneRecordPerFolderAndRebuildsTheList)
{
    machine.open();
    store().reloadClips(false, true);
    const QStringList untouched = preferenceIDs();
    EXPECT_EQ(preferenceIDs(), untouched);

    // One date for all records, so that age cannot decide which duplicate stays.
    const Date when = clock.now();
    store().context().insert(SyncedCategoryItem::initFromCategory(ClipCategory::history(), 0, 0, when));
    auto late = SyncedCategoryItem::initFromCategory(folder(QStringLiteral("late")), 3, 0, when);
    store().context().insert(late);
    store().context().insert(SyncedCategoryItem::initFromCategory(folder(QStringLiteral("early")), 1, 1024, when));
    // Both stand at position 2, which calls for key 2 * 1024 = 2048. The record whose key agrees
    // with its position is the one the repair keeps.
    auto inconsistent = SyncedCategoryItem::initFromCategory(folder(QStringLiteral("dup")), 2, 0, when);
    auto consistent = SyncedCategoryItem::initFromCategory(folder(QStringLiteral("dup")), 2, 2048, when);
    store().context().insert(inconsistent);
    store().context().insert(consistent);

    // Without a key, position 3 sorts before key 1024.
    EXPECT_EQ(ClipOrdering::effectiveFolderSortKey(*late), 3);
    EXPECT_TRUE(ClipOrdering::folderOrder(*late, *record(QStringLiteral("early"))));

    store().reloadClips(false, true);
    EXPECT_TRUE(inconsistent->isDeleted());
    EXPECT_FALSE(consistent->isDeleted());
    EXPECT_EQ(late->sortKey(), 3072);
    // Filling in the key (3 * 1024) does not count as an edit, so the date stays.
    EXPECT_EQ(late->updatedAt(), when);
    EXPECT_EQ(record(QStringLiteral("history"))->sortKey(), 0);
    // The rebuilt list follows the keys 0, 1024, 2048 and 3072, and holds just the folders that
    // have a record.
    EXPECT_THAT(preferenceIDs(), ElementsAre("history", "early", "dup", "late"));
}

} // namespace
} // namespace vorlen::test
