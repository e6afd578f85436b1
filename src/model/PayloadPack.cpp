#include "model/PayloadPack.h"

#include "platform/AppPaths.h"
#include "platform/Log.h"
#include "platform/SqliteStatement.h"

#include <QFile>
#include <QFileInfo>
#include <sqlite3.h>

namespace vorlen {

namespace {

// The layout this build writes; a file that says otherwise is left unread.
constexpr qint64 packFormat = 1;
// Giving back free pages costs a pass over the file's pointer map: not for a page or two.
constexpr qint64 minimumFreePagesToReclaim = 16;

const QString& packLogSuffix()
{
    static const QString suffix = QStringLiteral("-wal");
    return suffix;
}

Error packError(const QString& message)
{
    return Error { QStringLiteral("PayloadPack"), QStringLiteral("unreadable"), message };
}

// Resets a cached statement however its use ends, so the next caller finds it clean.
struct PackStatementUse {
    SqliteStatement& statement;
    ~PackStatementUse() { statement.reset(); }
};

// Commits made while it lives are written to the log without waiting for the disk.
struct UnsyncedCommits {
    sqlite3* db;
    explicit UnsyncedCommits(sqlite3* connection)
        : db(connection)
    {
        (void)sqliteExecute(db, QStringLiteral("PRAGMA synchronous = NORMAL"));
    }
    ~UnsyncedCommits() { (void)sqliteExecute(db, QStringLiteral("PRAGMA synchronous = FULL")); }
    UnsyncedCommits(const UnsyncedCommits&) = delete;
    UnsyncedCommits& operator=(const UnsyncedCommits&) = delete;
};

} // namespace

struct PayloadPack::Statements {
    SqliteStatement select;
    SqliteStatement size;
    SqliteStatement put;
    SqliteStatement remove;
    SqliteStatement removeHolding;
    SqliteStatement list;
};

PayloadPack::PayloadPack(QString path)
    : m_path(std::move(path))
{
}

PayloadPack::~PayloadPack()
{
    close();
}

void PayloadPack::close()
{
    // Statements first: a connection with statements left open stays open.
    m_statements.reset();
    if (m_db)
        sqlite3_close_v2(std::exchange(m_db, nullptr));
}

Expected<PayloadPack::Statements*> PayloadPack::open(bool create)
{
    if (m_statements)
        return m_statements.get();
    const bool existed = QFileInfo::exists(m_path);
    if (!existed && !create)
        return nullptr;
    createPrivateDatabaseFile(m_path);
    sqlite3* db = nullptr;
    if (openDatabaseFile(m_path, &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, true) != SQLITE_OK) {
        const Error error = sqliteError(db, QStringLiteral("The payload pack could not be opened"));
        sqlite3_close_v2(db);
        return std::unexpected(error);
    }
    m_db = db;
    const auto failed = [this](const Error& error) {
        close();
        return std::unexpected(packError(error.message));
    };
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, 2000);

    const Expected<qint64> format = sqlitePragmaInteger(db, QStringLiteral("user_version"));
    if (!format)
        return failed(format.error());
    if (*format != 0 && *format != packFormat)
        return failed(packError(QStringLiteral("The payload pack was written in another layout (%1) and was not opened.").arg(*format)));
    if (*format == 0) {
        // Only an empty file takes the vacuum mode directly, before its first table.
        if (Expected<void> mode = sqliteExecute(db, QStringLiteral("PRAGMA auto_vacuum = INCREMENTAL")); !mode)
            return failed(mode.error());
    }
    for (const char* pragma : { "PRAGMA secure_delete = ON", "PRAGMA journal_mode = WAL", "PRAGMA synchronous = FULL",
             // The log is cut back after each checkpoint rather than left at its largest.
             "PRAGMA journal_size_limit = 1048576",
             // Reads are by name, scattered: a large cache would only hold
             // what the orphan sweep's listing passed over.
             "PRAGMA cache_size = -512" }) {
        if (Expected<void> set = sqliteExecute(db, QLatin1String(pragma)); !set)
            return failed(set.error());
    }
    if (*format == 0) {
        const Expected<void> table = sqliteExecute(db,
            QStringLiteral("CREATE TABLE IF NOT EXISTS payloads (name TEXT NOT NULL UNIQUE, modified INTEGER NOT NULL, "
                           "sealed BLOB NOT NULL); PRAGMA user_version = %1")
                .arg(packFormat));
        if (!table)
            return failed(table.error());
    }
    restrictDatabaseFilesToOwner(m_path);

