/*
 * Checks that clip edits survive quitting, refused writes and a failed fetch. The harness owns the
 * store: resetting h.store and opening again shows what really reached the database file. Faults
 * are made with SQL on the store's own SQLite handle, so the ordinary save and reload paths run
 * into them, and are then undone to see whether the store recovers.
 */
#include "StoreCoreHarness.h"

#include "platform/persistence/ModelContainer.h"
#include "platform/persistence/ModelContext.h"
#include "store/ClipDeletion.h"
#include "store/ClipEdits.h"
#include "store/ClipIngest.h"
#include "store/ClipSearch.h"
#include "store/ClipSyncControls.h"

#include <sqlite3.h>

namespace vorlen::test::storecore {
namespace {

// What another program could do to the database file, done through the
// store's own connection: while the store runs, the file is its alone.
class OtherConnection {
public:
    // The handle is borrowed and not closed here, so this object must not be used once the store
    // is gone.
    explicit OtherConnection(ClipStore& store)
        : m_db(store.context().container().handle())
    {
    }
    // Runs all statements in the string up to the first error. A failed ASSERT leaves only this
    // function; the calling test goes on.
    void run(const char* sql) { ASSERT_EQ(sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql; }

private:
    sqlite3* m_db = nullptr;
};

// A clip edit whose save waits for the debounce; quitting must not lose it.
struct QuitCase {
    // Becomes the end of the test name, so it must be unique and made of letters, digits or
    // underscores.
    const char* name;
    std::function<void(ClipStore&, const ClipItemPtr& older)> edit;
    // Asked of the reopened store, not of the one that was edited.
    std::function<bool(ClipStore&)> survived;
};

class ClipStoreQuit : public ::testing::TestWithParam<QuitCase> { };

TEST_P(ClipStoreQuit, SavesWhatWaitsForTheDebounce)
{
    StoreHarness h;
    ClipStore& store = h.open();
    store.ingest().insertCapturedClip(h.textCapture(QStringLiteral("older")));
    // Gives the two captures different times, so "newer" is listed first and "older" second, which
    // the Move and Restore cases rely on.
    h.clock.advance(1);
    store.ingest().insertCapturedClip(h.textCapture(QStringLiteral("newer")));
    GetParam().edit(store, h.clipWithTitle(QStringLiteral("older")));
    // If nothing were waiting, the test would pass without proving anything about quitting.
    ASSERT_TRUE(store.hasPendingSave());

    store.savePendingChanges();
    EXPECT_FALSE(store.hasPendingSave());
    // Ends the first store, after which the reference above is dangling.
    h.store.reset();
    EXPECT_TRUE(GetParam().survived(h.open()));
}

// Delete leaves one clip of two. Move changes the folder but not the position, so the clip stays
// at index 1, while Restore brings it to index 0.
INSTANTIATE_TEST_SUITE_P(Edits, ClipStoreQuit,
    ::testing::Values(
        QuitCase { "Delete", [](ClipStore& s, const ClipItemPtr& older) { s.deletion().deleteClip(older); },
            [](ClipStore& s) { return s.clips().size() == 1; } },
        QuitCase { "Move", [](ClipStore& s, const ClipItemPtr& older) { s.edits().moveClipToFolder(older, ClipCategory::personal()); },
            [](ClipStore& s) { return s.clips().size() == 2 && s.clips()[1]->categoryRaw() == QStringLiteral("personal"); } },
        QuitCase { "Restore", [](ClipStore& s, const ClipItemPtr& older) { s.edits().restoreClip(older); },
            [](ClipStore& s) { return s.clips()[0]->previewTitle() == QStringLiteral("older"); } }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ClipStoreDurability, AFailedSaveIsSaidKeepsItsChangeAndItsFilesAndStaysSaid)
{
    StoreHarness h;
    ClipStore& store = h.open();
    store.ingest().insertCapturedClip(h.textCapture(QStringLiteral("kept")));
    h.clock.advance(1);
    store.ingest().insertCapturedClip(h.textCapture(QStringLiteral("deleted")));
    // Held by value, because its file is looked up after the clip has been deleted.
    const ClipRepresentation deletedPayload = h.clipWithTitle(QStringLiteral("deleted"))->representations()[0];
    ASSERT_FALSE(store.lastErrorMessage());

    OtherConnection other(store);
    // RAISE(ABORT) makes each update or delete of a clip row fail with this text, which the error
    // message is then searched for.
    other.run("CREATE TRIGGER refuse_update BEFORE UPDATE ON ClipItem BEGIN SELECT RAISE(ABORT, 'the database refuses writes'); END;"
              "CREATE TRIGGER refuse_delete BEFORE DELETE ON ClipItem BEGIN SELECT RAISE(ABORT, 'the database refuses writes'); END;");
    store.edits().toggleFavorite(h.clipWithTitle(QStringLiteral("kept")));
    // Expected without moving the clock, unlike the delete below, whose save waits for the
    // debounce.
    ASSERT_TRUE(store.lastErrorMessage());
    const QString failure = *store.lastErrorMessage();
    EXPECT_TRUE(failure.contains(QStringLiteral("refuses writes"))) << failure.toStdString();
    EXPECT_EQ(store.syncControls().iCloudSyncPhase(), ICloudSyncPhase::failed(failure));
    store.deletion().deleteClip(h.clipWithTitle(QStringLiteral("deleted")));
    h.clock.advance(1);
    // The row is still in the file, so its payload must be too.
    EXPECT_TRUE(h.payloadFileExists(deletedPayload));

    other.run("DROP TRIGGER refuse_update; DROP TRIGGER refuse_delete;");
    // This save also carries the favorite and the delete that were refused before, so the deleted
    // clip's payload may go now.
    store.edits().renameClip(h.clipWithTitle(QStringLiteral("kept")), QStringLiteral("Renamed"));
    EXPECT_EQ(store.lastErrorMessage(), failure) << "a later success does not clear what the user has not seen";
    EXPECT_FALSE(h.payloadFileExists(deletedPayload));

    h.store.reset();
    ClipStore& again = h.open();
    ASSERT_EQ(again.clips().size(), 1);
    EXPECT_TRUE(again.clips()[0]->isFavorite()) << "the change that failed to save was kept and saved later";
    EXPECT_EQ(again.clips()[0]->customTitle(), QStringLiteral("Renamed"));
}

TEST(ClipStoreDurability, AReloadWhoseFetchFailsPublishesNothingUntilTheNextOneWorks)
{
    StoreHarness h;
    ClipStore& store = h.open();
    store.ingest().insertCapturedClip(h.textCapture(QStringLiteral("still stored")));
    const std::optional<Date> lastReload = store.lastReloadCompletedAt();
    ASSERT_TRUE(lastReload);
    // Moves the clock so that a wrongly updated reload time would differ from the one kept above.
    h.clock.advance(5);
    // Leaves a search with one hit behind. "still" extends "st", so reusing these hits after the
    // failed reload would show a clip that is no longer published.
    ASSERT_EQ(store.search().searchClips(ClipCategory::history(), QStringLiteral("st"), {}, true, {}).size(), 1);

    OtherConnection other(store);
    // The fetch fails for want of its table, while the rows stay intact under the other name.
    other.run("ALTER TABLE ClipItem RENAME TO ClipItemElsewhere;");
    store.reloadClips(true, true);
    EXPECT_TRUE(store.clips().isEmpty());
    EXPECT_TRUE(store.lastErrorMessage());
    EXPECT_EQ(store.lastReloadCompletedAt(), lastReload);
    EXPECT_TRUE(store.search().searchClips(ClipCategory::history(), QStringLiteral("still"), {}, true, {}).isEmpty());

    other.run("ALTER TABLE ClipItemElsewhere RENAME TO ClipItem;");
    store.reloadClips(true, true);
    ASSERT_EQ(store.clips().size(), 1);
    EXPECT_EQ(store.clips()[0]->previewTitle(), QStringLiteral("still stored"));
    // The query extends "still", which found nothing a moment ago; that empty result must not be
    // reused either.
    EXPECT_EQ(store.search().searchClips(ClipCategory::history(), QStringLiteral("still s"), {}, true, {}).size(), 1);
    EXPECT_EQ(store.lastReloadCompletedAt(), h.clock.now());
}

} // namespace
} // namespace vorlen::test::storecore
