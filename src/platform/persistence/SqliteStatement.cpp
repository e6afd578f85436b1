#include "platform/persistence/SqliteStatement.h"

#include "platform/AppPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

namespace vorlen {

Error sqliteError(sqlite3* db, const QString& what)
{
    // The extended code tells causes apart that share a primary one, such as 2067 for a broken
    // UNIQUE constraint instead of the general 19. A null connection still yields an error, with
    // code 1.
    const int code = db ? sqlite3_extended_errcode(db) : SQLITE_ERROR;
    const QString detail = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("no database");
    return Error { QStringLiteral("SQLite"), QString::number(code), what + QStringLiteral(": ") + detail };
}

Expected<SqliteStatement> SqliteStatement::prepare(sqlite3* db, const QString& sql)
{
    SqliteStatement statement;
    statement.m_db = db;
    const QByteArray utf8 = sql.toUtf8();
    // The length is that of the UTF-8 bytes, not of the QString. Only the first statement in the
    // text is compiled, and empty SQL succeeds with a null statement, which isValid() tells apart.
    if (sqlite3_prepare_v2(db, utf8.constData(), int(utf8.size()), &statement.m_statement, nullptr) != SQLITE_OK)
        return std::unexpected(sqliteError(db, QStringLiteral("The database query could not be prepared")));
    return statement;
}

SqliteStatement::~SqliteStatement()
{
    if (m_statement)
        sqlite3_finalize(m_statement);
}

SqliteStatement::SqliteStatement(SqliteStatement&& other) noexcept
    : m_db(std::exchange(other.m_db, nullptr))
    , m_statement(std::exchange(other.m_statement, nullptr))
{
}

SqliteStatement& SqliteStatement::operator=(SqliteStatement&& other) noexcept
{
    if (this != &other) {
        // The statement held so far is finalized before its pointer is overwritten, or it would
        // leak and keep the connection from closing.
        if (m_statement)
            sqlite3_finalize(m_statement);
        m_db = std::exchange(other.m_db, nullptr);
        m_statement = std::exchange(other.m_statement, nullptr);
    }
    return *this;
}

Expected<SqliteStatement*> PreparedStatements::statement(const QString& sql)
{
    const std::string key = sql.toStdString();
    auto found = m_statements.find(key);
    if (found == m_statements.end()) {
        Expected<SqliteStatement> prepared = SqliteStatement::prepare(m_db, sql);
        if (!prepared)
            return std::unexpected(prepared.error());
        // Only a successful preparation is stored, so SQL that failed is prepared anew at the next
        // request.
        found = m_statements.emplace(key, std::move(*prepared)).first;
    }
    found->second.reset();
    // The pointer stays good as the map grows, since unordered_map does not move its elements.
    // Asking for the same SQL again returns the same statement, reset, which ends any reading
    // still under way on it.
    return &found->second;
}

Expected<void> SqliteStatement::bind(int index, const SqlValue& value)
{
    int result = SQLITE_OK;
    if (std::holds_alternative<std::monostate>(value)) {
        result = sqlite3_bind_null(m_statement, index);
    } else if (const qint64* integer = std::get_if<qint64>(&value)) {
        result = sqlite3_bind_int64(m_statement, index, *integer);
    } else if (const double* real = std::get_if<double>(&value)) {
        result = sqlite3_bind_double(m_statement, index, *real);
    } else if (const QString* text = std::get_if<QString>(&value)) {
        const QByteArray utf8 = text->toUtf8();
        // SQLITE_TRANSIENT makes SQLite take its own copy, needed because `utf8` is gone at the
        // end of this branch.
        result = sqlite3_bind_text64(m_statement, index, utf8.constData(), sqlite3_uint64(utf8.size()), SQLITE_TRANSIENT, SQLITE_UTF8);
    } else if (const QByteArray* bytes = std::get_if<QByteArray>(&value)) {
        // A zero-length blob must stay a blob, not NULL: bind an explicit zeroblob.
        if (bytes->isEmpty())
            result = sqlite3_bind_zeroblob(m_statement, index, 0);
        else
            result = sqlite3_bind_blob64(m_statement, index, bytes->constData(), sqlite3_uint64(bytes->size()), SQLITE_TRANSIENT);
    }
    // An index out of range fails here, and so does binding to a statement that was stepped and
    // not reset since.
    if (result != SQLITE_OK)
        return std::unexpected(sqliteError(m_db, QStringLiteral("A value could not be bound")));
    return {};
}

Expected<bool> SqliteStatement::step()
{
    const int result = sqlite3_step(m_statement);
    if (result == SQLITE_ROW)
        return true;
    if (result == SQLITE_DONE)
        return false;
    return std::unexpected(sqliteError(m_db, QStringLiteral("The database query failed")));
}

Expected<void> SqliteStatement::run()
{
    for (;;) {
        // Rows are read and thrown away: a statement may give some, and its work is complete only
        // when step() answers false.
        const Expected<bool> row = step();
        if (!row)
            return std::unexpected(row.error());
        if (!*row)
            return {};
    }
}

void SqliteStatement::reset()
{
    // The result is ignored because it repeats the error of the last step, which step() already
    // reported. Resetting alone keeps the bound values, so they are cleared too, and a parameter
    // not bound again reads as NULL.
    sqlite3_reset(m_statement);
    sqlite3_clear_bindings(m_statement);
}

int SqliteStatement::columnCount() const
{
    return sqlite3_column_count(m_statement);
}

SqlValue SqliteStatement::column(int index) const
{
    // Columns count from 0, unlike parameters. The type is asked before any value is fetched,
    // since fetching in another type can convert the column.
    switch (sqlite3_column_type(m_statement, index)) {
    case SQLITE_INTEGER:
        return qint64(sqlite3_column_int64(m_statement, index));
    case SQLITE_FLOAT:
        return sqlite3_column_double(m_statement, index);
    case SQLITE_TEXT: {
        // The text is fetched before its length, so that the byte count belongs to the UTF-8 form.
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, index));
        return QString::fromUtf8(text, sqlite3_column_bytes(m_statement, index));
    }
    case SQLITE_BLOB: {
        const auto* data = static_cast<const char*>(sqlite3_column_blob(m_statement, index));
        const int size = sqlite3_column_bytes(m_statement, index);
        // SQLite gives a null pointer for a zero-length blob; the literal makes an empty array
        // that is not null, so it stays distinct from a missing value.
        return size > 0 ? QByteArray(data, size) : QByteArray("");
    }
    default:
        return std::monostate {};
    }
}

