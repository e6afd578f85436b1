// Capture's duplicate look-up tells a copy of new content apart by the
// stored fingerprints' hashes, without querying the file for it, and finds
// every real duplicate as the file would.

#include "StoreCoreHarness.h"

#include "platform/AppPaths.h"
#include "platform/persistence/ModelContainer.h"
#include "platform/persistence/ModelContext.h"
#include "store/ClipDeletion.h"
#include "store/ClipIngest.h"
#include "store/database/ClipDuplicateFilter.h"

#include <sqlite3.h>

namespace vorlen::test::storecore {
namespace {

using Outcome = ClipInsertOutcome::Case;

QString textKeyOf(StoreHarness& h, const QString& text)
{
    return h.vault->textKeyDigest(*textFingerprintComponent(ClipRepresentationRole::plainText, text.toUtf8()));
}

// The same key in its first bytes (the look-up's index compares those first), another after them.
QString keySharingItsIndexedBytes(const QString& key)
{
    QString other = key;
    other[63] = other[63] == u'0' ? u'1' : u'0';
    return other;
}

// How often the connection ran a look-up of clip rows by `column`, as SQLite
// counts each prepared statement's runs.
int lookupsBy(ClipStore& store, const char* column)
{
    sqlite3* db = store.context().container().handle();
    const QByteArray quoted = QByteArray("\"") + column + '"';
    const QByteArray table = "FROM \"" + ClipItem::recordType().tableName.toUtf8() + "\" WHERE ";
    int runs = 0;
    for (sqlite3_stmt* statement = sqlite3_next_stmt(db, nullptr); statement; statement = sqlite3_next_stmt(db, statement)) {
        const QByteArray sql(sqlite3_sql(statement));
        const qsizetype where = sql.indexOf(table);
        if (sql.startsWith("SELECT") && where >= 0 && sql.indexOf(quoted, where) >= 0)
            runs += sqlite3_stmt_status(statement, SQLITE_STMTSTATUS_RUN, 0);
    }
    return runs;
}

// Each capture in turn over one store and its file: what the capture does,
// and whether the stored fingerprints' hashes alone could tell that no row
// holds its fingerprint (then the look-up by it is not run), and that every
// row has a text key. Between captures another writer may change a row,
// saved or not, as an edit or a sync would.
TEST(ClipDuplicateFilter, CapturesFindTheirDuplicatesAsTheFileWouldAndOnlyNewContentIsToldApartWithoutIt)
{
    StoreHarness h;
    ClipStore& store = h.open();
    const QString png = QStringLiteral("\x89PNG picture");
    struct Case {
        const char* what;
        std::function<ParsedClip()> capture;
        std::function<void()> before;
        Outcome outcome;
        bool toldApart;
        bool everyRowKeyed = true;
        // Another writer saved just before: the store's own filter goes to
        // the file once before it reads the hashes again.
        bool afterAnotherWritersSave = false;
    };
    const auto text = [&](const char* value) { return [&h, value] { return h.textCapture(QString::fromUtf8(value)); }; };
    const auto nothing = [] {};
    const QList<Case> cases {
        { "a new text", text("first"), nothing, Outcome::saved, true },
        { "the same text again", text("first"), nothing, Outcome::movedToFront, false },
        { "another new text", text("second"), nothing, Outcome::saved, true },
        { "the same words as HTML (another fingerprint, the same text key)",
            [&] {
                return h.capture(ClipKind::richText,
                    { { ClipRepresentationRole::html, QByteArray("<p>second</p>") }, { ClipRepresentationRole::png, QByteArray("render") } },
                    QStringLiteral("second"));
            },
            nothing, Outcome::movedToFront, true },
        { "a new picture", [&] { return h.imageCapture(png.toUtf8()); }, nothing, Outcome::saved, true },
        // The picture's row has no text key: the look-up reads it from its files.
        { "a text after the picture", text("third"), nothing, Outcome::saved, true, false },
        { "a text once the picture's key is known", text("fourth"), nothing, Outcome::saved, true },
        { "the same picture again", [&] { return h.imageCapture(png.toUtf8()); }, nothing, Outcome::movedToFront, false },
        // A row whose stored key shares the indexed bytes of the next text's
        // key but not the rest: not a copy of it.
        { "a text whose key collides in its indexed bytes", text("fifth"),
            [&] {
                h.clipWithTitle(QStringLiteral("first"))->setPlainTextKey(keySharingItsIndexedBytes(textKeyOf(h, QStringLiteral("fifth"))));
                store.saveContext();
            },
            Outcome::saved, true, true, true },
        // Another writer saved a row with the next text's fingerprint (a sync could).
        { "a text another writer's saved row holds", text("sixth"),
            [&] {
                h.clipWithTitle(QStringLiteral("third"))->setFingerprintValue(h.textCapture(QStringLiteral("sixth")).fingerprint.value);
                store.saveContext();
            },
            Outcome::movedToFront, false, true, true },
        // The same, not saved yet: the unsaved row matches without its row.
        { "a text an unsaved change holds", text("seventh"),
            [&] { h.clipWithTitle(QStringLiteral("fourth"))->setFingerprintValue(h.textCapture(QStringLiteral("seventh")).fingerprint.value); },
            Outcome::movedToFront, false, false },
        { "a new text after them", text("eighth"), nothing, Outcome::saved, true },
    };
    store.ingest().prepareForCaptures();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        h.clock.advance(1);
        c.before();
        const ParsedClip parsed = c.capture();
        const qsizetype clipsBefore = store.clips().size();
        // A filter of its own, over the same file, judges the capture first.
        ClipDuplicateFilter probe(store.context());
        EXPECT_EQ(probe.rulesOutFingerprint(parsed.fingerprint.value, parsed.kind != ClipKind::image), c.toldApart);
        EXPECT_EQ(probe.knowsEveryRowHasATextKey(), c.everyRowKeyed);
        const int lookupsBefore = lookupsBy(store, "fingerprintValue");
        EXPECT_EQ(store.ingest().insertCapturedClip(parsed).kind, c.outcome);
        // The store's own filter rules as the probe did, and then the file is not asked.
        EXPECT_EQ(lookupsBy(store, "fingerprintValue") - lookupsBefore, c.toldApart && !c.afterAnotherWritersSave ? 0 : 1);
        EXPECT_EQ(store.clips().size(), clipsBefore + (c.outcome == Outcome::saved ? 1 : 0));
        if (c.outcome == Outcome::saved) {
            EXPECT_EQ(store.clips()[0]->previewTitle(), parsed.previewTitle);
        }
    }
    // Every capture above stayed apart from every other, as a reopened file tells.
    EXPECT_EQ(h.open().clips().size(), 7);
}

// The capture's own row joins the hashes: copies in a row read the stored
// values once, and again only once another writer's save is followed by a
// capture with no save between.
TEST(ClipDuplicateFilter, CopiesInARowReadTheStoredValuesOnce)
{
    StoreHarness h;
    ClipStore& store = h.open();
    store.ingest().prepareForCaptures();
    for (int i = 0; i < 3; ++i) {
        h.clock.advance(1);
        EXPECT_EQ(store.ingest().insertCapturedClip(h.textCapture(QStringLiteral("copy %1").arg(i))).kind, Outcome::saved);
        EXPECT_FALSE(store.ingest().lastLookupReadStoredValues()) << i;
    }
    store.clips()[1]->setCustomTitle(QStringLiteral("renamed"));
    store.saveContext();
    for (int i = 0; i < 3; ++i) {
        h.clock.advance(1);
        EXPECT_EQ(store.ingest().insertCapturedClip(h.textCapture(QStringLiteral("after the rename %1").arg(i))).kind, Outcome::saved);
        EXPECT_EQ(store.ingest().lastLookupReadStoredValues(), i == 1) << i;
    }
    h.clock.advance(1);
    EXPECT_EQ(store.ingest().insertCapturedClip(h.textCapture(QStringLiteral("copy 1"))).kind, Outcome::movedToFront);
    EXPECT_EQ(store.clips().size(), 6);
}

// A file cut short under the running program: the cache would hide it from
// a capture that asks the file nothing, so the look-up goes to the file and
// the very next save fails and says so. A file the program shrank itself
// (its room given back after deletions) is no such cut.
TEST(ClipDuplicateFilter, AFileCutShortIsToldAtTheNextSaveAndOneTheProgramShrankIsNot)
{
    StoreHarness h;
    ClipStore& store = h.open();
    store.ingest().prepareForCaptures();
    for (int i = 0; i < 100; ++i) {
        store.ingest().insertCapturedClip(h.textCapture(QStringLiteral("clip %1 ").arg(i).repeated(20)));
        h.clock.advance(1);
    }
    for (int i = 0; i < 80; ++i)
        store.deletion().deleteClip(store.clips().back());
    store.savePendingChanges();
    store.ingest().insertCapturedClip(h.textCapture(QStringLiteral("after the room was given back")));
    ASSERT_FALSE(store.lastErrorMessage());
    ASSERT_FALSE(store.context().container().cutShortSinceLastWrite());

    ASSERT_GT(QFileInfo(AppPaths::mainDatabasePath()).size(), 8192);
    ASSERT_TRUE(QFile::resize(AppPaths::mainDatabasePath(), 8192));
    ClipDuplicateFilter probe(store.context());
    EXPECT_FALSE(probe.rulesOutFingerprint(h.textCapture(QStringLiteral("after the cut")).fingerprint.value, true));
    store.ingest().insertCapturedClip(h.textCapture(QStringLiteral("after the cut")));
    ASSERT_TRUE(store.lastErrorMessage());
    EXPECT_TRUE(store.lastErrorMessage()->contains(QStringLiteral("cut short"))) << store.lastErrorMessage()->toStdString();
}

} // namespace
} // namespace vorlen::test::storecore
