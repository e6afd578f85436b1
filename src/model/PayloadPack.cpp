#include "model/PayloadPack.h"

#include "model/PayloadVault.h"
#include "platform/AppPaths.h"
#include "platform/Log.h"
#include "platform/persistence/SqliteStatement.h"
#include "platform/Uuid.h"

#include <QFile>
#include <QFileInfo>
#include <sqlite3.h>

namespace vorlen {

namespace {

// The layout this build writes; a file that says otherwise is left unread.
// Layout 1 kept each name as its text and each payload as its file holds it;
// a file of it is converted to this one when it is opened.
constexpr qint64 packFormat = 2;
constexpr qint64 firstPackFormat = 1;

// A name as a row keeps it: a payload's name is a new UUID, a full stop and
// an extension, kept as the UUID's 16 bytes and the rest; any other name as
// its text, which no such key equals.
SqlValue storedName(const QString& name)
{
    constexpr qsizetype uuidLength = 36;
    if (name.size() >= uuidLength) {
        const QStringView uuidText = QStringView(name).first(uuidLength);
        if (const std::optional<QUuid> uuid = parseUuid(uuidText); uuid && uuidString(*uuid) == uuidText)
            return uuid->toRfc4122() + QStringView(name).sliced(uuidLength).toUtf8();
    }
    return name;
}

QString nameOf(const SqlValue& stored)
{
    if (const QString* text = std::get_if<QString>(&stored))
        return *text;
    if (const QByteArray* bytes = std::get_if<QByteArray>(&stored); bytes && bytes->size() >= 16)
        return uuidString(QUuid::fromRfc4122(QByteArrayView(*bytes).first(16))) + QString::fromUtf8(QByteArrayView(*bytes).sliced(16));
    return QString();
}

// Every payload this build seals starts with the same marker: a row keeps
// what follows it, and notes that it did (`bare`).
struct StoredSealed {
    QByteArray bytes;
    bool bare = false;
};

StoredSealed storedSealed(const QByteArray& sealed)
{
    const QByteArray& marker = PayloadVault::localFileMagic();
    if (sealed.startsWith(marker))
        return { sealed.sliced(marker.size()), true };
    return { sealed, false };
}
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
    if (*format != 0 && *format != packFormat && *format != firstPackFormat)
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
            QStringLiteral("CREATE TABLE IF NOT EXISTS packed (name BLOB NOT NULL UNIQUE, modified INTEGER NOT NULL, "
                           "sealed BLOB NOT NULL, bare INTEGER NOT NULL); PRAGMA user_version = %1")
                .arg(packFormat));
        if (!table)
            return failed(table.error());
    } else if (*format == firstPackFormat) {
        if (Expected<void> converted = convertFirstFormat(); !converted)
            return failed(converted.error());
    }
    restrictDatabaseFilesToOwner(m_path);

    auto statements = std::make_unique<Statements>();
    const auto prepare = [db](SqliteStatement& into, const char* sql) -> Expected<void> {
        into = VORLEN_TRY(SqliteStatement::prepare(db, QLatin1String(sql)));
        return {};
    };
    for (const Expected<void>& prepared : {
             prepare(statements->select, "SELECT sealed, bare FROM packed WHERE name = ?1"),
             prepare(statements->size, "SELECT length(sealed), bare FROM packed WHERE name = ?1"),
             prepare(statements->put, "INSERT INTO packed (name, modified, sealed, bare) VALUES (?1, ?2, ?3, ?4) "
                                      "ON CONFLICT (name) DO UPDATE SET modified = excluded.modified, sealed = excluded.sealed, "
                                      "bare = excluded.bare"),
             prepare(statements->remove, "DELETE FROM packed WHERE name = ?1"),
             prepare(statements->removeHolding, "DELETE FROM packed WHERE name = ?1 AND sealed = ?2 AND bare = ?3"),
             prepare(statements->list, "SELECT name, length(sealed), modified, bare FROM packed"),
         }) {
        if (!prepared) {
            statements.reset();
            return failed(prepared.error());
        }
    }
    m_statements = std::move(statements);
    return m_statements.get();
}

Expected<void> PayloadPack::convertFirstFormat()
{
    // One transaction: a conversion cut short leaves the first layout whole.
    VORLEN_TRY(sqliteExecute(m_db, QStringLiteral("BEGIN IMMEDIATE")));
    const auto converted = [&]() -> Expected<void> {
        VORLEN_TRY(sqliteExecute(m_db, QStringLiteral("CREATE TABLE IF NOT EXISTS packed (name BLOB NOT NULL UNIQUE, "
                                                      "modified INTEGER NOT NULL, sealed BLOB NOT NULL, bare INTEGER NOT NULL)")));
        SqliteStatement select = VORLEN_TRY(SqliteStatement::prepare(m_db, QStringLiteral("SELECT name, modified, sealed FROM payloads")));
        SqliteStatement insert = VORLEN_TRY(SqliteStatement::prepare(m_db,
            QStringLiteral("INSERT OR IGNORE INTO packed (name, modified, sealed, bare) VALUES (?1, ?2, ?3, ?4)")));
        while (VORLEN_TRY(select.step())) {
            const std::optional<QByteArray> sealed = sqlvalue::toOptionalBytes(select.column(2));
            const StoredSealed stored = storedSealed(sealed.value_or(QByteArray()));
            insert.reset();
            VORLEN_TRY(insert.bind(1, storedName(sqlvalue::toText(select.column(0)))));
            VORLEN_TRY(insert.bind(2, select.column(1)));
            VORLEN_TRY(insert.bind(3, stored.bytes));
            VORLEN_TRY(insert.bind(4, qint64(stored.bare)));
            VORLEN_TRY(insert.run());
        }
        VORLEN_TRY(sqliteExecute(m_db, QStringLiteral("DROP TABLE payloads")));
        VORLEN_TRY(sqliteExecute(m_db, QStringLiteral("PRAGMA user_version = %1").arg(packFormat)));
        return sqliteExecute(m_db, QStringLiteral("COMMIT"));
    }();
    if (!converted) {
        (void)sqliteExecute(m_db, QStringLiteral("ROLLBACK"));
        return converted;
    }
    // The first layout's pages are free now, zeroed as they went: all of them go back.
    if (Expected<void> reclaimed = sqliteExecute(m_db, QStringLiteral("PRAGMA incremental_vacuum")); !reclaimed)
        qCWarning(lcVault) << "the payload pack's free room could not be given back:" << reclaimed.error().description();
    return {};
}

