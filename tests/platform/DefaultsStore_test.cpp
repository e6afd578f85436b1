/*
 * Checks the typed settings store twice over: in memory, for the rules by which a value of one
 * type reads as another, and on disk, for what happens to the JSON file. Two helpers write and
 * then verify the same set of awkward values, so both stores are held to the same expectations.
 * The disk tests work inside a temporary home and look at the file through a second store or as
 * raw bytes, since the first store's own answers could come from memory. Foreign entries, a
 * truncated file and a failed write must not cost the user any settings.
 */
#include "platform/MemoryDefaultsStore.h"
#include "platform/linux/JsonDefaultsStore.h"

#include "support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>
#include <limits>
#include <memory>

using namespace vorlen;

namespace {

// Fills a store with values chosen to break a careless encoding. The keys and values must match
// those in expectEveryType.
void writeEveryType(DefaultsStore& store)
{
    store.setBool(QStringLiteral("bool"), true);
    // The ends of the 64-bit range show whether integers pass through a double on the way. A
    // double has 53 bits of precision, so 9223372036854775807 would come back as
    // 9223372036854775808.
    store.setInteger(QStringLiteral("integer"), std::numeric_limits<qint64>::max());
    store.setInteger(QStringLiteral("negative"), std::numeric_limits<qint64>::min());
    // The sum is 0.30000000000000004 and needs 17 significant digits in text; written with 15 it
    // would come back as 0.3.
    store.setDouble(QStringLiteral("double"), 0.1 + 0.2);
    store.setString(QStringLiteral("string"), QString::fromUtf8("naïve \"quoted\"\n"));
    // Deliberately out of alphabetical order and with an empty last element: neither sorting nor
    // dropping empty strings is allowed.
    store.setStringList(QStringLiteral("strings"), { QStringLiteral("b"), QStringLiteral("a"), QString() });
    // The length is given because the data starts with a zero byte, at which a plain C string
    // would end. The 0xff after it is not valid UTF-8, so the bytes can't be stored as text
    // unchanged.
    store.setData(QStringLiteral("data"), QByteArray("\x00\xff\x10 bytes", 9));
    store.setDate(QStringLiteral("date"), Date { 756000000.123456789 });
}

// Doubles and dates are compared exactly, without a tolerance, since a stored value has to come
// back bit for bit.
void expectEveryType(const DefaultsStore& store)
{
    EXPECT_EQ(store.boolean(QStringLiteral("bool")), true);
    EXPECT_EQ(store.integer(QStringLiteral("integer")), std::numeric_limits<qint64>::max());
    EXPECT_EQ(store.integer(QStringLiteral("negative")), std::numeric_limits<qint64>::min());
    EXPECT_EQ(store.number(QStringLiteral("double")), 0.1 + 0.2);
    EXPECT_EQ(store.string(QStringLiteral("string")), QString::fromUtf8("naïve \"quoted\"\n"));
    EXPECT_EQ(store.stringList(QStringLiteral("strings")), QStringList({ QStringLiteral("b"), QStringLiteral("a"), QString() }));
    EXPECT_EQ(store.data(QStringLiteral("data")), QByteArray("\x00\xff\x10 bytes", 9));
    EXPECT_EQ(store.date(QStringLiteral("date")), Date { 756000000.123456789 });
}

} // namespace