    auto statements = std::make_unique<Statements>();
    const auto prepare = [db](SqliteStatement& into, const char* sql) -> Expected<void> {
        into = VORLEN_TRY(SqliteStatement::prepare(db, QLatin1String(sql)));
        return {};
    };
    for (const Expected<void>& prepared : {
             prepare(statements->select, "SELECT sealed FROM payloads WHERE name = ?1"),
             prepare(statements->size, "SELECT length(sealed) FROM payloads WHERE name = ?1"),
             prepare(statements->put, "INSERT INTO payloads (name, modified, sealed) VALUES (?1, ?2, ?3) "
                                      "ON CONFLICT (name) DO UPDATE SET modified = excluded.modified, sealed = excluded.sealed"),
             prepare(statements->remove, "DELETE FROM payloads WHERE name = ?1"),
             prepare(statements->removeHolding, "DELETE FROM payloads WHERE name = ?1 AND sealed = ?2"),
             prepare(statements->list, "SELECT name, length(sealed), modified FROM payloads"),
         }) {
        if (!prepared) {
            statements.reset();
            return failed(prepared.error());
        }
    }
    m_statements = std::move(statements);
    return m_statements.get();
}

Expected<std::optional<QByteArray>> PayloadPack::sealedBytes(const QString& name)
{
    const std::scoped_lock lock(m_mutex);
    Statements* statements = VORLEN_TRY(open(false));
    if (!statements)
        return std::nullopt;
    PackStatementUse use { statements->select };
    VORLEN_TRY(use.statement.bind(1, name));
    if (!VORLEN_TRY(use.statement.step()))
        return std::nullopt;
    SqlValue value = use.statement.column(0);
    if (QByteArray* bytes = std::get_if<QByteArray>(&value))
        return std::move(*bytes);
    return QByteArray();
}

Expected<std::optional<qint64>> PayloadPack::sealedSize(const QString& name)
{
    const std::scoped_lock lock(m_mutex);
    Statements* statements = VORLEN_TRY(open(false));
    if (!statements)
        return std::nullopt;
    PackStatementUse use { statements->size };
    VORLEN_TRY(use.statement.bind(1, name));
    if (!VORLEN_TRY(use.statement.step()))
        return std::nullopt;
    const SqlValue value = use.statement.column(0);
    const qint64* size = std::get_if<qint64>(&value);
    return size ? *size : 0;
}

Expected<void> PayloadPack::prepare()
{
    const std::scoped_lock lock(m_mutex);
    VORLEN_TRY(open(false));
    return {};
}

Expected<void> PayloadPack::put(const QString& name, const QByteArray& sealed)
{
    const std::scoped_lock lock(m_mutex);
    Statements* statements = VORLEN_TRY(open(true));
    PackStatementUse use { statements->put };
    VORLEN_TRY(use.statement.bind(1, name));
    VORLEN_TRY(use.statement.bind(2, QDateTime::currentMSecsSinceEpoch()));
    VORLEN_TRY(use.statement.bind(3, sealed));
    return use.statement.run();
}

