// Random sequences of edits against a reference that reads everything back
// from the database: the store keeps its list, order and search results
// current itself, and they must be exactly what a full read gives.

#include "StoreCoreHarness.h"
#include "support/TestScale.h"

#include "model/ClipItemSnapshot.h"
#include "model/DeletedClipFingerprint.h"
#include "platform/AppPaths.h"
#include "platform/persistence/ModelContainer.h"
#include "platform/persistence/ModelContext.h"
#include "store/ClipDeletion.h"
#include "store/ClipEdits.h"
#include "store/ClipIngest.h"
#include "store/order/ClipOrdering.h"
#include "store/ClipSearch.h"

#include <random>

#include <sqlite3.h>

namespace vorlen::test::storecore {
namespace {

// Folder names change during a run, as a rename in the folder list does.
QHash<QString, QString> folderNames;

const QStringList vocabulary { QStringLiteral("invoice march"), QStringLiteral("meeting notes"),
    QStringLiteral("Zürich café"), QStringLiteral("kernel panic"), QStringLiteral("garden plan"),
    QStringLiteral("deploy script"), QStringLiteral("budget review"), QStringLiteral("naïve résumé"),
    QStringLiteral("ticket 4411"), QStringLiteral("holiday photos"), QStringLiteral("release draft"),
    QStringLiteral("server list"), QStringLiteral("\u0301ｆｉｎａｌ ﬁx") };

const QStringList queries { QStringLiteral("i"), QStringLiteral("in"), QStringLiteral("inv"), QStringLiteral("zur"),
    QStringLiteral("cafe"), QStringLiteral("personal"), QStringLiteral("renamed"), QStringLiteral("qzx"),
    QStringLiteral("text"), QStringLiteral("history no"), QStringLiteral("fina"), QStringLiteral("omega") };

QList<QUuid> ids(const ClipItemList& clips)
{
    QList<QUuid> result;
    for (const ClipItemPtr& clip : clips)
        result.append(clip->id());
    return result;
}

// Today's behaviour, from first principles: every row read back, sorted, and
// each search index built afresh.
ClipItemList referenceClips(ClipStore& store)
{
    Expected<QList<std::shared_ptr<ClipItem>>> fetched = store.context().fetch<ClipItem>();
    EXPECT_TRUE(fetched.has_value());
    ClipItemList clips = fetched.value_or(QList<std::shared_ptr<ClipItem>> {});
    ClipOrdering::sortClips(clips);
    return clips;
}

ClipItemList referenceSearch(const ClipItemList& clips, const QString& query, const std::optional<QString>& folderID = {})
{
    const QStringList words = ClipSearchIndex::words(ClipSearchIndex::fold(query));
    ClipItemList result;
    for (const ClipItemPtr& clip : clips) {
        if (folderID && clip->categoryRaw() != *folderID)
            continue;
        const QString folderName = folderNames.value(clip->categoryRaw(), ClipCategory::fallback(clip->categoryRaw()).displayName);
        const ClipSearchIndex index = ClipSearchIndex::build({ clip->displayTitle(), clip->previewTitle(),
            clip->previewSubtitle(), clip->sourceName(), clip->sourceBundleIdentifier(), clip->kindRaw(), folderName });
        if (std::all_of(words.cbegin(), words.cend(), [&](const QString& word) { return index.matches(word); }))
            result.append(clip);
    }
    return result;
}

// What the file itself holds, through a context of its own: the store's
// context answers full fetches from the records in hand, and they must be
// the rows. Only meaningful once nothing waits for a save.
void expectRecordsMatchTheFile(ClipStore& store, const QString& step)
{
    if (store.context().hasChanges())
        return;
    std::shared_ptr<ModelContainer> container(&store.context().container(), [](ModelContainer*) {});
    ModelContext fresh(container);
    auto uuids = [](const auto& rows) {
        QList<QUuid> result;
        for (const auto& row : rows)
            result.append(row->id());
        return result;
    };
    EXPECT_EQ(uuids(store.context().fetch<ClipItem>().value()), uuids(fresh.fetch<ClipItem>().value())) << step.toStdString();
    auto tombstones = [](const QList<std::shared_ptr<DeletedClipFingerprint>>& rows) {
        QList<std::pair<QString, double>> result;
        for (const auto& row : rows)
            result.append({ row->fingerprintValue(), row->deletedAt().secondsSinceReferenceDate });
        return result;
    };
    EXPECT_EQ(tombstones(store.context().fetch<DeletedClipFingerprint>().value()),
        tombstones(fresh.fetch<DeletedClipFingerprint>().value()))
        << step.toStdString();
    // The lookup by key gives what a full read filtered by key gives.
    for (const auto& [fingerprint, date] : tombstones(fresh.fetch<DeletedClipFingerprint>().value())) {
        const QString key = fingerprint;
        const auto byKey = store.context().fetchWhere<DeletedClipFingerprint>(QStringLiteral("fingerprintValue"), key,
            [&](const DeletedClipFingerprint& row) { return row.fingerprintValue() == key; });
        FetchDescriptor<DeletedClipFingerprint> filtered;
        filtered.predicate = [&](const DeletedClipFingerprint& row) { return row.fingerprintValue() == key; };
        EXPECT_EQ(tombstones(byKey.value()), tombstones(fresh.fetch<DeletedClipFingerprint>(filtered).value()))
            << step.toStdString();
    }
}

// The query the last check typed last, which the next check extends first:
// a keystroke after an edit must see the edit although it narrows.
const QString pendingQuery = QStringLiteral("re");

void expectMatchesReference(ClipStore& store, const QString& step)
{
    const ClipItemList reference = referenceClips(store);
    ASSERT_EQ(ids(store.clips()), ids(reference)) << step.toStdString();
    expectRecordsMatchTheFile(store, step);
    const QString extended = pendingQuery + u'n';
    EXPECT_EQ(ids(store.search().searchClips(ClipCategory::history(), extended, {}, true, folderNames)),
        ids(referenceSearch(reference, extended)))
        << step.toStdString() << " extended query";
    for (const QString& query : queries) {
        // Typed one keystroke at a time, as the search field sends it.
        for (qsizetype n = 1; n <= query.size(); ++n) {
            const QString typed = query.left(n);
            EXPECT_EQ(ids(store.search().searchClips(ClipCategory::history(), typed, {}, true, folderNames)),
                ids(referenceSearch(reference, typed)))
                << step.toStdString() << " query " << typed.toStdString();
        }
        // The same inside one folder.
        EXPECT_EQ(ids(store.search().searchClips(ClipCategory::personal(), query, {}, false, folderNames)),
            ids(referenceSearch(reference, query, ClipCategory::personal().id)))
            << step.toStdString() << " in a folder, query " << query.toStdString();
    }
    store.search().searchClips(ClipCategory::history(), pendingQuery, {}, true, folderNames);
}

class ClipStoreEquivalence : public testing::TestWithParam<unsigned> {};

TEST_P(ClipStoreEquivalence, RandomEditsMatchAFullRead)
{
    StoreHarness harness;
    harness.preferences->setMaxClips(10);
    harness.open();
    std::mt19937 random(GetParam());
    auto pick = [&](int n) { return int(std::uniform_int_distribution<int>(0, n - 1)(random)); };
    QList<QList<ClipItemSnapshot>> undoSteps;
    folderNames = { { ClipCategory::historyID(), QStringLiteral("Clipboard History") },
        { ClipCategory::personal().id, QStringLiteral("Personal") } };

    const int steps = testScale(50, 160);
    for (int step = 0; step < steps; ++step) {
        ClipStore& store = *harness.store;
        harness.clock.advance(1 + pick(3));
        const ClipItemList& clips = store.clips();
        ClipItemPtr some = clips.isEmpty() ? nullptr : clips[pick(int(clips.size()))];
        QString done;
        switch (pick(12)) {
        case 0:
        case 1:
        case 2: {
            const QString text = vocabulary[pick(int(vocabulary.size()))];
            store.ingest().insertCapturedClip(harness.textCapture(text));
            done = QStringLiteral("capture ") + text;
            break;
        }
        case 3: {
            // The same text under another flavour list: found by its text key.
            const QString text = vocabulary[pick(int(vocabulary.size()))];
            store.ingest().insertCapturedClip(harness.capture(ClipKind::text,
                { { ClipRepresentationRole::plainText, text.toUtf8() },
                    { ClipRepresentationRole::html, QByteArray("<b>") + text.toUtf8() + "</b>" } },
                text));
            done = QStringLiteral("capture with html ") + text;
            break;
        }
        case 4:
            if (!some)
                continue;
            store.edits().renameClip(some, QStringLiteral("renamed %1").arg(step));
            done = QStringLiteral("rename");
            break;
        case 5:
            if (!some)
                continue;
            store.edits().moveClipToFolder(some, some->categoryRaw() == ClipCategory::historyID() ? ClipCategory::personal()
                                                                                          : ClipCategory::history());
            done = QStringLiteral("move");
            break;
        case 6:
            if (!some)
                continue;
            undoSteps.append(store.deletion().makeSnapshots(some));
            store.deletion().deleteClip(some);
            done = QStringLiteral("delete");
            break;
        case 7:
            if (undoSteps.isEmpty())
                continue;
            store.deletion().restoreSnapshots(undoSteps.takeLast());
            done = QStringLiteral("undo");
            break;
        case 8:
            // A lower limit trims on the next capture.
            harness.preferences->setMaxClips(4 + pick(10));
            store.ingest().insertCapturedClip(harness.textCapture(QStringLiteral("limit %1").arg(step)));
            done = QStringLiteral("trim");
            break;
        case 9:
            if (!some)
                continue;
            store.edits().updatePreviewText(some, vocabulary[pick(int(vocabulary.size()))], QStringLiteral("preview %1").arg(step));
            done = QStringLiteral("preview text");
            break;
        case 10:
            folderNames[ClipCategory::personal().id] = pick(2) == 0 ? QStringLiteral("Personal") : QStringLiteral("Ωmega renamed");
            done = QStringLiteral("folder rename");
            break;
        case 11: {
            // A peer's clip arrives through the database, as a sync pull writes it.
            std::shared_ptr<ModelContainer> container(&store.context().container(), [](ModelContainer*) {});
            store.savePendingChanges();
            ModelContext remote(container);
            ParsedClip parsed = harness.textCapture(vocabulary[pick(int(vocabulary.size()))]);
            parsed.fingerprint.value = QStringLiteral("remote %1").arg(step);
            remote.insert(ClipItem::initFromParsedClip(parsed, ClipCategory::history(), harness.clock.now()));
            ASSERT_TRUE(remote.save().has_value());
            store.reloadClips(true, false);
            done = QStringLiteral("remote insert");
            break;
        }
        }
        // Now and then the debounced save comes due before the next edit.
        if (pick(3) == 0)
            store.savePendingChanges();
        expectMatchesReference(store, QStringLiteral("step %1 (%2)").arg(step).arg(done));
        if (HasFatalFailure())
            return;
    }

    // A launch runs the repair passes: the list before it is the one they leave.
    harness.store->reloadClips(false, true);
    harness.store->savePendingChanges();
    const QList<QUuid> before = ids(harness.store->clips());
    harness.open();
    EXPECT_EQ(ids(harness.store->clips()), before);
    expectMatchesReference(*harness.store, QStringLiteral("after restart"));
}

INSTANTIATE_TEST_SUITE_P(Seeds, ClipStoreEquivalence, testing::Values(1u, 7u, 42u, 1234u, 99991u),
    [](const testing::TestParamInfo<unsigned>& info) { return "seed" + std::to_string(info.param); });

// A database of the earlier layout (no stored text key) opens, keeps every
// clip, and fills the key on the first capture that needs it.
TEST(ClipStoreUpgrade, AnEarlierLayoutOpensAndKeepsEveryClip)
{
    StoreHarness harness;
    harness.open();
    for (const QString& text : vocabulary) {
        harness.clock.advance(1);
        harness.store->ingest().insertCapturedClip(harness.textCapture(text));
    }
    const QList<QUuid> before = ids(harness.store->clips());
    harness.store.reset();

    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(qPrintable(AppPaths::mainDatabasePath()), &db), SQLITE_OK);
    for (const char* index : { "ClipItem_plainTextKey", "ClipItem_fingerprintValue", "DeletedClipFingerprint_fingerprintValue",
             "DeletedCategoryItem_id" })
        EXPECT_EQ(sqlite3_exec(db, qPrintable(QStringLiteral("DROP INDEX %1").arg(QLatin1String(index))), nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, "ALTER TABLE ClipItem DROP COLUMN plainTextKey", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);

    harness.open();
    EXPECT_EQ(ids(harness.store->clips()), before);
    harness.store.reset();

    // The launch read the old rows' keys from their files once and saved
    // them, and the lookups have their indexes.
    ASSERT_EQ(sqlite3_open(qPrintable(AppPaths::mainDatabasePath()), &db), SQLITE_OK);
    auto count = [&](const char* sql) {
        sqlite3_stmt* query = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db, sql, -1, &query, nullptr), SQLITE_OK);
        EXPECT_EQ(sqlite3_step(query), SQLITE_ROW);
        const int value = sqlite3_column_int(query, 0);
        sqlite3_finalize(query);
        return value;
    };
    EXPECT_EQ(count("SELECT count(*) FROM ClipItem WHERE plainTextKey IS NULL"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name IN "
                    "('ClipItem_plainTextKey', 'ClipItem_fingerprintValue', "
                    "'DeletedClipFingerprint_fingerprintValue', 'DeletedCategoryItem_id')"),
        4);
    sqlite3_close(db);