Expected<std::optional<QByteArray>> PayloadPack::sealedBytes(const QString& name)
{
    const std::scoped_lock lock(m_mutex);
    Statements* statements = VORLEN_TRY(open(false));
    if (!statements)
        return std::nullopt;
    PackStatementUse use { statements->select };
    VORLEN_TRY(use.statement.bind(1, storedName(name)));
    if (!VORLEN_TRY(use.statement.step()))
        return std::nullopt;
    QByteArray bytes = sqlvalue::toOptionalBytes(use.statement.column(0)).value_or(QByteArray());
    if (sqlvalue::toBool(use.statement.column(1)))
        bytes.prepend(PayloadVault::localFileMagic());
    return bytes;
}

Expected<std::optional<qint64>> PayloadPack::sealedSize(const QString& name)
{
    const std::scoped_lock lock(m_mutex);
    Statements* statements = VORLEN_TRY(open(false));
    if (!statements)
        return std::nullopt;
    PackStatementUse use { statements->size };
    VORLEN_TRY(use.statement.bind(1, storedName(name)));
    if (!VORLEN_TRY(use.statement.step()))
        return std::nullopt;
    const qint64 size = sqlvalue::toInteger(use.statement.column(0));
    return sqlvalue::toBool(use.statement.column(1)) ? size + PayloadVault::localFileMagic().size() : size;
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
    const StoredSealed stored = storedSealed(sealed);
    VORLEN_TRY(use.statement.bind(1, storedName(name)));
    VORLEN_TRY(use.statement.bind(2, QDateTime::currentMSecsSinceEpoch()));
    VORLEN_TRY(use.statement.bind(3, stored.bytes));
    VORLEN_TRY(use.statement.bind(4, qint64(stored.bare)));
    return use.statement.run();
}

Expected<void> PayloadPack::putEarlier(const QList<EarlierFile>& files)
{
    const std::scoped_lock lock(m_mutex);
    VORLEN_TRY(open(true));
    SqliteStatement insert = VORLEN_TRY(SqliteStatement::prepare(m_db,
        QStringLiteral("INSERT OR IGNORE INTO packed (name, modified, sealed, bare) VALUES (?1, ?2, ?3, ?4)")));
    VORLEN_TRY(sqliteExecute(m_db, QStringLiteral("BEGIN IMMEDIATE")));
    const auto inserted = [&]() -> Expected<void> {
        for (const EarlierFile& file : files) {
            const StoredSealed stored = storedSealed(file.sealed);
            VORLEN_TRY(insert.bind(1, storedName(file.name)));
            VORLEN_TRY(insert.bind(2, file.modified.toMSecsSinceEpoch()));
            VORLEN_TRY(insert.bind(3, stored.bytes));
            VORLEN_TRY(insert.bind(4, qint64(stored.bare)));
            VORLEN_TRY(insert.run());
            insert.reset();
        }
        return sqliteExecute(m_db, QStringLiteral("COMMIT"));
    }();
    if (!inserted)
        (void)sqliteExecute(m_db, QStringLiteral("ROLLBACK"));
    return inserted;
}

Expected<void> PayloadPack::removeAll(const QStringList& names)
{
    const std::scoped_lock lock(m_mutex);
    Statements* statements = VORLEN_TRY(open(false));
    if (!statements || names.isEmpty())
        return {};
    VORLEN_TRY(sqliteExecute(m_db, QStringLiteral("BEGIN IMMEDIATE")));
    const auto removed = [&]() -> Expected<void> {
        for (const QString& name : names) {
            PackStatementUse use { statements->remove };
            VORLEN_TRY(use.statement.bind(1, storedName(name)));
            VORLEN_TRY(use.statement.run());
        }
        return sqliteExecute(m_db, QStringLiteral("COMMIT"));
    }();
    if (!removed) {
        (void)sqliteExecute(m_db, QStringLiteral("ROLLBACK"));
        return removed;
    }
    // Most of the file may have gone at once: all of its room goes back,
    // and the log that held the rows is emptied.
    VORLEN_TRY(sqliteExecute(m_db, QStringLiteral("PRAGMA incremental_vacuum")));
    return sqliteExecute(m_db, QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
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
        VORLEN_TRY(use.statement.bind(1, storedName(name)));
        if (onlyIfSealed) {
            const StoredSealed stored = storedSealed(*onlyIfSealed);
            VORLEN_TRY(use.statement.bind(2, stored.bytes));
            VORLEN_TRY(use.statement.bind(3, qint64(stored.bare)));
        }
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
        entry.name = nameOf(use.statement.column(0));
        const SqlValue size = use.statement.column(1);
        const SqlValue modified = use.statement.column(2);
        entry.size = std::holds_alternative<qint64>(size) ? std::get<qint64>(size) : 0;
        if (sqlvalue::toBool(use.statement.column(3)))
            entry.size += PayloadVault::localFileMagic().size();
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
