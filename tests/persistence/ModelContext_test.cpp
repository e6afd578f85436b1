/*
 * Exercises how a ModelContext keeps records, writes them to an SQLite file and reads them back.
 * The usual path is that Note objects go into a context through insert(), their setters report
 * edits, save() writes what is pending, and a second context on a new container then shows what
 * really reached the file. The fixture supplies one temporary database path per test, and its
 * open() makes a new container on that path at each call, so two contexts in a test share the file
 * but not their objects. Several tests also use plain sqlite3 connections to hold a lock, change
 * rows unannounced or inspect the file.
 */
#include "platform/persistence/ModelContainer.h"
#include "platform/persistence/ModelContext.h"
#include "platform/persistence/PersistentModel.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sqlite3.h>

using namespace vorlen;

namespace {

// A record type of this test alone: scalar fields and one lazy byte field.
class Note final : public PersistentModel {
public:
    // The type has one lazy byte field. It is addressed by index 0 in recordType(), make(),
    // body(), peekBody() and setBody(), so those places must keep the same index.
    Note()
        : PersistentModel(1)
    {
    }

    // Returns a reference to one function-local static, so callers get the same RecordType object
    // at each call, built on first use.
    static const RecordType& recordType()
    {
        using namespace sqlvalue;
        static const RecordType type = [] {
            RecordType t;
            t.tableName = QStringLiteral("Note");
            t.make = [] { return std::make_shared<Note>(); };
            // This is the order fetchNewest() is expected to follow: the highest rank counts as
            // the newest row.
            t.newestFirst = QStringLiteral("rank DESC");
            // The names here are also the SQL column names that tests use directly, as in
            // fetchWhere with "title" and the DELETE on rank. The body column has no getter or
            // setter lambda because its bytes are not loaded with the row but go through the
            // stored-bytes calls.
            t.columns = {
                makeColumn<Note>("title", ColumnType::text, [](const Note& r) { return SqlValue(r.m_title); },
                    [](Note& r, const SqlValue& v) { r.m_title = toText(v); }),
                makeColumn<Note>("rank", ColumnType::real, [](const Note& r) { return SqlValue(r.m_rank); },
                    [](Note& r, const SqlValue& v) { r.m_rank = toReal(v); }),
                makeLazyBytesColumn("body", 0),
            };
            return t;
        }();
        return type;
    }
    const RecordType& persistentType() const override { return recordType(); }

    // Fills the fields directly instead of through setTitle(), so building a note reports no
    // change of title. Leaving out the body stores "no bytes", which is distinct from an empty
    // QByteArray.
    static std::shared_ptr<Note> make(const QString& title, double rank, std::optional<QByteArray> body = std::nullopt)
    {
        auto note = std::make_shared<Note>();
        note->m_title = title;
        note->m_rank = rank;
        note->setStoredBytes(0, std::move(body));
        return note;
    }

    const QString& title() const { return m_title; }
    void setTitle(const QString& title)
    {
        // The value is assigned before noteChange() because an observer reads the title during
        // that call: the observer test expects "changed a2", the new title, not "changed a".
        m_title = title;
        noteChange();
    }
    double rank() const { return m_rank; }
    Expected<std::optional<QByteArray>> body() const { return storedBytes(0); }
    // Unlike body(), this leaves nothing behind on the object, so a later peek can see a newer
    // value of the row.
    Expected<std::optional<QByteArray>> peekBody() const { return peekStoredBytes(0); }
    // There is no noteChange() here, since setStoredBytes() makes the change known itself: the
    // observer test hears a second "changed b2" from setBody() alone.
    void setBody(std::optional<QByteArray> body) { setStoredBytes(0, std::move(body)); }

private:
    QString m_title;
    double m_rank = 0;
};

// The three parts are predicate, sort and limit: no filter, lowest rank first, no limit. Tests
// choose ranks so that this order fixes the position of each note in the result.
const FetchDescriptor<Note> byRank { nullptr, [](const Note& a, const Note& b) { return a.rank() < b.rank(); }, std::nullopt };

class ModelContextTest : public ::testing::Test {
protected:
    // The fixture creates the temporary directory but not the "db" folder in it, so opening a new
    // store here also depends on the container creating the parent folder.
    QString path() const { return m_dir.filePath(QStringLiteral("db/Notes.sqlite")); }

