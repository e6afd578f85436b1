// Short payloads held in their clips' rows: a capture keeps them there,
// every reader (paste, text, undo, a peer's copy) gets them back, nothing of
// them is readable in the file, and a file of the build before, whose short
// payloads are in the pack, moves them into their rows once.

#include "StoreCoreHarness.h"
#include "model/ModelSchema.h"
#include "platform/AppPaths.h"
#include "platform/persistence/ModelContainer.h"
#include "platform/persistence/ModelContext.h"
#include "platform/persistence/RowSealing.h"
#include "store/ClipDeletion.h"
#include "store/ClipEdits.h"
#include "store/ClipIngest.h"
#include "store/ClipPayloadAccess.h"
#include "support/store/StoredText.h"

#include <QVersionNumber>

#include <sqlite3.h>

namespace vorlen::test::storecore {
namespace {

// A statement run on the closed file, as the build before would have left it.
void runOnFile(const QString& sql)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(qPrintable(AppPaths::mainDatabasePath()), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, qPrintable(sql), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
}

QString queryFile(const QString& sql)
{
    sqlite3* db = nullptr;
    QString answer;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_open_v2(qPrintable(AppPaths::mainDatabasePath()), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK
        && sqlite3_prepare_v2(db, qPrintable(sql), -1, &statement, nullptr) == SQLITE_OK && sqlite3_step(statement) == SQLITE_ROW)
        answer = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return answer;
}

// The closed file brought back to the build before's form: its boxes
// without the held payloads' field, its table without their column, its
// version and no record of the move.
void makeFileOfTheBuildBefore(const RowSealing& sealing)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(qPrintable(AppPaths::mainDatabasePath()), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    sqlite3_stmt* select = nullptr;
    sqlite3_stmt* update = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT pk, id, sealedFields FROM ClipItem", -1, &select, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_prepare_v2(db, "UPDATE ClipItem SET sealedFields = ? WHERE pk = ?", -1, &update, nullptr), SQLITE_OK);
    while (sqlite3_step(select) == SQLITE_ROW) {
        const QByteArray id(static_cast<const char*>(sqlite3_column_blob(select, 1)), sqlite3_column_bytes(select, 1));
        const QByteArray box(static_cast<const char*>(sqlite3_column_blob(select, 2)), sqlite3_column_bytes(select, 2));
        const std::optional<QByteArray> plain = sealedvalue::opened(sealing, box, "ClipItem", QByteArrayView(id));
        ASSERT_TRUE(plain.has_value());
        std::optional<QList<SqlValue>> values = sealedvalue::decodeValues(*plain);
        ASSERT_TRUE(values.has_value());
        ASSERT_TRUE(std::holds_alternative<std::monostate>(values->last()));
        values->removeLast();
        const QByteArray resealed = sealedvalue::sealed(sealing, sealedvalue::encodeValues(*values), "ClipItem", QByteArrayView(id));
        sqlite3_bind_blob(update, 1, resealed.constData(), int(resealed.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(update, 2, sqlite3_column_int64(select, 0));
        ASSERT_EQ(sqlite3_step(update), SQLITE_DONE);
        sqlite3_reset(update);
    }
    sqlite3_finalize(select);
    sqlite3_finalize(update);
    sqlite3_close(db);
    runOnFile(QStringLiteral("ALTER TABLE ClipItem DROP COLUMN heldPayloads;"
                             "UPDATE vorlen_metadata SET value = '1.4.0' WHERE key = 'schemaVersion';"
                             "UPDATE vorlen_metadata SET value = replace(value, 'payloadsHeldInRows', '') WHERE key = 'completedPasses';"));
}

class ClipHeldPayloads : public testing::Test {
protected:
    StoreHarness harness;

    // A capture as the parser makes it now: short payloads held for the row.
    ParsedClip heldTextCapture(const QString& text)
    {
        ParsedClip parsed = harness.textCapture(text);
        Expected<ClipPayloadRef> ref = harness.vault->holdOrStorePayload(text.toUtf8(), QStringLiteral("txt"));
        EXPECT_TRUE(ref.has_value());
        parsed.representations.first().payload = ref.value_or(ClipPayloadRef {});
        return parsed;
    }

    struct Seen {
        QString title;
        QString text;
        bool favourite = false;
        QString folder;
        QList<QByteArray> payloads;
        friend bool operator==(const Seen&, const Seen&) = default;
    };
    QList<Seen> seen(ClipStore& store)
    {
        QList<Seen> all;
        for (const ClipItemPtr& clip : store.clips()) {
            Seen one { clip->displayTitle() + u'|' + clip->previewTitle(), store.payloadAccess().plainText(*clip), clip->isFavorite(),
                clip->categoryRaw(), {} };
            for (const ClipRepresentation& representation : clip->representations())
                one.payloads.append(store.payloadAccess().payloadData(representation).value_or(QByteArray("(unread)")));
            all.append(one);
        }
        return all;
    }
};

TEST_F(ClipHeldPayloads, AShortCopyLivesInItsRowAndReadsBackEverywhere)
{
    ClipStore& store = harness.open();
    const QString text = QStringLiteral("the sorrel lantern of ottilie brandvold");
    ASSERT_EQ(store.ingest().insertCapturedClip(heldTextCapture(text)), ClipInsertOutcome::saved());
    ClipItemPtr clip = store.clips().first();
    const ClipRepresentation representation = clip->representations().first();
    // Nothing of it is in the vault: its row holds it, sealed.
    EXPECT_TRUE(representation.payload.isHeld());
    EXPECT_FALSE(harness.vault->exists(representation.payload.fileName));
    EXPECT_EQ(harness.vault->payloadData(representation.payload).value_or(QByteArray()), text.toUtf8());
    EXPECT_FALSE(holdsReadably(storedDatabaseBytes(), text));

    // Read again from the file, title and text alike (the title is the
    // text, kept once).
    harness.store.reset();
    ClipStore& again = harness.open();
    clip = again.clips().first();
    EXPECT_EQ(clip->previewTitle(), text);
    EXPECT_EQ(again.payloadAccess().plainText(*clip), text);
    EXPECT_FALSE(holdsReadably(storedDatabaseBytes(), text));

    // A list that names the payload without its bytes (a peer's record of
    // the clip) leaves it held.
    clip->setRepresentations(decodeRepresentations(encodeRepresentations(clip->representations())).value());
    again.saveContext();
    EXPECT_TRUE(clip->representations().first().payload.isHeld());
    EXPECT_EQ(again.payloadAccess().plainText(*clip), text);

    // Undo of its deletion brings the text back, from the sealed copy the
    // snapshot took.
    const QList<ClipItemSnapshot> snapshots = again.deletion().makeSnapshots(clip);
    again.deletion().deleteClip(clip);
    ASSERT_TRUE(again.clips().isEmpty());
    again.deletion().restoreSnapshots(snapshots);
    ASSERT_EQ(again.clips().size(), 1);
    EXPECT_EQ(again.payloadAccess().plainText(*again.clips().first()), text);
}

// A row whose box does not open gives no bytes for its held payload, rather
// than empty ones that would paste as an empty text.
TEST_F(ClipHeldPayloads, AHeldPayloadOfAnotherLengthDoesNotRead)
{
    for (const auto& [bytes, count] : { std::pair { QByteArray("abc"), qint64(4) }, std::pair { QByteArray(), qint64(3) } }) {
        const ClipPayloadRef ref { QStringLiteral("A.txt"), count, bytes };
        EXPECT_FALSE(harness.vault->payloadData(ref).has_value());
        EXPECT_EQ(harness.vault->fileState(ref, true), PayloadVault::FileState::notOpened);
    }
}

TEST_F(ClipHeldPayloads, AFileOfTheBuildBeforeMovesItsPackedPayloadsIntoTheirRowsOnce)
{
    ClipStore& store = harness.open();
    const ClipCategory trips = harness.preferences->addCategory(QStringLiteral("Trips"), ClipFolderColor::teal);
    const QStringList shortTexts { QStringLiteral("pinned: the brass heron of lucia"), QStringLiteral("filed: ferry at 07:40"),
        QStringLiteral("renamed: 12 Rue des Tanneurs"), QStringLiteral("plain one") };
    // Payloads as the build before wrote them: every short one in the pack.
    for (const QString& text : shortTexts) {
        harness.clock.advance(1);
        ASSERT_EQ(store.ingest().insertCapturedClip(harness.textCapture(text)), ClipInsertOutcome::saved());
    }
    // Too long to be held (in the pack still, or a file of its own).
    const QString longer = QString(QStringLiteral("a longer note, ")).repeated(100);
    harness.clock.advance(1);
    ASSERT_EQ(store.ingest().insertCapturedClip(harness.textCapture(longer)), ClipInsertOutcome::saved());
    harness.clock.advance(1);
    ASSERT_EQ(store.ingest().insertCapturedClip(harness.imageCapture(QByteArray(200'000, 'p'))), ClipInsertOutcome::saved());
    // A text with an HTML flavour: two short payloads in one row.
    harness.clock.advance(1);
    ASSERT_EQ(store.ingest().insertCapturedClip(harness.capture(ClipKind::text,
                  { { ClipRepresentationRole::plainText, QByteArray("two flavours") },
                      { ClipRepresentationRole::html, QByteArray("<b>two flavours</b>") } },
                  QStringLiteral("two flavours"))),
        ClipInsertOutcome::saved());
    store.edits().toggleFavorite(harness.clipWithTitle(shortTexts[0]));
    store.edits().moveClipToFolder(harness.clipWithTitle(shortTexts[1]), trips);
    store.edits().renameClip(harness.clipWithTitle(shortTexts[2]), QStringLiteral("Address"));
    store.saveContext();
    const QList<Seen> before = seen(store);
    QStringList packedNames;
    for (const ClipItemPtr& clip : store.clips()) {
        for (const ClipRepresentation& representation : clip->representations()) {
            ASSERT_FALSE(representation.payload.isHeld());
            ASSERT_TRUE(harness.vault->exists(representation.payload.fileName));
            if (representation.payload.byteCount <= ClipPayloadRef::maximumHeldBytes)
                packedNames.append(representation.payload.fileName);
        }
    }
    ASSERT_EQ(packedNames.size(), shortTexts.size() + 2);
    harness.store.reset();
    makeFileOfTheBuildBefore(*harness.vault->rowSealing());

    ClipStore& opened = harness.open();
    EXPECT_EQ(seen(opened), before);
    for (const ClipItemPtr& clip : opened.clips()) {
        for (const ClipRepresentation& representation : clip->representations()) {
            SCOPED_TRACE(representation.payload.fileName.toStdString());
            const bool isShort = representation.payload.byteCount <= ClipPayloadRef::maximumHeldBytes;
            EXPECT_EQ(representation.payload.isHeld(), isShort);
            EXPECT_EQ(harness.vault->exists(representation.payload.fileName), !isShort);
        }
    }
    harness.store.reset();
    // Nothing of the moved texts is readable; the file records a version
    // that the build before (which reads 1.4.0 at most) refuses.
    EXPECT_EQ(readablePhrases(storedDatabaseBytes(), shortTexts), QStringList());
    const QString version = queryFile(QStringLiteral("SELECT value FROM vorlen_metadata WHERE key = 'schemaVersion'"));
    EXPECT_EQ(version, ModelContainer::schemaVersion());
    EXPECT_GT(QVersionNumber::fromString(version), QVersionNumber(1, 4, 0));
    EXPECT_EQ(queryFile(QStringLiteral("SELECT count(*) FROM ClipItem WHERE heldPayloads IS NOT NULL")), QStringLiteral("0"));

    // Stopped after the rows were written and before the pack let go of
    // them: the next launch drops the pack's copies and keeps every clip.
    const QByteArray copy = harness.vault->seal(QByteArray("plain one"));
    harness.open();
    const QString heldName = harness.clipWithTitle(QStringLiteral("plain one"))->representations().first().payload.fileName;
    harness.store.reset();
    ASSERT_TRUE(harness.vault->restoreSealed(heldName, copy));
    runOnFile(QStringLiteral("UPDATE vorlen_metadata SET value = replace(value, 'payloadsHeldInRows', '') WHERE key = 'completedPasses'"));
    ClipStore& finished = harness.open();
    EXPECT_FALSE(harness.vault->exists(heldName));
    EXPECT_EQ(seen(finished), before);

    // Once done, a launch writes nothing.
    harness.store.reset();
    const QByteArray settled = storedDatabaseBytes();
    harness.open();
    harness.store.reset();
    EXPECT_EQ(storedDatabaseBytes(), settled);
}

} // namespace
} // namespace vorlen::test::storecore