    // A launch whose repair passes find nothing writes nothing.
    auto fileBytes = [] {
        QFile file(AppPaths::mainDatabasePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const QByteArray settled = fileBytes();
    harness.open();
    harness.store.reset();
    EXPECT_EQ(fileBytes(), settled);
    harness.open();

    // The same text with another flavour list is a duplicate of the old row.
    harness.clock.advance(1);
    const QString text = vocabulary[3];
    EXPECT_EQ(harness.store->ingest().insertCapturedClip(harness.capture(ClipKind::text,
                  { { ClipRepresentationRole::plainText, text.toUtf8() },
                      { ClipRepresentationRole::html, QByteArray("<i>") + text.toUtf8() + "</i>" } },
                  text)),
        ClipInsertOutcome::movedToFront());
    EXPECT_EQ(harness.store->clips().size(), vocabulary.size());
    EXPECT_EQ(harness.store->clips().first()->previewTitle(), text);

    // The row that was used again carries its key from now on.
    const QUuid moved = harness.store->clips().first()->id();
    harness.store.reset();
    ASSERT_EQ(sqlite3_open(qPrintable(AppPaths::mainDatabasePath()), &db), SQLITE_OK);
    sqlite3_stmt* statement = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT lower(hex(plainTextKey)) FROM ClipItem WHERE id = ?", -1, &statement, nullptr), SQLITE_OK);
    const QByteArray id = moved.toRfc4122();
    sqlite3_bind_blob(statement, 1, id.constData(), int(id.size()), SQLITE_TRANSIENT);
    ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
    EXPECT_EQ(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0))),
        harness.vault->textKeyDigest(QStringLiteral("text:") + text));
    sqlite3_finalize(statement);
    sqlite3_close(db);
    harness.open();
    EXPECT_EQ(harness.store->clips().size(), vocabulary.size());
}

} // namespace
} // namespace vorlen::test::storecore