    // Gives a new container on the same file at each call. A failure to open is recorded as a test
    // failure and returned as a null pointer, which callers that pass the result straight to a
    // ModelContext do not check.
    std::shared_ptr<ModelContainer> open(bool readOnly = false)
    {
        ModelContainer::Configuration configuration;
        configuration.path = path();
        configuration.readOnly = readOnly;
        // Several connections on the file, as tools may have them.
        configuration.heldAlone = false;
        Expected<std::shared_ptr<ModelContainer>> container = ModelContainer::open(configuration, { &Note::recordType() });
        EXPECT_TRUE(container.has_value()) << (container ? "" : qPrintable(container.error().message));
        return container ? *container : nullptr;
    }

    QStringList titles(ModelContext& context, const FetchDescriptor<Note>& descriptor = byRank)
    {
        QStringList result;
        // The list gets a local of its own before the loop, because looping directly over value()
        // of a temporary could leave the loop reading a list that is already destroyed.
        const auto notes = context.fetch(descriptor).value();
        for (const auto& note : notes)
            result.append(note->title());
        return result;
    }

    QTemporaryDir m_dir;
};

} // namespace

// Pending work must show in fetches before it is saved, and a row must map to a single object.
// With a at rank 2 and b at rank 1, the first fetch gives "b", "a" although nothing is in the file
// yet.
TEST_F(ModelContextTest, FetchesSeeUnsavedInsertsAndRemovalsAndKeepOneObjectPerRow)
{
    ModelContext context(open());
    auto a = Note::make("a", 2);
    auto b = Note::make("b", 1);
    context.insert(a);
    context.insert(b);
    EXPECT_TRUE(context.hasChanges());
    EXPECT_EQ(titles(context), (QStringList { "b", "a" }));
    ASSERT_TRUE(context.save());
    EXPECT_FALSE(context.hasChanges());
    // The identifier is checked after the save, when the record has its row; here 0 stands for
    // having none.
    EXPECT_NE(a->persistentIdentifier(), 0);

    context.remove(*a);
    EXPECT_TRUE(a->isDeleted());
    EXPECT_EQ(titles(context), QStringList { "b" });
    // A note inserted and removed between two saves must cancel out: it shows up neither in the
    // fetch before the save nor in the two fetches after it.
    auto c = Note::make("c", 0);
    context.insert(c);
    context.remove(*c);
    EXPECT_EQ(titles(context), QStringList { "b" });
    ASSERT_TRUE(context.save());
    EXPECT_TRUE(a->isDeleted());

    // Both results are held at once and compared by address. They must also be the very object the
    // test inserted as b, not a copy built from the row.
    const auto first = context.fetch<Note>().value();
    const auto second = context.fetch<Note>().value();
    ASSERT_EQ(first.size(), 1);
    EXPECT_EQ(first.first().get(), second.first().get());
    EXPECT_EQ(first.first().get(), b.get());

    // Predicate, sort and limit.
    context.insert(Note::make("d", 5));
    context.insert(Note::make("e", 4));
    // Of b (1), d (5) and e (4), the predicate drops b, the sort puts d before e, and the limit of
    // 1 leaves d. The count afterwards is 3 because it has no predicate and includes the unsaved d
    // and e.
    const FetchDescriptor<Note> top { [](const Note& n) { return n.rank() > 1; },
        [](const Note& x, const Note& y) { return x.rank() > y.rank(); }, 1 };
    EXPECT_EQ(titles(context, top), QStringList { "d" });
    EXPECT_EQ(context.fetchCount<Note>(), 3);
}

