#include "platform/ModelContainer.h"
#include "platform/AppPaths.h"
#include "platform/SqliteStatement.h"
#include "platform/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QVersionNumber>
#include <sqlite3.h>

namespace vorlen {

namespace {

const QString metadataTable = QStringLiteral("vorlen_metadata");
const QString versionKey = QStringLiteral("schemaVersion");
// The columns ("Table.column") whose rows were converted to their stored
// form; a file made with the encoding lists them from the start.
const QString storedFormsKey = QStringLiteral("storedForms");

std::unexpected<Error> containerError(const QString& code, const QString& message)
{
    return makeError(ModelContainer::errorDomain(), code, message);
}

QString columnTypeName(ColumnType type)
{
    switch (type) {
    case ColumnType::integer: return QStringLiteral("INTEGER");
    case ColumnType::real: return QStringLiteral("REAL");
    case ColumnType::text: return QStringLiteral("TEXT");
    case ColumnType::blob: return QStringLiteral("BLOB");
    }
    return QStringLiteral("BLOB");
}

// The version the file records: nothing for an empty database, an error when
// the file is not a database or holds tables but no version of ours.
Expected<std::optional<QString>> readStoredVersion(sqlite3* db)
{
    Expected<SqliteStatement> count = SqliteStatement::prepare(db, QStringLiteral("SELECT count(*) FROM sqlite_master"));
    if (!count)
        return containerError(ModelContainer::unreadableCode(),
            QStringLiteral("The database file could not be read. ") + count.error().message);
    Expected<bool> row = count->step();
    if (!row)
        return containerError(ModelContainer::unreadableCode(),
            QStringLiteral("The database file could not be read. ") + row.error().message);
    if (sqlvalue::toInteger(count->column(0)) == 0)
        return std::optional<QString>();

    Expected<SqliteStatement> lookup = SqliteStatement::prepare(db,
        QStringLiteral("SELECT value FROM %1 WHERE key = ?").arg(quotedIdentifier(metadataTable)));
    if (!lookup)
        return containerError(ModelContainer::incompatibleVersionCode(),
            QStringLiteral("The database file does not record a schema version and was not opened."));
    VORLEN_TRY(lookup->bind(1, versionKey));
    Expected<bool> found = lookup->step();
    if (!found)
        return containerError(ModelContainer::unreadableCode(),
            QStringLiteral("The database file could not be read. ") + found.error().message);
    if (!*found)
        return containerError(ModelContainer::incompatibleVersionCode(),
            QStringLiteral("The database file does not record a schema version and was not opened."));
    return std::optional<QString>(sqlvalue::toText(lookup->column(0)));
}

Expected<QStringList> readStoredForms(sqlite3* db)
{
    Expected<SqliteStatement> lookup = SqliteStatement::prepare(db,
        QStringLiteral("SELECT value FROM %1 WHERE key = ?").arg(quotedIdentifier(metadataTable)));
    if (!lookup)
        return std::unexpected(lookup.error());
    VORLEN_TRY(lookup->bind(1, storedFormsKey));
    const bool found = VORLEN_TRY(lookup->step());
    if (!found)
        return QStringList();
    return sqlvalue::toText(lookup->column(0)).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

Expected<void> writeStoredForms(sqlite3* db, const QStringList& columns)
{
    Expected<SqliteStatement> remove = SqliteStatement::prepare(db,
        QStringLiteral("DELETE FROM %1 WHERE key = ?").arg(quotedIdentifier(metadataTable)));
    if (!remove)
        return std::unexpected(remove.error());
    VORLEN_TRY(remove->bind(1, storedFormsKey));
    VORLEN_TRY(remove->run());
    Expected<SqliteStatement> insert = SqliteStatement::prepare(db,
        QStringLiteral("INSERT INTO %1 (key, value) VALUES (?, ?)").arg(quotedIdentifier(metadataTable)));
    if (!insert)
        return std::unexpected(insert.error());
    VORLEN_TRY(insert->bind(1, storedFormsKey));
    VORLEN_TRY(insert->bind(2, columns.join(QLatin1Char(' '))));
    return insert->run();
}

// Rewrites the values of one column that are not in its stored form; gives
// the number of rows rewritten.
Expected<qint64> convertToStoredForm(sqlite3* db, const RecordType& type, const RecordColumn& column)
{
    Expected<SqliteStatement> select = SqliteStatement::prepare(db, QStringLiteral("SELECT pk, %1 FROM %2 WHERE %1 IS NOT NULL")
                                                                        .arg(quotedIdentifier(column.name), quotedIdentifier(type.tableName)));
    if (!select)
        return std::unexpected(select.error());
    Expected<SqliteStatement> update = SqliteStatement::prepare(db, QStringLiteral("UPDATE %2 SET %1 = ? WHERE pk = ?")
                                                                        .arg(quotedIdentifier(column.name), quotedIdentifier(type.tableName)));
    if (!update)
        return std::unexpected(update.error());
    qint64 converted = 0;
    for (;;) {
        const bool row = VORLEN_TRY(select->step());
        if (!row)
            break;
        const SqlValue stored = select->column(1);
        const SqlValue wanted = column.storedForm(stored);
        if (wanted == stored)
            continue;
        update->reset();
        VORLEN_TRY(update->bind(1, wanted));
        VORLEN_TRY(update->bind(2, select->column(0)));
        VORLEN_TRY(update->run());
        ++converted;
    }
    return converted;
}

Expected<void> recordCurrentVersion(sqlite3* db)
{
    Expected<SqliteStatement> update = SqliteStatement::prepare(db,
        QStringLiteral("UPDATE %1 SET value = ? WHERE key = ?").arg(quotedIdentifier(metadataTable)));
    if (!update)
        return std::unexpected(update.error());
    VORLEN_TRY(update->bind(1, ModelContainer::schemaVersion()));
    VORLEN_TRY(update->bind(2, versionKey));
    return update->run();
}

Expected<void> createTables(sqlite3* db, const QList<const RecordType*>& schema, bool recordVersion, bool earlierVersion,
    qint64& convertedRows)
{
    VORLEN_TRY(sqliteExecute(db, QStringLiteral("BEGIN IMMEDIATE")));
    auto body = [&]() -> Expected<void> {
        if (recordVersion) {
            VORLEN_TRY(sqliteExecute(db, QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (key TEXT, value TEXT)").arg(quotedIdentifier(metadataTable))));
            Expected<SqliteStatement> insert = SqliteStatement::prepare(db,
                QStringLiteral("INSERT INTO %1 (key, value) VALUES (?, ?)").arg(quotedIdentifier(metadataTable)));
            if (!insert)
                return std::unexpected(insert.error());
            VORLEN_TRY(insert->bind(1, versionKey));
            VORLEN_TRY(insert->bind(2, ModelContainer::schemaVersion()));
            VORLEN_TRY(insert->run());
            VORLEN_TRY(sqliteExecute(db, QStringLiteral("PRAGMA user_version = 1")));
        }
        for (const RecordType* type : schema) {
            QStringList definitions { QStringLiteral("pk INTEGER PRIMARY KEY") };
            for (const RecordColumn& column : type->columns)
                definitions.append(quotedIdentifier(column.name) + QLatin1Char(' ') + columnTypeName(column.type));
            VORLEN_TRY(sqliteExecute(db, QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (%2)")
                                             .arg(quotedIdentifier(type->tableName), definitions.join(QStringLiteral(", ")))));
            // A table made before a field was added gains the column; old rows read it as NULL.
            Expected<SqliteStatement> info = SqliteStatement::prepare(db,
                QStringLiteral("SELECT name FROM pragma_table_info(?)"));
            if (!info)
                return std::unexpected(info.error());
            VORLEN_TRY(info->bind(1, type->tableName));
            QStringList existing;
            for (;;) {
                Expected<bool> row = info->step();
                if (!row)
                    return std::unexpected(row.error());
                if (!*row)
                    break;
                existing.append(sqlvalue::toText(info->column(0)));
            }
            for (const RecordColumn& column : type->columns) {
                if (!existing.contains(column.name))
                    VORLEN_TRY(sqliteExecute(db, QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3")
                                                     .arg(quotedIdentifier(type->tableName), quotedIdentifier(column.name), columnTypeName(column.type))));
            }
            for (const QString& column : type->indexedColumns) {
                VORLEN_TRY(sqliteExecute(db, QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (%3)")
                                                 .arg(quotedIdentifier(type->tableName + QLatin1Char('_') + column),
                                                     quotedIdentifier(type->tableName), quotedIdentifier(column))));
            }
        }
        // Rows written before a column was stored compactly are converted
        // once, in this same transaction; the metadata remembers which
        // columns were, so later launches read nothing for it.
        const QStringList done = VORLEN_TRY(readStoredForms(db));
        QStringList compact;
        for (const RecordType* type : schema) {
            for (const RecordColumn& column : type->columns) {
                if (!column.storedForm)
                    continue;
                const QString name = type->tableName + QLatin1Char('.') + column.name;
                compact.append(name);
                if (!recordVersion && !done.contains(name))
                    convertedRows += VORLEN_TRY(convertToStoredForm(db, *type, column));
            }
        }
        compact.sort();
        if (!compact.isEmpty() && compact != done)
            VORLEN_TRY(writeStoredForms(db, compact));
        if (earlierVersion)
            VORLEN_TRY(recordCurrentVersion(db));
        return {};
    };
    Expected<void> result = body();
    if (!result) {
        sqliteExecute(db, QStringLiteral("ROLLBACK"));
        return result;
    }
    return sqliteExecute(db, QStringLiteral("COMMIT"));
}

} // namespace

ModelContainer::ModelContainer(Configuration configuration, QList<const RecordType*> schema, sqlite3* db)
    : m_configuration(std::move(configuration))
    , m_schema(std::move(schema))
    , m_db(db)
{
}

ModelContainer::~ModelContainer()
{
    if (m_db)
        sqlite3_close_v2(m_db);
}

Expected<std::shared_ptr<ModelContainer>> ModelContainer::open(const Configuration& configuration, QList<const RecordType*> schema)
{
    int flags = SQLITE_OPEN_NOMUTEX;
    if (configuration.inMemory) {
        flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    } else {
        if (configuration.path.isEmpty())
            return containerError(unreadableCode(), QStringLiteral("No database file was given."));
        if (configuration.readOnly) {
            if (!QFileInfo::exists(configuration.path))
                return containerError(unreadableCode(), QStringLiteral("The database file does not exist: ") + configuration.path);
            flags |= SQLITE_OPEN_READONLY;
        } else {
            if (!QDir().mkpath(QFileInfo(configuration.path).absolutePath()))
                return containerError(unreadableCode(), QStringLiteral("The database folder could not be created."));
            createPrivateDatabaseFile(configuration.path);
            flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
        }
    }

    qint64 convertedRows = 0;
    sqlite3* db = nullptr;
    const int opened = configuration.inMemory ? sqlite3_open_v2(":memory:", &db, flags, nullptr)
                                              : openDatabaseFile(configuration.path, &db, flags);
    if (opened != SQLITE_OK) {
        const Error error = sqliteError(db, QStringLiteral("The database could not be opened"));
        sqlite3_close_v2(db);
        return containerError(unreadableCode(), error.message);
    }
    auto fail = [db](Error error) {
        sqlite3_close_v2(db);
        return std::unexpected<Error>(std::move(error));
    };
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, 2000);

    // Only reads happen until the version is known to be ours, so a file we
    // refuse is closed without a single byte changed.
    Expected<std::optional<QString>> stored = readStoredVersion(db);
    if (!stored)
        return fail(stored.error());
    if (*stored && **stored != schemaVersion() && **stored != earlierSchemaVersion()) {
        const QVersionNumber found = QVersionNumber::fromString(**stored);
        const bool newer = !found.isNull() && found > QVersionNumber::fromString(schemaVersion());
        return fail(Error { errorDomain(), incompatibleVersionCode(),
            newer ? QStringLiteral("The database was written by a newer version (schema %1) and was not opened.").arg(**stored)
                  : QStringLiteral("The database has an unknown schema version (%1) and was not opened.").arg(**stored) });
    }

    if (!configuration.readOnly) {
        // Only an empty file takes the mode directly (and only before the
        // journal mode is set); an older one is switched by a rebuild.
        if (!stored->has_value()) {
            Expected<void> vacuumMode = sqliteExecute(db, QStringLiteral("PRAGMA auto_vacuum = INCREMENTAL"));
            if (!vacuumMode)
                return fail(vacuumMode.error());
        }
        // Clip titles live in rows and texts once lived in keys: what a
        // deletion frees is zeroed rather than left in free space.
        Expected<void> secureDelete = sqliteExecute(db, QStringLiteral("PRAGMA secure_delete = ON"));
        if (!secureDelete)
            return fail(secureDelete.error());
        if (!configuration.inMemory) {
            Expected<void> journal = sqliteExecute(db, QStringLiteral("PRAGMA journal_mode = WAL"));
            if (!journal)
                return fail(journal.error());
        }
        Expected<void> synchronous = sqliteExecute(db, QStringLiteral("PRAGMA synchronous = FULL"));
        if (!synchronous)
            return fail(synchronous.error());
        // A ceiling, not a reservation: pages are held once read or written,
        // and a program that runs for weeks touches every page of the file in
        // time. Reads go through the mapping below and full fetches are
        // answered from the objects in memory, so what stays here is mostly
        // pages a save wrote; a few megabytes hold the pages one save touches
        // many times over, without the run's memory growing with the file.
        Expected<void> cache = sqliteExecute(db, QStringLiteral("PRAGMA cache_size = -4096"));
        if (!cache)
            return fail(cache.error());
        // Reading the file through a mapping spares the copy of every page
        // into the cache above (a launch reads the whole clip table), and
        // pages the kernel holds anyway cost no memory of our own. The owner
        // ends it after the launch (endMappedReads).
        if (!configuration.inMemory) {
            Expected<void> mapped = sqliteExecute(db, QStringLiteral("PRAGMA mmap_size = 268435456"));
            if (!mapped)
                return fail(mapped.error());
        }
        const bool earlierVersion = stored->has_value() && **stored == earlierSchemaVersion();
        Expected<void> tables = createTables(db, schema, !stored->has_value(), earlierVersion, convertedRows);
        if (!tables)
            return fail(tables.error());
        if (!configuration.inMemory)
            // The database holds every clip's titles in the clear: only the user may read it.
            restrictDatabaseFilesToOwner(configuration.path);
    }

    auto container = std::shared_ptr<ModelContainer>(new ModelContainer(configuration, std::move(schema), db));
    container->m_rowsConvertedOnOpen = convertedRows;
    return container;
}

namespace {

// Copies the log into the file and cuts it to nothing.
Expected<void> truncateLog(sqlite3* db)
{
    int logFrames = 0;
    int copiedFrames = 0;
    if (sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, &logFrames, &copiedFrames) != SQLITE_OK)
        return std::unexpected(sqliteError(db, QStringLiteral("The write-ahead log could not be emptied")));
    return {};
}

constexpr qint64 incrementalVacuumMode = 2;

} // namespace

bool ModelContainer::reclaimsFreePagesIncrementally() const
{
    const Expected<qint64> mode = sqlitePragmaInteger(m_db, QStringLiteral("auto_vacuum"));
    return mode && *mode == incrementalVacuumMode;
}

Expected<ModelContainer::PageCounts> ModelContainer::pageCounts() const
{
    PageCounts counts;
    counts.pages = VORLEN_TRY(sqlitePragmaInteger(m_db, QStringLiteral("page_count")));
    counts.freePages = VORLEN_TRY(sqlitePragmaInteger(m_db, QStringLiteral("freelist_count")));
    return counts;
}

Expected<void> ModelContainer::rebuild()
{
    if (m_configuration.readOnly)
        return containerError(unreadableCode(), QStringLiteral("The database is open for reading only."));
    VORLEN_TRY(sqliteExecute(m_db, QStringLiteral("PRAGMA auto_vacuum = INCREMENTAL")));
    VORLEN_TRY(sqliteExecute(m_db, QStringLiteral("VACUUM")));
    if (m_configuration.inMemory)
        return {};
    return truncateLog(m_db);
}

Expected<void> ModelContainer::reclaimFreePages()
{
    if (m_configuration.readOnly || m_configuration.inMemory)
        return {};
    const PageCounts counts = VORLEN_TRY(pageCounts());
    if (counts.freePages > 0) {
        if (reclaimsFreePagesIncrementally()) {
            VORLEN_TRY(sqliteExecute(m_db, QStringLiteral("PRAGMA incremental_vacuum")));
        } else if (2 * counts.freePages > counts.pages) {
            // A file not yet switched (its rebuild failed) is rebuilt once
            // more than half of it is free.
            return rebuild();
        }
    }
    return truncateLog(m_db);
}

void ModelContainer::endMappedReads()
{
    if (m_configuration.inMemory || m_configuration.readOnly)
        return;
    if (Expected<void> unmapped = sqliteExecute(m_db, QStringLiteral("PRAGMA mmap_size = 0")); !unmapped)
        qCWarning(lcModel) << "the database is still read through a mapping:" << unmapped.error().description();
}

} // namespace vorlen
