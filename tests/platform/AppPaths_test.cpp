/*
 * Checks where the program's data lives and how prepareApplicationSupport() brings an older
 * database and vault into that folder. Each test creates a TempHome before it asks for a path,
 * lays out the old files, runs the preparation and then looks at files, modes, log and table rows.
 * writeOldDatabase() builds a database whose content is still in the write-ahead log, so
 * clipRows() finds the row only if the log has stayed with its database.
 */
#include "platform/AppPaths.h"
#include "support/LogCapture.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <sys/stat.h>

using namespace vorlen;
using namespace vorlen::test;

namespace {

// The bits as the file system holds them (QFile adds the "user" duplicates).
mode_t modeOf(const QString& path)
{
    // Zeroed, so that a failed stat() gives mode 0, which matches neither 0600 nor 0700.
    struct stat info = {};
    ::stat(QFile::encodeName(path).constData(), &info);
    // Drops the file type and keeps the permission bits: a regular file's 0100600 becomes 0600.
    return info.st_mode & 07777;
}

int exec(sqlite3* db, const char* sql)
{
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

// A database as an earlier version left it in the shared data folder: its last
// commit still in the write-ahead log, as after a crash or while running.
void writeOldDatabase(const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    // SQLite works under another name and the files are copied while it is open. Closing the last
    // connection would write the log into the database and delete it, so the copies are what keeps
    // the unfinished state.
    const QString live = path + QStringLiteral(".live");
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(live).constData(), &db), SQLITE_OK);
    ASSERT_EQ(exec(db, "PRAGMA journal_mode = WAL"), SQLITE_OK);
    // Turns automatic checkpoints off, so both the table and its row stay in the log.
    ASSERT_EQ(exec(db, "PRAGMA wal_autocheckpoint = 0"), SQLITE_OK);
    ASSERT_EQ(exec(db, "CREATE TABLE clip (title TEXT); INSERT INTO clip VALUES ('kept through the move')"), SQLITE_OK);
    for (const QString& suffix : { QString(), QStringLiteral("-wal"), QStringLiteral("-shm") }) {
        ASSERT_TRUE(QFile::copy(live + suffix, path + suffix));
        // Mode 0644, wider than the 0600 expected after the move, so that check cannot pass just
        // because the files were private already.
        QFile::setPermissions(path + suffix, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    }
    sqlite3_close(db);
}

// Gives -1 when the file, the table or the query fails, which keeps a broken database apart from
// an empty table's 0.
int clipRows(const QString& path)
{
    sqlite3* db = nullptr;
    int rows = -1;
    // Opened without the create flag, so a missing file is an error and not a new, empty database.
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT count(*) FROM clip", -1, &statement, nullptr) == SQLITE_OK
            && sqlite3_step(statement) == SQLITE_ROW)
            rows = sqlite3_column_int(statement, 0);
        // The statement must go before the connection, which sqlite3_close() refuses to close
        // while one is open. Both calls accept null, so the failure paths end here too.
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return rows;
}

QString sharedFile(const QString& name)
{
    return QDir(AppPaths::sharedDataDirectory()).filePath(name);
}

} // namespace

TEST(ApplicationSupport, IsTheProgramsOwnFolderBelowTheSharedDataFolder)
{
    TempHome home;
    EXPECT_EQ(AppPaths::applicationSupport(), home.filePath(QStringLiteral("data/Vorlen")));
    EXPECT_EQ(AppPaths::mainDatabasePath(), home.filePath(QStringLiteral("data/Vorlen/default.store")));
    EXPECT_EQ(AppPaths::vaultDirectory(), home.filePath(QStringLiteral("data/Vorlen/Tamrix")));
}