// The observer hears of every change as it happens, whether the record was
// saved yet or not, a removal while the record still reads, and of a read of
// the stored rows as "anything".
TEST_F(ModelContextTest, TheObserverHearsEveryInsertChangeAndRemoval)
{
    ModelContext context(open());
    QStringList heard;
    // The record is null when the change concerns the stored rows as a whole, which is written as
    // "*". The suffix for a deleted record would make the final comparison fail, so the test also
    // proves that a removal is announced before the record is marked deleted.
    context.setChangeObserver([&](const std::shared_ptr<PersistentModel>& record, ModelContext::Change change) {
        const QString what = change == ModelContext::Change::inserted ? "inserted"
            : change == ModelContext::Change::changed                 ? "changed"
                                                                      : "removed";
        heard.append(what + " " + (record ? static_cast<const Note&>(*record).title() : QStringLiteral("*"))
            + (record && record->isDeleted() ? " (no longer readable)" : ""));
    });
    auto a = Note::make("a", 1);
    auto b = Note::make("b", 2);
    context.insert(a);
    a->setTitle("a2");
    context.insert(b);
    ASSERT_TRUE(context.save());
    b->setTitle("b2");
    b->setBody(QByteArray("body"));
    // Record a is already saved here. Removing it and inserting the same object again before the
    // next save must be heard as two separate events, with the title it has now.
    context.remove(*a);
    context.insert(a);
    auto c = Note::make("c", 3);
    context.insert(c);
    context.remove(*c);
    context.rereadStoredRows();
    EXPECT_EQ(heard,
        (QStringList { "inserted a", "changed a2", "inserted b", "changed b2", "changed b2", "removed a2", "inserted a2", "inserted c",
            "removed c", "changed *" }));

    // An empty observer switches the reports off, so the count stays at the 10 entries compared
    // above. It also drops the lambda's reference to the list, which is destroyed before the
    // context.
    context.setChangeObserver({});
    b->setTitle("unheard");
    EXPECT_EQ(heard.size(), 10);
}

TEST_F(ModelContextTest, SavedChangesSurviveReopenBitExactAndBytesLoadLazily)
{
    // This sum is not exactly the double written as 0.3, so a rank that passed through shortened
    // decimal text would come back different. The comparison below is therefore made on the 64 raw
    // bits.
    const double rank = 0.1 + 0.2;
    // The length is given because the data starts with a zero byte, at which a plain C string
    // would end: three control bytes and the five of " body" make 8.
    const QByteArray body("\x00\x01\x02 body", 8);
    {
        // The inner scope ends the first context and its container, so what is read below comes
        // from the file and not from objects still in memory.
        ModelContext context(open());
        auto note = Note::make("first", rank, body);
        context.insert(note);
        context.insert(Note::make("empty body", 7, QByteArray("")));
        context.insert(Note::make("no body", 8));
        ASSERT_TRUE(context.save());
        // The note already has a row by now, so this second save has to update that row instead of
        // adding one; the size of 3 below would show a duplicate.
        note->setTitle("renamed");
        EXPECT_TRUE(context.hasChanges());
        ASSERT_TRUE(context.save());
    }
    ModelContext context(open());
    const auto notes = context.fetch(byRank).value();
    ASSERT_EQ(notes.size(), 3);
    EXPECT_EQ(notes[0]->title(), "renamed");
    EXPECT_EQ(std::bit_cast<quint64>(notes[0]->rank()), std::bit_cast<quint64>(rank));
    EXPECT_EQ(notes[0]->body().value(), body);
    // Empty bytes and no bytes must stay apart in the file: rank 7 gives back an empty array, rank
    // 8 an empty optional.
    EXPECT_EQ(notes[1]->body().value(), QByteArray(""));
    EXPECT_FALSE(notes[2]->body().value().has_value());

    // A changed byte field is written; an unchanged one is left alone.
    notes[1]->setBody(QByteArray("new"));
    ASSERT_TRUE(context.save());
    ModelContext again(open());
    EXPECT_EQ(again.fetch(byRank).value()[1]->body().value(), QByteArray("new"));
}

