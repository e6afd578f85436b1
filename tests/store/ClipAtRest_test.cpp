// What the database file and its write-ahead log keep of captured texts:
// nothing readable (titles and previews are sealed, text keys keyed), while
// the clips live and after they are deleted; and the room a large deletion
// frees goes back to the file system.

#include "StoreCoreHarness.h"
#include "platform/AppPaths.h"
#include "platform/persistence/ModelContainer.h"
#include "platform/persistence/ModelContext.h"
#include "platform/Sha256.h"
#include "store/ClipDeletion.h"
#include "store/ClipIngest.h"
#include "support/store/StoredText.h"

#include <sqlite3.h>

namespace vorlen::test::storecore {
namespace {

constexpr qsizetype titleLength = 96;

// While the store runs the file is its alone: it is asked through the store's connection.
qint64 readableTextKeys(const StoreHarness& h)
{
    sqlite3* db = h.store ? h.store->context().container().handle() : nullptr;
    if (!db && sqlite3_open_v2(qPrintable(AppPaths::mainDatabasePath()), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return -1;
    }
    qint64 readable = -1;
    sqlite3_stmt* query = nullptr;
    if (sqlite3_prepare_v2(db, readableTextKeysQuery, -1, &query, nullptr) == SQLITE_OK && sqlite3_step(query) == SQLITE_ROW)
        readable = sqlite3_column_int64(query, 0);
    sqlite3_finalize(query);
    if (!h.store)
        sqlite3_close(db);
    return readable;
}

class ClipStoreAtRest : public testing::Test {
protected:
    StoreHarness harness;

    // As the parser hands a text over: the title is its start, the subtitle
    // its length. The fingerprint only tells clips apart here.
    ParsedClip textCapture(const QString& text)
    {
        ParsedClip parsed;
        parsed.kind = ClipKind::text;
        parsed.previewTitle = text.left(titleLength).simplified();
        parsed.previewSubtitle = QStringLiteral("%1 characters").arg(text.size());
        parsed.source = StoreHarness::textEditor();
        const QByteArray bytes = text.toUtf8();
        parsed.representations.append(harness.seal(bytes, ClipRepresentationRole::plainText, QStringLiteral("text/plain;charset=utf-8")));
        parsed.payloadByteCount = bytes.size();
        parsed.fingerprint.value = sha256Hex(bytes);
        return parsed;
    }
};

TEST_F(ClipStoreAtRest, CapturedTextsLeaveNothingReadableInTheFiles)
{
    ClipStore& store = harness.open();
    const QString tiny = QStringLiteral("door code 4471 heliotrope");
    // The tiny text (its own title), one from the middle of each longer
    // text, the start of one (its title), and the key an earlier build kept
    // of the tiny one.
    const QStringList phrases { tiny, QStringLiteral("the marmalade ledger of quentin ostrowski lists every jar"),
        QStringLiteral("the velvet anchor protocol of isadora lindqvist stays secret"), QStringLiteral("text:") + tiny };
    const QString small = textAround(phrases[0], 4000);
    const QString large = textAround(phrases[1], 5'000'000);
    for (const QString& text : { tiny, small, large }) {
        harness.clock.advance(1);
        ASSERT_EQ(store.ingest().insertCapturedClip(textCapture(text)), ClipInsertOutcome::saved());
    }
    // Equal texts still meet: the same words under another flavour list
    // (another fingerprint) are found by their key alone.
    harness.clock.advance(1);
    ParsedClip again = textCapture(small);
    again.fingerprint.value = QStringLiteral("another flavour list");
    ASSERT_EQ(store.ingest().insertCapturedClip(again), ClipInsertOutcome::movedToFront());
    ASSERT_EQ(store.clips().size(), 3);

    auto expectNothingReadable = [&](const char* when) {
        SCOPED_TRACE(when);
        EXPECT_EQ(readablePhrases(storedDatabaseBytes(), phrases), QStringList());
        EXPECT_FALSE(holdsReadably(storedDatabaseBytes(), small.left(titleLength).simplified()));
        EXPECT_EQ(readableTextKeys(harness), 0);
    };
    expectNothingReadable("captured");

    for (const ClipItemPtr& clip : ClipItemList(store.clips())) {
        store.deletion().deleteClip(clip);
        harness.clock.advance(1);
    }
    ASSERT_TRUE(store.clips().isEmpty());
    expectNothingReadable("deleted");
    // The log no longer keeps the frames that held the deleted rows.
    EXPECT_EQ(storedFileSize(AppPaths::mainDatabasePath() + QStringLiteral("-wal")), 0);
    harness.store.reset();
    expectNothingReadable("closed");
}

// A capture at the history's limit removes the oldest clip without giving
// its room back (that waits until much of the file is free): the row is
// zeroed where it lay, so not even its sealed title is left in the page.
TEST_F(ClipStoreAtRest, ATrimmedClipLeavesNothingInItsPage)
{
    ClipStore& store = harness.open();
    harness.preferences->setMaxClips(2);
    const QString trimmed = QStringLiteral("the quince orchard of mirela vantongeren");
    for (const QString& text : { trimmed, QStringLiteral("kept one"), QStringLiteral("kept two") }) {
        harness.clock.advance(1);
        ASSERT_EQ(store.ingest().insertCapturedClip(harness.textCapture(text)), ClipInsertOutcome::saved());
    }
    ASSERT_EQ(harness.titles(), (QStringList { QStringLiteral("kept two"), QStringLiteral("kept one") }));
    // Closing copies the log into the file and removes it.
    harness.store.reset();
    ASSERT_FALSE(QFile::exists(AppPaths::mainDatabasePath() + QStringLiteral("-wal")));
    const QByteArray stored = storedDatabaseBytes();
    EXPECT_FALSE(holdsReadably(stored, QStringLiteral("kept one")));
    EXPECT_FALSE(holdsReadably(stored, trimmed));
}

// The user clearing the history, and a capture trimming it to a lower limit.
class ClipStoreLargeDeletion : public ClipStoreAtRest, public testing::WithParamInterface<bool> { };

TEST_P(ClipStoreLargeDeletion, ShrinksTheFile)
{
    const bool byTrimming = GetParam();
    ClipStore& store = harness.open();
    // Each clip keeps its own copy of its source's icon: 40 clips of 64 KB.
    for (int index = 0; index < 40; ++index) {
        SourceApplication source = StoreHarness::textEditor();
        source.iconPNGData = QByteArray(64 * 1024, char('a' + index % 26)) + QByteArray::number(index);
        harness.clock.advance(1);
        ASSERT_EQ(store.ingest().insertCapturedClip(harness.textCapture(QStringLiteral("clip %1").arg(index), source)),
            ClipInsertOutcome::saved());
    }
    harness.store.reset();
    const qint64 full = storedFileSize(AppPaths::mainDatabasePath());
    ASSERT_GT(full, 40 * 64 * 1024);

    ClipStore& reopened = harness.open();
    if (byTrimming) {
        harness.preferences->setMaxClips(1);
        harness.clock.advance(1);
        ASSERT_EQ(reopened.ingest().insertCapturedClip(harness.textCapture(QStringLiteral("the one kept"))), ClipInsertOutcome::saved());
        ASSERT_EQ(reopened.clips().size(), 1);
    } else {
        reopened.deletion().clearHistory();
        harness.clock.advance(1);
        ASSERT_TRUE(reopened.clips().isEmpty());
    }
    const qint64 cleared = storedFileSize(AppPaths::mainDatabasePath());
    EXPECT_LT(cleared, full / 10) << full << " -> " << cleared;
    EXPECT_EQ(storedFileSize(AppPaths::mainDatabasePath() + QStringLiteral("-wal")), 0);
}

INSTANTIATE_TEST_SUITE_P(Ways, ClipStoreLargeDeletion, testing::Bool(),
    [](const testing::TestParamInfo<bool>& info) { return info.param ? "trimmedByACapture" : "historyCleared"; });

} // namespace
} // namespace vorlen::test::storecore
