/*
 * Reads and writes the database's notes about itself as rows of keys and values, and sets up the
 * triggers that drop a comparison note once it no longer holds. Lists are stored as words joined
 * by spaces, and a comparison note is such a list with a row key as its first word. At opening,
 * watchEveryComparedTable() reads each table's note through readComparedRows() and passes its
 * columns to watchComparedRows(). From then on SQLite itself deletes the note when a covered row
 * changes on this connection.
 */
#include "platform/persistence/ModelMetadata.h"

#include "platform/persistence/ModelContainer.h"
#include "platform/persistence/SqliteStatement.h"

#include <sqlite3.h>

namespace vorlen {

namespace {

std::unexpected<Error> metadataError(const QString& code, const QString& message)
{
    return makeError(ModelContainer::errorDomain(), code, message);
}

// Makes a literal for statements that cannot take bound values, such as a trigger's body. Inner
// quotes are doubled: it's becomes 'it''s'.
QString quotedSqlText(QString text)
{
    return QLatin1Char('\'') + text.replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\'');
}

} // namespace

Expected<std::optional<QString>> ModelMetadata::readStoredVersion(sqlite3* db)
{
    // Reading sqlite_master touches the file's own pages, so a file that is no database fails here
    // and is reported as unreadable, before a missing metadata table could be mistaken for the
    // cause.
    Expected<SqliteStatement> count = SqliteStatement::prepare(db, QStringLiteral("SELECT count(*) FROM sqlite_master"));
    if (!count)
        return metadataError(ModelContainer::unreadableCode(),
            QStringLiteral("The database file could not be read. ") + count.error().message);
    Expected<bool> row = count->step();
    if (!row)
        return metadataError(ModelContainer::unreadableCode(),
            QStringLiteral("The database file could not be read. ") + row.error().message);
    if (sqlvalue::toInteger(count->column(0)) == 0)
        return std::optional<QString>();

    Expected<SqliteStatement> lookup = SqliteStatement::prepare(db,
        QStringLiteral("SELECT value FROM %1 WHERE key = ?").arg(quotedIdentifier(metadataTable)));
    // Preparing fails when the table does not exist, so a database with other tables but no
    // metadata ends here; one with the table but no version row ends at the check of found below.
    if (!lookup)
        return metadataError(ModelContainer::incompatibleVersionCode(),
            QStringLiteral("The database file does not record a schema version and was not opened."));
    VORLEN_TRY(lookup->bind(1, versionKey));
    Expected<bool> found = lookup->step();
    if (!found)
        return metadataError(ModelContainer::unreadableCode(),
            QStringLiteral("The database file could not be read. ") + found.error().message);
    if (!*found)
        return metadataError(ModelContainer::incompatibleVersionCode(),
            QStringLiteral("The database file does not record a schema version and was not opened."));
    return std::optional<QString>(sqlvalue::toText(lookup->column(0)));
}