TEST(ApplicationSupport, AnOldDatabaseMovesInWithItsJournalAndTheVaultOnceAndPrivately)
{
    TempHome home;
    const QString oldDatabase = sharedFile(QStringLiteral("default.store"));
    writeOldDatabase(oldDatabase);
    ASSERT_TRUE(QDir().mkpath(sharedFile(QStringLiteral("Tamrix/Payloads"))));
    QFile payload(sharedFile(QStringLiteral("Tamrix/Payloads/A.txt")));
    ASSERT_TRUE(payload.open(QIODevice::WriteOnly));
    payload.write("sealed");
    payload.close();

    LogCapture log;
    ASSERT_TRUE(AppPaths::prepareApplicationSupport().has_value());

    const QString database = AppPaths::mainDatabasePath();
    // The three files are checked before clipRows() opens the database: as the last connection to
    // close, it may fold the log in and remove the -wal and -shm files.
    for (const QString& suffix : { QString(), QStringLiteral("-wal"), QStringLiteral("-shm") }) {
        SCOPED_TRACE(suffix.toStdString());
        EXPECT_FALSE(QFileInfo::exists(oldDatabase + suffix));
        ASSERT_TRUE(QFileInfo::exists(database + suffix));
        EXPECT_EQ(modeOf(database + suffix), 0600u);
    }
    EXPECT_EQ(modeOf(AppPaths::applicationSupport()), 0700u);
    EXPECT_TRUE(QFileInfo::exists(QDir(AppPaths::vaultDirectory()).filePath(QStringLiteral("Payloads/A.txt"))));
    EXPECT_FALSE(QFileInfo::exists(sharedFile(QStringLiteral("Tamrix"))));
    EXPECT_TRUE(log.contains(QStringLiteral("Moved the database from ") + oldDatabase));
    // The commit that was only in the write-ahead log came along.
    EXPECT_EQ(clipRows(database), 1);

    // The second run has nothing left to move. With the log emptied first, any message would show
    // that it acted again.
    log.clear();
    ASSERT_TRUE(AppPaths::prepareApplicationSupport().has_value());
    EXPECT_TRUE(log.messages().isEmpty());
    EXPECT_EQ(clipRows(database), 1);
}

TEST(ApplicationSupport, ADatabaseAlreadyInPlaceIsNeverReplacedByAnOldOne)
{
    TempHome home;
    writeOldDatabase(sharedFile(QStringLiteral("default.store")));
    ASSERT_TRUE(QDir().mkpath(AppPaths::applicationSupport()));
    // An empty file serves as the marker: if the old database replaced it, its size would no
    // longer be 0.
    QFile current(AppPaths::mainDatabasePath());
    ASSERT_TRUE(current.open(QIODevice::WriteOnly));
    current.close();

    ASSERT_TRUE(AppPaths::prepareApplicationSupport().has_value());
    EXPECT_EQ(QFileInfo(AppPaths::mainDatabasePath()).size(), 0);
    EXPECT_EQ(clipRows(sharedFile(QStringLiteral("default.store"))), 1);
}

TEST(ApplicationSupport, AMoveThatFailsHalfwayPutsTheDatabaseBackAndSaysSo)
{
    TempHome home;
    const QString oldDatabase = sharedFile(QStringLiteral("default.store"));
    writeOldDatabase(oldDatabase);
    // Something in the way of the write-ahead log, and only of it.
    ASSERT_TRUE(QDir().mkpath(AppPaths::mainDatabasePath() + QStringLiteral("-wal/in-the-way")));

    // The obstacle is a folder with another folder inside, which renaming a file onto it cannot
    // replace. The database's own name stays free.
    const Expected<void> prepared = AppPaths::prepareApplicationSupport();
    ASSERT_FALSE(prepared.has_value());
    EXPECT_TRUE(prepared.error().message.contains(oldDatabase + QStringLiteral("-wal")));
    EXPECT_FALSE(QFileInfo::exists(AppPaths::mainDatabasePath()));
    // The table exists only in the log, so a count of 1 shows that the log is beside the old
    // database again; without it the result would be -1.
    EXPECT_EQ(clipRows(oldDatabase), 1);
}