// A peek reads the row every time and keeps nothing; a read keeps what it
// read; a value set on the object is what both give.
TEST_F(ModelContextTest, APeekAtBytesKeepsNothingOnTheObject)
{
    // Writer and reader have separate containers, so each has its own object for the one row.
    // Changes saved through the writer are not pushed to the reader's note, which makes it visible
    // when that note goes back to the row.
    ModelContext writer(open());
    auto owner = Note::make("note", 1, QByteArray("first"));
    writer.insert(owner);
    ASSERT_TRUE(writer.save());
    ModelContext reader(open());
    auto note = reader.fetch<Note>().value().first();
    const auto rewrite = [&](const char* body) {
        owner->setBody(QByteArray(body));
        ASSERT_TRUE(writer.save());
    };

    EXPECT_EQ(note->peekBody().value(), QByteArray("first"));
    rewrite("second");
    EXPECT_EQ(note->peekBody().value(), QByteArray("second"));
    EXPECT_EQ(note->body().value(), QByteArray("second"));
    rewrite("third");
    EXPECT_EQ(note->body().value(), QByteArray("second"));
    // The row holds "third" by now, but body() has kept "second" on the object, and a peek prefers
    // a value already held to a new read.
    EXPECT_EQ(note->peekBody().value(), QByteArray("second"));

    // This note has no row to read from, so the peek has to be answered from the value set on the
    // object.
    auto unsaved = Note::make("unsaved", 2, QByteArray("set"));
    reader.insert(unsaved);
    EXPECT_EQ(unsaved->peekBody().value(), QByteArray("set"));
}

// Rows are read without their bytes; what is saved of a record whose bytes
// were never read (or only peeked at) must leave them as they were.
TEST_F(ModelContextTest, AnEditOfARowWhoseBytesWereNeverReadKeepsThem)
{
    {
        ModelContext context(open());
        // Never given bytes at all (rank 0, so first): stored as none.
        context.insert(std::make_shared<Note>());
        context.insert(Note::make("untouched", 1, QByteArray("kept one")));
        context.insert(Note::make("peeked", 2, QByteArray("kept two")));
        ASSERT_TRUE(context.save());
    }
    {
        // A new context is needed so that the notes are built from rows, with their bytes still
        // unread. In the context that inserted them the bytes would already be on the objects.
        ModelContext context(open());
        const auto notes = context.fetch(byRank).value();
        ASSERT_EQ(notes.size(), 3);
        // The title edits make all three rows pending while their bytes are unread. If a save took
        // unread bytes for "none", it would wipe the two stored bodies.
        notes[0]->setTitle("renamed bare");
        notes[1]->setTitle("renamed");
        EXPECT_EQ(notes[2]->peekBody().value(), QByteArray("kept two"));
        notes[2]->setTitle("renamed after a peek");
        ASSERT_TRUE(context.save());
    }
    ModelContext context(open());
    EXPECT_EQ(titles(context), QStringList({ "renamed bare", "renamed", "renamed after a peek" }));
    const auto notes = context.fetch(byRank).value();
    EXPECT_FALSE(notes[0]->body().value().has_value());
    EXPECT_EQ(notes[1]->body().value(), QByteArray("kept one"));
    EXPECT_EQ(notes[2]->body().value(), QByteArray("kept two"));
}

// The rank is the index in the list, so sorting by rank gives the titles back in the order written
// and a value that landed in the wrong row shows up as a mismatch.
TEST_F(ModelContextTest, RepeatedTextReadsBackAsWrittenRowByRow)
{
    // Runs of one value, values coming back after several others, empty
    // text and values that share a beginning: what a row read that shares
    // repeated text between rows must still give back exactly.
    const QStringList written { "history", "history", "kind", "personal", "work", "work-2", "history", "", "",
        "personal", "kind", "Zürich", "work", "history", "w", "work-22", "personal" };
    {
        ModelContext context(open());
        for (qsizetype i = 0; i < written.size(); ++i)
            context.insert(Note::make(written[i], double(i)));
        ASSERT_TRUE(context.save());
    }
    ModelContext context(open());
    EXPECT_EQ(titles(context), written);
}

