#pragma once

#include "platform/Error.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>

struct sqlite3;
struct sqlite3_stmt;

namespace vorlen {

// A value as SQLite holds it: NULL, a 64-bit integer, a double, text or bytes.
using SqlValue = std::variant<std::monostate, qint64, double, QString, QByteArray>;

// One prepared statement; every value goes in as a bound parameter.
class SqliteStatement final {
public:
    SqliteStatement() = default;
    static Expected<SqliteStatement> prepare(sqlite3* db, const QString& sql);
    ~SqliteStatement();
    SqliteStatement(SqliteStatement&& other) noexcept;
    SqliteStatement& operator=(SqliteStatement&& other) noexcept;
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    // Parameters are numbered from 1.
    Expected<void> bind(int index, const SqlValue& value);
    // true while a row is ready, false when done.
    Expected<bool> step();
    Expected<void> run();
    void reset();

    int columnCount() const;
    SqlValue column(int index) const;
    // The column's UTF-8 text as SQLite holds it, without a copy, when it
    // holds text; valid until the next step or reset.
    std::optional<QByteArrayView> columnText(int index) const;
    // The same for a column holding bytes.
    std::optional<QByteArrayView> columnBlob(int index) const;

    bool isValid() const { return m_statement != nullptr; }

private:
    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_statement = nullptr;
};

// Statements prepared once per connection and kept by their SQL: each is
// reset before it is handed out. The connection outlives them.
class PreparedStatements final {
public:
    explicit PreparedStatements(sqlite3* db) : m_db(db) { }

    Expected<SqliteStatement*> statement(const QString& sql);

private:
    sqlite3* m_db;
    std::unordered_map<std::string, SqliteStatement> m_statements;
};

// The error of the last failed call on this connection.
Error sqliteError(sqlite3* db, const QString& what);
Expected<void> sqliteExecute(sqlite3* db, const QString& sql);
// The integer a pragma answers ("page_count", "user_version"); 0 when it answers nothing.
Expected<qint64> sqlitePragmaInteger(sqlite3* db, const QString& pragma);
// A database file that is to be made starts out private (0600) rather than at
// the umask's mode; nothing happens to one that exists.
void createPrivateDatabaseFile(const QString& path);
// The file and its -wal and -shm made private: SQLite gives the log files the
// file's mode, and files left by an earlier version are tightened too.
void restrictDatabaseFilesToOwner(const QString& path);
// Opens a database file of ours (flags as sqlite3_open_v2 takes them), never
// through a link at its name: a planted link would have the database, and its
// -wal and -shm beside it, written wherever it points. The folders above it
// may be links (a home or data folder moved to another disk).
//
// Opened for writing and `heldAlone`, the file is this connection's alone
// (locking mode EXCLUSIVE, set before its first read): SQLite then keeps the
// write-ahead log's index in the process's own memory instead of mapping the
// -shm file, which anyone who can write the folder could cut short under the
// running program and kill it at its next read (SIGBUS). Each database of the
// program has one connection, and the program one instance per home; another
// connection that opens the file meanwhile finds it locked.
int openDatabaseFile(const QString& path, sqlite3** db, int flags, bool heldAlone);
QString quotedIdentifier(const QString& name);

} // namespace vorlen