std::optional<QByteArrayView> SqliteStatement::columnText(int index) const
{
    if (sqlite3_column_type(m_statement, index) != SQLITE_TEXT)
        return std::nullopt;
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, index));
    return QByteArrayView(text, sqlite3_column_bytes(m_statement, index));
}

std::optional<QByteArrayView> SqliteStatement::columnBlob(int index) const
{
    if (sqlite3_column_type(m_statement, index) != SQLITE_BLOB)
        return std::nullopt;
    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(m_statement, index));
    return QByteArrayView(bytes, sqlite3_column_bytes(m_statement, index));
}

Expected<void> sqliteExecute(sqlite3* db, const QString& sql)
{
    char* message = nullptr;
    if (sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &message) != SQLITE_OK) {
        // The message is only freed, as sqliteError() reads the text from the connection.
        sqlite3_free(message);
        return std::unexpected(sqliteError(db, QStringLiteral("The database statement failed")));
    }
    return {};
}

Expected<qint64> sqlitePragmaInteger(sqlite3* db, const QString& pragma)
{
    sqlite3_stmt* statement = nullptr;
    const QByteArray sql = (QStringLiteral("PRAGMA ") + pragma).toUtf8();
    if (sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &statement, nullptr) != SQLITE_OK) {
        sqlite3_finalize(statement);
        return std::unexpected(sqliteError(db, QStringLiteral("The database statement failed")));
    }
    const int step = sqlite3_step(statement);
    // The value has to be read before the statement is finalized.
    const qint64 value = step == SQLITE_ROW ? sqlite3_column_int64(statement, 0) : 0;
    sqlite3_finalize(statement);
    if (step != SQLITE_ROW && step != SQLITE_DONE)
        return std::unexpected(sqliteError(db, QStringLiteral("The database statement failed")));
    return value;
}

void createPrivateDatabaseFile(const QString& path)
{
    if (QFileInfo::exists(path))
        return;
    QFile file(path);
    // NewOnly makes the open fail if the file has appeared since the check, where WriteOnly alone
    // would truncate it. SQLite takes the empty file as a new database.
    file.open(QIODevice::WriteOnly | QIODevice::NewOnly, ownerOnlyFile);
}

void restrictDatabaseFilesToOwner(const QString& path)
{
    for (const QString& suffix : { QString(), QStringLiteral("-wal"), QStringLiteral("-shm") }) {
        const QString file = path + suffix;
        if (QFileInfo::exists(file) && QFile::permissions(file) != ownerOnlyFile)
            QFile::setPermissions(file, ownerOnlyFile);
    }
}

int openDatabaseFile(const QString& path, sqlite3** db, int flags, bool heldAlone)
{
    // SQLite refuses a link anywhere in the path it is given, so it gets the
    // folder's own path and judges only the last step.
    const QFileInfo info(path);
    // With /home/data a link to /mnt/data, /home/data/x.db is opened as /mnt/data/x.db. A folder
    // that does not exist gives an empty path, and SQLite then gets the path as passed in.
    const QString folder = info.dir().canonicalPath();
    const QString located = folder.isEmpty() ? path : folder + QLatin1Char('/') + info.fileName();
    const int opened = sqlite3_open_v2(QFile::encodeName(located).constData(), db, flags | SQLITE_OPEN_NOFOLLOW, nullptr);
    if (opened != SQLITE_OK || !heldAlone || !(flags & SQLITE_OPEN_READWRITE))
        return opened;
    // Only a mode set before the log is first opened keeps its index off the -shm file.
    return sqlite3_exec(*db, "PRAGMA locking_mode = EXCLUSIVE", nullptr, nullptr, nullptr);
}

QString quotedIdentifier(const QString& name)
{
    QString quoted = name;
    // Doubling the inner quotes keeps the name one identifier: a"b becomes "a""b".
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

} // namespace vorlen