// The reader gets its note while the row exists, and another context then deletes the row. The
// lazy read must report an error instead of an empty optional, which would mean a row without
// bytes. The note is not marked deleted, because its own context did not remove it.
TEST_F(ModelContextTest, ByteReadOfARowRemovedElsewhereFailsSoftly)
{
    ModelContext context(open());
    context.insert(Note::make("gone", 1, QByteArray("x")));
    ASSERT_TRUE(context.save());
    ModelContext reader(open());
    auto note = reader.fetch<Note>().value().first();

    auto owner = context.fetch<Note>().value().first();
    context.remove(*owner);
    ASSERT_TRUE(context.save());

    const Expected<std::optional<QByteArray>> body = note->body();
    EXPECT_FALSE(body.has_value());
    EXPECT_FALSE(note->isDeleted());
}

// A read-only container makes the save fail with both an insert and an edit pending. Both must
// stay pending and visible in this context, while a separate context on the file still finds the
// single old title.
TEST_F(ModelContextTest, FailedSaveKeepsPendingChangesAndReportsTheError)
{
    {
        ModelContext context(open());
        context.insert(Note::make("stored", 1));
        ASSERT_TRUE(context.save());
    }
    auto readOnly = open(true);
    ASSERT_TRUE(readOnly);
    ModelContext context(readOnly);
    auto stored = context.fetch<Note>().value().first();
    context.insert(Note::make("new", 2));
    stored->setTitle("changed");

    const Expected<void> saved = context.save();
    ASSERT_FALSE(saved.has_value());
    EXPECT_FALSE(saved.error().message.isEmpty());
    EXPECT_TRUE(context.hasChanges());
    EXPECT_EQ(titles(context), (QStringList { "changed", "new" }));

    // Nothing of the failed transaction reached the file.
    ModelContext fresh(open());
    EXPECT_EQ(titles(fresh), QStringList { "stored" });
}

TEST_F(ModelContextTest, SaveAfterAFailureWritesEverythingOnce)
{
    auto container = open();
    ModelContext context(container);
    context.insert(Note::make("a", 1));
    ASSERT_TRUE(context.save());

    // Another connection holds the write lock: the save fails, then succeeds.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path()).constData(), &other), SQLITE_OK);
    // BEGIN IMMEDIATE takes the write lock at once without changing anything. In WAL mode readers
    // can go on, so the fetch below works while the save cannot.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    // One millisecond of waiting lets the blocked save give up almost at once instead of stalling
    // the test.
    sqlite3_busy_timeout(container->handle(), 1);
    context.insert(Note::make("b", 2));
    context.fetch<Note>().value().first()->setTitle("a2");
    EXPECT_FALSE(context.save().has_value());
    EXPECT_TRUE(context.hasChanges());
    ASSERT_EQ(sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);

    // The retry has to write the edit of a and the insert of b together. Exactly two titles in a
    // fresh context show that the failed attempt neither lost an edit nor led to a second row for
    // b.
    ASSERT_TRUE(context.save());
    ModelContext fresh(open());
    EXPECT_EQ(titles(fresh), (QStringList { "a2", "b" }));
}