Expected<void> PayloadPack::putEarlier(const QList<EarlierFile>& files)
{
    const std::scoped_lock lock(m_mutex);
    VORLEN_TRY(open(true));
    SqliteStatement insert = VORLEN_TRY(SqliteStatement::prepare(m_db,
        QStringLiteral("INSERT OR IGNORE INTO payloads (name, modified, sealed) VALUES (?1, ?2, ?3)")));
    VORLEN_TRY(sqliteExecute(m_db, QStringLiteral("BEGIN IMMEDIATE")));
    const auto inserted = [&]() -> Expected<void> {
        for (const EarlierFile& file : files) {
            VORLEN_TRY(insert.bind(1, file.name));
            VORLEN_TRY(insert.bind(2, file.modified.toMSecsSinceEpoch()));
            VORLEN_TRY(insert.bind(3, file.sealed));
            VORLEN_TRY(insert.run());
            insert.reset();
        }
        return sqliteExecute(m_db, QStringLiteral("COMMIT"));
    }();
    if (!inserted)
        (void)sqliteExecute(m_db, QStringLiteral("ROLLBACK"));
    return inserted;
}

Expected<void> PayloadPack::remove(const QString& name, const std::optional<QByteArray>& onlyIfSealed)
{
    const std::scoped_lock lock(m_mutex);
    Statements* statements = VORLEN_TRY(open(false));
    if (!statements)
        return {};
    // A removal is not waited for on the disk: one that a power cut takes
    // back leaves a row that nothing names, which the sweep removes, while
    // a write's wait covers every removal logged before it.
    const UnsyncedCommits unsynced(m_db);
    {
        PackStatementUse use { onlyIfSealed ? statements->removeHolding : statements->remove };
        VORLEN_TRY(use.statement.bind(1, name));
        if (onlyIfSealed)
            VORLEN_TRY(use.statement.bind(2, *onlyIfSealed));
        VORLEN_TRY(use.statement.run());
        if (sqlite3_changes(m_db) == 0)
            return {};
    }
    reclaimFreePages();
    return {};
}

void PayloadPack::reclaimFreePages()
{
    // Deleted rows are zeroed already (secure_delete); this only shrinks the
    // file, once a quarter of it is free, as the database does.
    const Expected<qint64> pages = sqlitePragmaInteger(m_db, QStringLiteral("page_count"));
    const Expected<qint64> free = sqlitePragmaInteger(m_db, QStringLiteral("freelist_count"));
    if (!pages || !free || *free < minimumFreePagesToReclaim || 4 * *free < *pages)
        return;
    if (Expected<void> reclaimed = sqliteExecute(m_db, QStringLiteral("PRAGMA incremental_vacuum")); !reclaimed)
        qCWarning(lcVault) << "the payload pack's free room could not be given back:" << reclaimed.error().description();
}

Expected<QList<PayloadPack::Entry>> PayloadPack::entries()
{
    const std::scoped_lock lock(m_mutex);
    Statements* statements = VORLEN_TRY(open(false));
    QList<Entry> entries;
    if (!statements)
        return entries;
    PackStatementUse use { statements->list };
    while (VORLEN_TRY(use.statement.step())) {
        Entry entry;
        SqlValue name = use.statement.column(0);
        if (QString* text = std::get_if<QString>(&name))
            entry.name = std::move(*text);
        const SqlValue size = use.statement.column(1);
        const SqlValue modified = use.statement.column(2);
        entry.size = std::holds_alternative<qint64>(size) ? std::get<qint64>(size) : 0;
        if (std::holds_alternative<qint64>(modified))
            entry.modified = QDateTime::fromMSecsSinceEpoch(std::get<qint64>(modified), Qt::UTC);
        entries.append(std::move(entry));
    }
    return entries;
}

void PayloadPack::release()
{
    const std::scoped_lock lock(m_mutex);
    close();
}

qint64 PayloadPack::fileBytes() const
{
    qint64 total = 0;
    for (const QString& suffix : { QString(), packLogSuffix() }) {
        const QFileInfo info(m_path + suffix);
        if (info.exists())
            total += info.size();
    }
    return total;
}

} // namespace vorlen
