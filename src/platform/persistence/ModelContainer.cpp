#include "platform/persistence/ModelContainer.h"
#include "platform/AppPaths.h"
#include "platform/persistence/ModelMetadata.h"
#include "platform/persistence/SchemaUpgrade.h"
#include "platform/persistence/SqliteStatement.h"
#include "platform/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QVersionNumber>
#include <algorithm>
#include <sqlite3.h>

namespace vorlen {

namespace {

std::unexpected<Error> containerError(const QString& code, const QString& message)
{
    return makeError(ModelContainer::errorDomain(), code, message);
}

} // namespace

ModelContainer::ModelContainer(Configuration configuration, QList<const RecordType*> schema, sqlite3* db)
    : m_configuration(std::move(configuration))
    , m_schema(std::move(schema))
    , m_db(db)
{
    if (!followsItsLength())
        return;
    // The hook replaces SQLite's own, which copies a long log into the file
    // after a commit: it does the same, then notes what that left.
    m_autoCheckpointFrames = sqlitePragmaInteger(m_db, QStringLiteral("wal_autocheckpoint")).value_or(1000);
    sqlite3_wal_hook(m_db, &ModelContainer::logWritten, this);
    noteFileLength();
}

bool ModelContainer::followsItsLength() const
{
    return !m_configuration.inMemory && !m_configuration.readOnly && m_configuration.heldAlone;
}

int ModelContainer::logWritten(void* container, sqlite3* db, const char* name, int frames)
{
    auto* self = static_cast<ModelContainer*>(container);
    if (self->m_autoCheckpointFrames > 0 && frames >= self->m_autoCheckpointFrames)
        (void)sqlite3_wal_checkpoint(db, name);
    self->noteFileLength();
    return SQLITE_OK;
}

std::optional<qint64> ModelContainer::fileLength() const
{
    sqlite3_file* file = nullptr;
    if (sqlite3_file_control(m_db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file || !file->pMethods)
        return std::nullopt;
    sqlite3_int64 length = 0;
    if (file->pMethods->xFileSize(file, &length) != SQLITE_OK)
        return std::nullopt;
    return length;
}

void ModelContainer::noteFileLength()
{
    m_lengthAsLeft = fileLength().value_or(-1);
}

bool ModelContainer::cutShortSinceLastWrite() const
{
    if (m_lengthAsLeft < 0 || !followsItsLength())
        return false;
    const std::optional<qint64> length = fileLength();
    return length && *length < m_lengthAsLeft;
}

void ModelContainer::releaseCachedPages() const
{
    if (m_db)
        sqlite3_db_release_memory(m_db);
}

ModelContainer::~ModelContainer()
{
    if (!m_db)
        return;
    if (Expected<void> written = writePendingNotes(); !written)
        qWarning("The notes of this run could not be written: %s", qPrintable(written.error().message));
    sqlite3_close_v2(m_db);
}

Expected<void> ModelContainer::writePendingNotes()
{
    if (m_configuration.readOnly || !m_hasPendingNotes || !sqlite3_get_autocommit(m_db))
        return {};
    VORLEN_TRY(sqliteExecute(m_db, QStringLiteral("BEGIN IMMEDIATE")));
    Expected<void> written = sqliteExecute(m_db, QStringLiteral("DELETE FROM main.%1 WHERE key IN (SELECT key FROM temp.%2)")
                                                     .arg(quotedIdentifier(ModelMetadata::metadataTable), quotedIdentifier(ModelMetadata::pendingNotesTable)));
    if (written)
        written = sqliteExecute(m_db, QStringLiteral("INSERT INTO main.%1 (key, value) SELECT key, value FROM temp.%2")
                                          .arg(quotedIdentifier(ModelMetadata::metadataTable), quotedIdentifier(ModelMetadata::pendingNotesTable)));
    if (written)
        written = sqliteExecute(m_db, QStringLiteral("COMMIT"));
    if (!written && !sqlite3_get_autocommit(m_db))
        (void)sqliteExecute(m_db, QStringLiteral("ROLLBACK"));
    return written;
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
                                              : openDatabaseFile(configuration.path, &db, flags, configuration.heldAlone);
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
    Expected<std::optional<QString>> stored = ModelMetadata::readStoredVersion(db);
    if (!stored)
        return fail(stored.error());
    if (*stored && **stored != schemaVersion() && !earlierSchemaVersions().contains(**stored)) {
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
        // time. The launch reads through the mapping below, and full fetches are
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
        const bool earlierVersion = stored->has_value() && earlierSchemaVersions().contains(**stored);
        Expected<void> tables = SchemaUpgrade::apply(db, schema, !stored->has_value(), earlierVersion, configuration.sealing.get(), convertedRows);
        if (!tables)
            return fail(tables.error());
        if (Expected<void> watched = ModelMetadata::watchEveryComparedTable(db, schema); !watched)
            return fail(watched.error());
        if (!configuration.inMemory)
            // The database holds the user's history, sealed or not: only the user may read it.
            restrictDatabaseFilesToOwner(configuration.path);
    }

    auto container = std::shared_ptr<ModelContainer>(new ModelContainer(configuration, std::move(schema), db));
    container->m_rowsConvertedOnOpen = convertedRows;
    container->m_storedSchemaVersion = stored->value_or(QString());
    return container;
}

// Copies the log into the file and cuts it to nothing.
Expected<void> ModelContainer::emptyLog()
{
    int logFrames = 0;
    int copiedFrames = 0;
    const int emptied = sqlite3_wal_checkpoint_v2(m_db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, &logFrames, &copiedFrames);
    // The copy may have cut the file to the pages it holds now.
    if (followsItsLength())
        noteFileLength();
    if (emptied != SQLITE_OK)
        return std::unexpected(sqliteError(m_db, QStringLiteral("The write-ahead log could not be emptied")));
    return {};
}

namespace {

constexpr qint64 incrementalVacuumMode = 2;

} // namespace

Expected<bool> ModelContainer::hasCompletedPass(const QString& name) const
{
    return VORLEN_TRY(ModelMetadata::readColumnList(m_db, ModelMetadata::completedPassesKey)).contains(name);
}

Expected<void> ModelContainer::recordCompletedPass(const QString& name)
{
    QStringList done = VORLEN_TRY(ModelMetadata::readColumnList(m_db, ModelMetadata::completedPassesKey));
    if (done.contains(name))
        return {};
    done.append(name);
    done.sort();
    return writeCompletedPasses(done);
}

Expected<QStringList> ModelContainer::completedPasses() const
{
    return ModelMetadata::readColumnList(m_db, ModelMetadata::completedPassesKey);
}

Expected<void> ModelContainer::forgetCompletedPass(const QString& name)
{
    QStringList done = VORLEN_TRY(ModelMetadata::readColumnList(m_db, ModelMetadata::completedPassesKey));
    if (done.removeAll(name) == 0)
        return {};
    return writeCompletedPasses(done);
}

Expected<void> ModelContainer::writeCompletedPasses(const QStringList& done)
{
    // The list is written again whole: one transaction, so that no crash
    // between its removal and its insert forgets the passes before.
    const bool began = sqlite3_get_autocommit(m_db);
    if (began)
        VORLEN_TRY(sqliteExecute(m_db, QStringLiteral("BEGIN IMMEDIATE")));
    Expected<void> written = ModelMetadata::writeColumnList(m_db, ModelMetadata::completedPassesKey, done);
    if (began)
        written = written ? sqliteExecute(m_db, QStringLiteral("COMMIT")) : written;
    if (!written && began && !sqlite3_get_autocommit(m_db))
        (void)sqliteExecute(m_db, QStringLiteral("ROLLBACK"));
    return written;
}

Expected<std::optional<qint64>> ModelContainer::rowsComparedUpTo(const RecordType& type, const QStringList& columns) const
{
    const std::optional<ModelMetadata::ComparedRows> note = VORLEN_TRY(ModelMetadata::readComparedRows(m_db, type.tableName));
    if (!note || note->columns != columns)
        return std::nullopt;
    return note->upTo;
}

Expected<void> ModelContainer::noteRowsComparedUpTo(const RecordType& type, const QStringList& columns, qint64 upTo)
{
    if (m_configuration.readOnly)
        return {};
    const std::optional<ModelMetadata::ComparedRows> note = VORLEN_TRY(ModelMetadata::readComparedRows(m_db, type.tableName));
    if (note && note->columns == columns && note->upTo == upTo)
        return {};
    // Kept in memory until the file is closed: a write of the metadata now
    // would leave its page in the log for the whole run, where a file cut
    // short under the program is read from it instead of failing to open.
    // The watch goes first: a note never stands unwatched.
    VORLEN_TRY(ModelMetadata::watchComparedRows(m_db, type.tableName, columns));
    Expected<SqliteStatement> insert = SqliteStatement::prepare(m_db,
        QStringLiteral("INSERT OR REPLACE INTO temp.%1 (key, value) VALUES (?, ?)").arg(quotedIdentifier(ModelMetadata::pendingNotesTable)));
    if (!insert)
        return std::unexpected(insert.error());
    VORLEN_TRY(insert->bind(1, ModelMetadata::comparedRowsKey(type.tableName)));
    VORLEN_TRY(insert->bind(2, (QStringList { QString::number(upTo) } + columns).join(QLatin1Char(' '))));
    VORLEN_TRY(insert->run());
    m_hasPendingNotes = true;
    return {};
}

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
    return emptyLog();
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
    return emptyLog();
}

void ModelContainer::endMappedReads()
{
    if (m_configuration.inMemory || m_configuration.readOnly)
        return;
    if (Expected<void> unmapped = sqliteExecute(m_db, QStringLiteral("PRAGMA mmap_size = 0")); !unmapped)
        qCWarning(lcModel) << "the database is still read through a mapping:" << unmapped.error().description();
}

} // namespace vorlen