// An ordered save leaves out only the wait for the disk, and only while it
// removes nothing (files go once a removal is saved); a failed one as well as
// a successful one leaves the connection waiting for the disk again.
TEST_F(ModelContextTest, AnOrderedSaveSkipsTheDiskWaitOnlyWithoutRemovals)
{
    auto container = open();
    ModelContext context(container);
    sqlite3* db = container->handle();
    // The levels the connection is set to, as each setting is compiled.
    QStringList levelsSet;
    sqlite3_set_authorizer(db, [](void* into, int action, const char* pragma, const char* value, const char*, const char*) {
        if (action == SQLITE_PRAGMA && value && QByteArrayView(pragma) == "synchronous")
            static_cast<QStringList*>(into)->append(QString::fromUtf8(value));
        return SQLITE_OK;
    }, &levelsSet);
    // Reads the level now in force on this same connection, as the setting belongs to a connection
    // and not to the file. The result is -1 if no row comes back, which matches no level.
    const auto level = [db] {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db, "PRAGMA synchronous", -1, &statement, nullptr);
        const int value = sqlite3_step(statement) == SQLITE_ROW ? sqlite3_column_int(statement, 0) : -1;
        sqlite3_finalize(statement);
        return value;
    };
    // The list holds the value as text, so this must match the spelling used in the statement,
    // while the query above returns a number, with 2 for FULL.
    const QString unsynced = QStringLiteral("NORMAL");
    constexpr int full = 2;

    context.insert(Note::make("kept", 1));
    context.insert(Note::make("removed", 2));
    ASSERT_TRUE(context.save(ModelContext::Sync::ordered));
    EXPECT_TRUE(levelsSet.contains(unsynced));
    EXPECT_EQ(level(), full);

    // The list is cleared so that the NORMAL from the first save is not counted against this one.
    // The save holds both an insert and a removal, and the removal alone must be enough to keep
    // the full wait.
    levelsSet.clear();
    context.remove(*context.fetch(byRank).value().last());
    context.insert(Note::make("added with a removal", 3));
    ASSERT_TRUE(context.save(ModelContext::Sync::ordered));
    EXPECT_FALSE(levelsSet.contains(unsynced));
    EXPECT_EQ(level(), full);

    // Another connection holds the write lock: the ordered save fails.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path()).constData(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_busy_timeout(db, 1);
    // With just an insert pending, this save takes the path that lowers the level, so the check
    // after the failure proves that the level is restored on the error path too.
    context.insert(Note::make("after the lock", 4));
    EXPECT_FALSE(context.save(ModelContext::Sync::ordered).has_value());
    EXPECT_EQ(level(), full);
    ASSERT_EQ(sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
    ASSERT_TRUE(context.save(ModelContext::Sync::ordered));
    // The callback is taken off before the list it writes to goes out of scope, since the
    // connection lives longer than the list.
    sqlite3_set_authorizer(db, nullptr, nullptr);

    ModelContext fresh(open());
    EXPECT_EQ(titles(fresh), (QStringList { "kept", "added with a removal", "after the lock" }));
}

TEST_F(ModelContextTest, UnreadableAndForeignFilesAreReportedAndLeftUntouched)
{
    struct Case {
        const char* name;
        std::function<void(const QString&)> prepare;
        QString expectedCode;
    };
    // An ASSERT in a lambda leaves just that lambda, not the test. The file is flushed and closed
    // when the QFile goes out of scope, before the container opens it.
    const auto writeRaw = [](const QString& file, const QByteArray& bytes) {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
    };
    const auto makeSqlite = [](const QString& file, const char* sql) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(file).constData(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    };
    // The truncated case is 18 bytes: the 16-byte SQLite signature with its zero byte, then 0x10
    // and the literal's own terminator, far short of the 100-byte header. The last two cases are
    // valid databases, one with another schema version and one without the metadata table, and
    // both count as an incompatible version.
    const Case cases[] = {
        { "garbage", [&](const QString& f) { writeRaw(f, QByteArray(4096, 'x')); }, ModelContainer::unreadableCode() },
        { "truncated header", [&](const QString& f) { writeRaw(f, QByteArray("SQLite format 3\0\x10", 18)); }, ModelContainer::unreadableCode() },
        { "newer version", [&](const QString& f) {
             makeSqlite(f, "CREATE TABLE vorlen_metadata (key TEXT, value TEXT); INSERT INTO vorlen_metadata VALUES ('schemaVersion', '2.0.0');");
         },
            ModelContainer::incompatibleVersionCode() },
        { "foreign database", [&](const QString& f) { makeSqlite(f, "CREATE TABLE other (x INTEGER); INSERT INTO other VALUES (1);"); },
            ModelContainer::incompatibleVersionCode() },
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        const QString file = dir.filePath("store.sqlite");
        c.prepare(file);
        QFile before(file);
        ASSERT_TRUE(before.open(QIODevice::ReadOnly));
        // The whole content is kept for a byte-by-byte comparison after the failed open. Together
        // with the check for a "-wal" file, it shows that a store is rejected before its journal
        // mode or tables are changed.
        const QByteArray original = before.readAll();
        before.close();

        ModelContainer::Configuration configuration;
        configuration.path = file;
        const auto container = ModelContainer::open(configuration, { &Note::recordType() });
        ASSERT_FALSE(container.has_value()) << c.name;
        EXPECT_EQ(container.error().code, c.expectedCode) << c.name;
        EXPECT_FALSE(container.error().message.isEmpty());

        QFile after(file);
        ASSERT_TRUE(after.open(QIODevice::ReadOnly));
        EXPECT_EQ(after.readAll(), original) << c.name;
        EXPECT_FALSE(QFile::exists(file + "-wal")) << c.name;
    }
}