TEST(DefaultsStore, ValuesReadOnlyAsTheirOwnType)
{
    MemoryDefaultsStore store;
    writeEveryType(store);
    expectEveryType(store);

    // A value of another type reads as if it were absent, not converted: even an integer is no
    // boolean, and a date is no number although it is built from one.
    EXPECT_FALSE(store.boolean(QStringLiteral("string")).has_value());
    EXPECT_FALSE(store.boolean(QStringLiteral("integer")).has_value());
    EXPECT_FALSE(store.integer(QStringLiteral("bool")).has_value());
    EXPECT_FALSE(store.string(QStringLiteral("strings")).has_value());
    EXPECT_FALSE(store.stringList(QStringLiteral("string")).has_value());
    EXPECT_FALSE(store.data(QStringLiteral("string")).has_value());
    EXPECT_FALSE(store.date(QStringLiteral("double")).has_value());
    EXPECT_FALSE(store.number(QStringLiteral("date")).has_value());
    EXPECT_FALSE(store.boolean(QStringLiteral("missing")).has_value());
    // The Reading forms give a plain value where the others give an empty optional: false for a
    // value of the wrong type, 0 for a missing one.
    EXPECT_FALSE(store.boolReading(QStringLiteral("string")));
    EXPECT_EQ(store.integerReading(QStringLiteral("missing")), 0);

    // Numbers read as either kind: integers widen, doubles truncate when they fit.
    store.setDouble(QStringLiteral("d"), -5.9);
    // Truncation goes toward zero, so -5.9 gives -5 and not -6.
    EXPECT_EQ(store.integer(QStringLiteral("d")), -5);
    // A qint64 ends near 9.2e18. Converting a larger double, or NaN, is undefined behaviour in
    // C++, so the range has to be checked before the cast and the answer is no value.
    store.setDouble(QStringLiteral("d"), 1e300);
    EXPECT_FALSE(store.integer(QStringLiteral("d")).has_value());
    store.setDouble(QStringLiteral("d"), std::numeric_limits<double>::quiet_NaN());
    EXPECT_FALSE(store.integer(QStringLiteral("d")).has_value());
    store.setInteger(QStringLiteral("i"), 5);
    EXPECT_EQ(store.number(QStringLiteral("i")), 5.0);

    EXPECT_TRUE(store.contains(QStringLiteral("bool")));
    store.remove(QStringLiteral("bool"));
    EXPECT_FALSE(store.contains(QStringLiteral("bool")));
}

TEST(JsonDefaultsStore, EveryAssignmentReachesTheFileAndSurvivesAReload)
{
    // Must exist before the default path is asked for, so that the path lies in the temporary
    // home. The check below confirms that the user's real settings stay out of the test.
    test::TempHome home;
    const QString path = JsonDefaultsStore::defaultFilePath();
    EXPECT_TRUE(path.startsWith(home.path()));
    {
        JsonDefaultsStore store;
        EXPECT_FALSE(QFileInfo::exists(path)); // reading alone writes nothing
        writeEveryType(store);
        // Set and then removed, so the key has to leave the file again and not just the first
        // store's memory.
        store.setBool(QStringLiteral("gone"), true);
        store.remove(QStringLiteral("gone"));
        // Readable by a second instance before the first one is gone or flushed.
        JsonDefaultsStore reader(path);
        expectEveryType(reader);
        EXPECT_FALSE(reader.contains(QStringLiteral("gone")));
    }
    JsonDefaultsStore reopened(path);
    expectEveryType(reopened);
    // No temporary files left beside the settings file.
    EXPECT_EQ(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files), QStringList { QStringLiteral("defaults.json") });
}

// An entry is an object whose single member names the type, as in {"boolean": true}. An unknown
// type, a type with a value that doesn't fit it and a bare number are all put in the file; writing
// some other key must leave the foreign entries in place.
TEST(JsonDefaultsStore, KeepsWhatItCannotRead)
{
    test::TempHome home;
    const QString path = home.filePath(QStringLiteral("settings/defaults.json"));
    // QFile creates a file but not the folders above it.
    QDir().mkpath(QFileInfo(path).absolutePath());
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(R"({"known": {"boolean": true},
                       "future": {"colour": "#fff"},
                       "wrong": {"integer": "12"},
                       "bare": 5})");
    }
    JsonDefaultsStore store(path);
    EXPECT_EQ(store.boolean(QStringLiteral("known")), true);
    EXPECT_FALSE(store.contains(QStringLiteral("future")));
    EXPECT_FALSE(store.integer(QStringLiteral("wrong")).has_value());
    store.setInteger(QStringLiteral("new"), 7);

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Parsed without the store, whose accessors don't report an entry of an unknown type.
    const QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
    EXPECT_EQ(root.value(QStringLiteral("future")).toObject().value(QStringLiteral("colour")).toString(), QStringLiteral("#fff"));
    EXPECT_EQ(root.value(QStringLiteral("bare")).toInt(), 5);
    EXPECT_EQ(root.value(QStringLiteral("new")).toObject().value(QStringLiteral("integer")).toInt(), 7);
}