// A missing key and a stored empty list both give an empty list; a missing metadata table is an
// error.
Expected<QStringList> ModelMetadata::readColumnList(sqlite3* db, const QString& key)
{
    Expected<SqliteStatement> lookup = SqliteStatement::prepare(db,
        QStringLiteral("SELECT value FROM %1 WHERE key = ?").arg(quotedIdentifier(metadataTable)));
    if (!lookup)
        return std::unexpected(lookup.error());
    VORLEN_TRY(lookup->bind(1, key));
    const bool found = VORLEN_TRY(lookup->step());
    if (!found)
        return QStringList();
    return sqlvalue::toText(lookup->column(0)).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// Replaces the whole list, so a caller that adds a word must pass the old ones too. No word may
// contain a space, as readColumnList() would split it in two. The delete and the insert share a
// transaction only if the caller has one open.
Expected<void> ModelMetadata::writeColumnList(sqlite3* db, const QString& key, const QStringList& columns)
{
    Expected<SqliteStatement> remove = SqliteStatement::prepare(db,
        QStringLiteral("DELETE FROM %1 WHERE key = ?").arg(quotedIdentifier(metadataTable)));
    if (!remove)
        return std::unexpected(remove.error());
    VORLEN_TRY(remove->bind(1, key));
    VORLEN_TRY(remove->run());
    Expected<SqliteStatement> insert = SqliteStatement::prepare(db,
        QStringLiteral("INSERT INTO %1 (key, value) VALUES (?, ?)").arg(quotedIdentifier(metadataTable)));
    if (!insert)
        return std::unexpected(insert.error());
    VORLEN_TRY(insert->bind(1, key));
    VORLEN_TRY(insert->bind(2, columns.join(QLatin1Char(' '))));
    return insert->run();
}

// Updates an existing version row and adds none; without that row nothing changes and the call
// still succeeds.
Expected<void> ModelMetadata::recordCurrentVersion(sqlite3* db)
{
    Expected<SqliteStatement> update = SqliteStatement::prepare(db,
        QStringLiteral("UPDATE %1 SET value = ? WHERE key = ?").arg(quotedIdentifier(metadataTable)));
    if (!update)
        return std::unexpected(update.error());
    VORLEN_TRY(update->bind(1, ModelContainer::schemaVersion()));
    VORLEN_TRY(update->bind(2, versionKey));
    return update->run();
}

QString ModelMetadata::comparedRowsKey(const QString& table)
{
    return comparedRowsKeyPrefix + table;
}

// Compares the first 13 characters of each key with the prefix, which drops the notes of all
// tables and leaves the other keys. The pending notes are not touched.
Expected<void> ModelMetadata::forgetComparedRows(sqlite3* db)
{
    return sqliteExecute(db, QStringLiteral("DELETE FROM %1 WHERE substr(key, 1, %2) = %3")
                                 .arg(quotedIdentifier(metadataTable))
                                 .arg(comparedRowsKeyPrefix.size())
                                 .arg(quotedSqlText(comparedRowsKeyPrefix)));
}

Expected<void> ModelMetadata::watchComparedRows(sqlite3* db, const QString& table, const QStringList& columns)
{
    const QString key = quotedSqlText(comparedRowsKey(table));
    VORLEN_TRY(sqliteExecute(db, QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS %1 (key TEXT PRIMARY KEY, value TEXT)").arg(quotedIdentifier(pendingNotesTable))));
    // The larger key of the file's note and this run's.
    const QString upTo = QStringLiteral("max(coalesce(CAST((SELECT value FROM %1 WHERE key = %3) AS INTEGER), -1), "
                                        "coalesce(CAST((SELECT value FROM %2 WHERE key = %3) AS INTEGER), -1))")
                             .arg(quotedIdentifier(metadataTable), quotedIdentifier(pendingNotesTable), key);
    // The two notes live in different schemas, the file's and the temporary one; a TEMP trigger
    // can reach both.
    const QString forget = QStringLiteral("BEGIN DELETE FROM %1 WHERE key = %3; DELETE FROM %2 WHERE key = %3; END")
                               .arg(quotedIdentifier(metadataTable), quotedIdentifier(pendingNotesTable), key);
    const QString changedName = quotedIdentifier(QStringLiteral("vorlen_compared_changed_") + table);
    const QString storedName = quotedIdentifier(QStringLiteral("vorlen_compared_stored_") + table);
    QStringList names { QStringLiteral("pk") };
    // UPDATE OF fires for any column named in SET, and a save names every eager column, so the
    // values are compared as well. IS NOT also sees a change to or from NULL, where <> would yield
    // NULL and miss it.
    QStringList changed { QStringLiteral("old.pk IS NOT new.pk") };
    for (const QString& column : columns) {
        names.append(quotedIdentifier(column));
        changed.append(QStringLiteral("old.%1 IS NOT new.%1").arg(quotedIdentifier(column)));
    }
    // Dropped first because the column list may differ from the last call's, and creating a
    // trigger under an existing name fails.
    VORLEN_TRY(sqliteExecute(db, QStringLiteral("DROP TRIGGER IF EXISTS temp.%1").arg(changedName)));
    VORLEN_TRY(sqliteExecute(db, QStringLiteral("DROP TRIGGER IF EXISTS temp.%1").arg(storedName)));
    // Both keys are tested, so a row that moves into or out of the covered range counts too.
    VORLEN_TRY(sqliteExecute(db, QStringLiteral("CREATE TEMP TRIGGER %1 AFTER UPDATE OF %2 ON %3 WHEN (%4) AND (old.pk <= %5 OR new.pk <= %5) %6")
                                     .arg(changedName, names.join(QStringLiteral(", ")), quotedIdentifier(table),
                                         changed.join(QStringLiteral(" OR ")), upTo, forget)));
    // With a limit of 150, a row stored under key 100 drops the note, while one under 151 lies
    // beyond what was compared and leaves it.
    return sqliteExecute(db, QStringLiteral("CREATE TEMP TRIGGER %1 AFTER INSERT ON %2 WHEN new.pk <= %3 %4")
                                 .arg(storedName, quotedIdentifier(table), upTo, forget));
}

Expected<std::optional<ModelMetadata::ComparedRows>> ModelMetadata::readComparedRows(sqlite3* db, const QString& table)
{
    QStringList words = VORLEN_TRY(readColumnList(db, comparedRowsKey(table)));
    bool isNumber = false;
    // An empty list leaves isNumber false, so a missing note and one that does not start with a
    // number both return nothing. "120 title body" gives upTo 120 and the columns title and body.
    const qint64 upTo = words.isEmpty() ? 0 : words.takeFirst().toLongLong(&isNumber);
    if (!isNumber)
        return std::nullopt;
    return ComparedRows { upTo, words };
}

Expected<void> ModelMetadata::watchEveryComparedTable(sqlite3* db, const QList<const RecordType*>& schema)
{
    for (const RecordType* type : schema) {
        // Tables without a note in the file get no triggers here.
        if (const std::optional<ComparedRows> note = VORLEN_TRY(readComparedRows(db, type->tableName)))
            VORLEN_TRY(watchComparedRows(db, type->tableName, note->columns));
    }
    return {};
}

} // namespace vorlen