TEST_F(ModelContextTest, NewFileRecordsVersionInWalMode)
{
    // The returned container is dropped at the end of this statement, so the plain connection
    // below reads what opening alone left in the file.
    open();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path()).constData(), &db), SQLITE_OK);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, "SELECT value FROM vorlen_metadata WHERE key = 'schemaVersion'", -1, &statement, nullptr);
    ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
    EXPECT_EQ(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0))), ModelContainer::schemaVersion());
    // The statement is finalized before its pointer is reused; one left open would also make
    // sqlite3_close refuse to close the connection.
    sqlite3_finalize(statement);
    // WAL mode is recorded in the database file itself, so a new connection that never asked for
    // it still reports "wal".
    sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &statement, nullptr);
    ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)), "wal");
    sqlite3_finalize(statement);
    sqlite3_close(db);

    // Opening it again is fine, and records no second version row.
    ASSERT_TRUE(open());
}

TEST_F(ModelContextTest, LookupsByColumnGiveWhatAFilteredFullFetchGives)
{
    {
        ModelContext writer(open());
        for (const auto& [title, rank] : QList<std::pair<QString, double>> { { "k", 1 }, { "x", 2 }, { "k", 3 }, { "y", 4 } })
            writer.insert(Note::make(title, rank));
        ASSERT_TRUE(writer.save());
    }
    ModelContext context(open());
    auto ranks = [](const QList<std::shared_ptr<Note>>& notes) {
        QList<double> result;
        for (const auto& note : notes)
            result.append(note->rank());
        return result;
    };
    // The column and value select stored rows, and the predicate states the same condition for
    // records in memory, whose unsaved titles may differ from the table. The two must agree, or
    // the result would depend on what has been saved.
    auto lookup = [&](const QString& title) {
        return context.fetchWhere<Note>(QStringLiteral("title"), title, [&](const Note& n) { return n.title() == title; }).value();
    };
    auto filtered = [&](const QString& title) {
        return context.fetch(FetchDescriptor<Note> { [&](const Note& n) { return n.title() == title; }, nullptr, std::nullopt }).value();
    };

    // Before any full fetch: straight from the table.
    const auto stored = lookup("k");
    // No sort is given, so the expected ranks follow the order in which the rows were inserted.
    EXPECT_EQ(ranks(stored), (QList<double> { 1, 3 }));

    // Unsaved edits: a row changed to match, a matching row removed, a new one inserted.
    auto all = context.fetch<Note>().value();
    EXPECT_EQ(all.first().get(), stored.first().get()) << "one object per row";
    // After these edits the table still has "k" at ranks 1 and 3, but rank 1 is removed and rank 3
    // now reads "z", while rank 2 was changed to "k" and rank 5 is new. A lookup of "k" must
    // therefore give 2 and 5, before the save as well as after it.
    all[1]->setTitle("k");
    context.remove(*all[0]);
    context.insert(Note::make("k", 5));
    all[2]->setTitle("z");
    EXPECT_EQ(ranks(lookup("k")), (QList<double> { 2, 5 }));
    EXPECT_EQ(ranks(lookup("k")), ranks(filtered("k")));
    EXPECT_EQ(ranks(lookup("z")), ranks(filtered("z")));
    ASSERT_TRUE(context.save());
    EXPECT_EQ(ranks(lookup("k")), (QList<double> { 2, 5 }));

    // Full fetches are answered from the records in hand until told the file may have changed.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(qPrintable(path()), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "DELETE FROM Note WHERE rank = 4", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    // Rank 4 is already gone from the file, yet it still appears because the context has not been
    // told. After rereadStoredRows() it disappears, and the repeated fetch shows that the result
    // then stays the same.
    EXPECT_EQ(ranks(context.fetch<Note>().value()), (QList<double> { 2, 3, 4, 5 }));
    context.rereadStoredRows();
    EXPECT_EQ(ranks(context.fetch<Note>().value()), (QList<double> { 2, 3, 5 }));
    EXPECT_EQ(ranks(context.fetch<Note>().value()), (QList<double> { 2, 3, 5 }));
}