TEST(JsonDefaultsStore, MovesAnUnreadableFileAsideInsteadOfOverwritingIt)
{
    test::TempHome home;
    const QString path = home.filePath(QStringLiteral("defaults.json"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Breaks off in the middle of a literal, so the file as a whole doesn't parse and no
        // single entry can be picked out of it.
        file.write("{\"truncated\": {\"boolean\": tr");
    }
    JsonDefaultsStore store(path);
    EXPECT_FALSE(store.contains(QStringLiteral("truncated")));
    store.setBool(QStringLiteral("fresh"), true);
    // The name ends in a varying part, so it is found by pattern. Exactly one copy is expected,
    // holding the original bytes, while the settings file itself starts afresh.
    const QStringList aside = QDir(home.path()).entryList({ QStringLiteral("defaults.json.corrupt-*") }, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    QFile kept(home.filePath(aside.first()));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("{\"truncated\": {\"boolean\": tr"));
    EXPECT_EQ(JsonDefaultsStore(path).boolean(QStringLiteral("fresh")), true);
}

TEST(JsonDefaultsStore, AFailedWriteIsReportedByFlushAndRetried)
{
    test::TempHome home;
    // A file where the settings folder should be: no write can succeed.
    const QString blocker = home.filePath(QStringLiteral("blocked"));
    {
        QFile file(blocker);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // The path leads through a regular file, so neither the folder nor the file in it can be
    // created.
    const QString path = blocker + QStringLiteral("/defaults.json");
    JsonDefaultsStore store(path);
    store.setBool(QStringLiteral("kept"), true);
    // The failed write doesn't undo the assignment: the running program keeps the value, and flush
    // reports that it is not on disk yet.
    EXPECT_EQ(store.boolean(QStringLiteral("kept")), true);
    EXPECT_FALSE(store.flush());

    ASSERT_TRUE(QFile::remove(blocker));
    // Nothing is assigned again in between, so flush itself must write what is still outstanding.
    // It also has to create the folder, as the test only removed the file in its place.
    EXPECT_TRUE(store.flush());
    EXPECT_EQ(JsonDefaultsStore(path).boolean(QStringLiteral("kept")), true);
}

TEST(JsonDefaultsStore, AFileBrokenWhileTheProgramRunsIsMovedAsideAndEveryHeldValueWritten)
{
    test::TempHome home;
    const QString path = home.filePath(QStringLiteral("defaults.json"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Values without a type, as a person would write them. They read as a string and an
        // integer all the same, as the checks at the end show.
        file.write(R"({"kept": "by hand", "count": 3})");
    }
    JsonDefaultsStore store(path);
    {
        // A person's edit, half done when the program writes.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(R"({"kept": "by ha)");
    }
    // The store has loaded both values before the file broke. Writing just the changed key into a
    // new file would lose them, so the file has to be rebuilt from all that is held in memory.
    store.setBool(QStringLiteral("changed"), true);
    EXPECT_EQ(QDir(home.path()).entryList({ QStringLiteral("defaults.json.corrupt-*") }, QDir::Files).size(), 1);
    JsonDefaultsStore reread(path);
    EXPECT_EQ(reread.string(QStringLiteral("kept")), QStringLiteral("by hand"));
    EXPECT_EQ(reread.integer(QStringLiteral("count")), 3);
    EXPECT_EQ(reread.boolean(QStringLiteral("changed")), true);
}