// A launch over a large table: the newest rows first, then the rest a part
// at a time with the program's own work between the parts (an edit of a row
// already shown, a save of a new one, a removal). The full fetch after the
// last part gives what one whole read gives, with the same objects.
TEST_F(ModelContextTest, ATableReadNewestFirstThenInPartsGivesWhatOneWholeReadGives)
{
    {
        ModelContext writer(open());
        // As 7 and 40 share no factor, the ranks are the numbers 0 to 39, once each, in an order
        // unlike that of insertion. For example, n17 gets 119 % 40 = 39 and so is the newest.
        for (int number = 0; number < 40; ++number)
            writer.insert(Note::make(QStringLiteral("n%1").arg(number), (number * 7) % 40));
        ASSERT_TRUE(writer.save());
    }
    ModelContext context(open());
    const auto newest = context.fetchNewest<Note>(5).value();
    QStringList newestTitles;
    for (const auto& note : newest)
        newestTitles.append(note->title());
    // Ranks 39 down to 35.
    EXPECT_EQ(newestTitles, (QStringList { "n17", "n34", "n11", "n28", "n5" }));

    newest[0]->setTitle(QStringLiteral("edited while the rest were read"));
    // Reading starts after 0, each call returns the value to pass to the next one, and an empty
    // optional ends the loop.
    std::optional<qint64> after = 0;
    int parts = 0;
    while (after) {
        after = context.holdStoredRows(Note::recordType(), *after, 7).value();
        // The changes fall between two parts, with some rows held and others still unread. The
        // save also writes the title edited before the loop.
        if (++parts == 2) {
            context.insert(Note::make(QStringLiteral("copied meanwhile"), 100));
            context.remove(*newest[1]);
            ASSERT_TRUE(context.save());
        }
    }
    // With at most 7 rows a part, 40 rows need at least 6 parts. The check is a lower bound, so an
    // extra empty part at the end is allowed.
    EXPECT_GE(parts, 6);

    const auto all = context.fetch(byRank).value();
    // One row was removed and one added, so the count is still 40. In ascending order rank 100 is
    // at index 39 and rank 39 at 38; rank 38 was removed, so index 37 holds rank 37, which is
    // newest[2].
    ASSERT_EQ(all.size(), 40);
    EXPECT_EQ(all.last()->title(), QStringLiteral("copied meanwhile"));
    EXPECT_EQ(all[38].get(), newest[0].get());
    EXPECT_EQ(all[38]->title(), QStringLiteral("edited while the rest were read"));
    EXPECT_EQ(all[37].get(), newest[2].get());
    // Comparing addresses is reliable here because the newest list keeps the removed object alive,
    // so no other note can have its address.
    EXPECT_EQ(std::count_if(all.cbegin(), all.cend(), [&](const auto& note) { return note.get() == newest[1].get(); }), 0);

    // Saved and read again from the file, the same.
    ASSERT_TRUE(context.save());
    ModelContext again(open());
    EXPECT_EQ(titles(again), titles(context));
}
