#include "platform/ModelContainer.h"
#include "platform/AppPaths.h"
#include "platform/SqliteStatement.h"
#include "platform/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QVersionNumber>
#include <algorithm>
#include <sqlite3.h>

namespace vorlen {

namespace {

const QString metadataTable = QStringLiteral("vorlen_metadata");
const QString versionKey = QStringLiteral("schemaVersion");
// The columns ("Table.column") whose rows were converted to their stored
// form; a file made with the encoding lists them from the start.
const QString storedFormsKey = QStringLiteral("storedForms");
// The same for the columns whose values written in the clear were sealed.
const QString sealedColumnsKey = QStringLiteral("sealedColumns");
// The tables whose rows' sealed values were bound to their rows
// (RecordType::boxBinding).
const QString rowBoundTablesKey = QStringLiteral("rowBoundTables");
// The one-time passes that ran to the end (ModelContainer::hasCompletedPass).
const QString completedPassesKey = QStringLiteral("completedPasses");
// The tables whose keyed digests were cut to their stored length
// (sealedvalue::keyedDigestLength), and the rewrites of rows
// (RecordType::rowRewrites, "Table.name") that ran.
const QString shortKeyedDigestsKey = QStringLiteral("shortKeyedDigests");
const QString rowRewritesKey = QStringLiteral("rowRewrites");
// Followed by a table's name; the value is the key the note covers, then its columns.
const QString comparedRowsKeyPrefix = QStringLiteral("comparedRows:");
// Notes taken in this run, written into the file as it is closed (TEMP: in
// this connection's memory alone).
const QString pendingNotesTable = QStringLiteral("vorlen_pending_notes");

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

Expected<QStringList> readColumnList(sqlite3* db, const QString& key)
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

Expected<void> writeColumnList(sqlite3* db, const QString& key, const QStringList& columns)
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
        if (const QByteArray* bytes = std::get_if<QByteArray>(&stored); bytes && sealedvalue::isSealed(*bytes))
            continue;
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

QString columnDefinition(const RecordColumn& column)
{
    return quotedIdentifier(column.name) + QLatin1Char(' ') + columnTypeName(column.type);
}

Expected<QStringList> existingColumns(sqlite3* db, const QString& table)
{
    Expected<SqliteStatement> info = SqliteStatement::prepare(db, QStringLiteral("SELECT name FROM pragma_table_info(?)"));
    if (!info)
        return std::unexpected(info.error());
    VORLEN_TRY(info->bind(1, table));
    QStringList existing;
    while (VORLEN_TRY(info->step()))
        existing.append(sqlvalue::toText(info->column(0)));
    return existing;
}

// A table made before some of its columns were declared gains them. An
// added column would come after the lazy byte columns, and reading it would
// then walk their overflow pages for every row: the table is written again
// in the declared order instead, when it holds nothing else. Gives the rows
// written again.
Expected<qint64> addMissingColumns(sqlite3* db, const RecordType& type, const QStringList& existing)
{
    QStringList missing;
    QStringList declared { QStringLiteral("pk") };
    for (const RecordColumn& column : type.columns) {
        declared.append(column.name);
        if (!existing.contains(column.name))
            missing.append(column.name);
    }
    if (missing.isEmpty())
        return 0;
    const bool onlyDeclared = std::all_of(existing.cbegin(), existing.cend(), [&](const QString& name) { return declared.contains(name); });
    if (!onlyDeclared) {
        for (const RecordColumn& column : type.columns) {
            if (missing.contains(column.name))
                VORLEN_TRY(sqliteExecute(db, QStringLiteral("ALTER TABLE %1 ADD COLUMN %2").arg(quotedIdentifier(type.tableName), columnDefinition(column))));
        }
        return 0;
    }
    const QString table = quotedIdentifier(type.tableName);
    const QString rewritten = quotedIdentifier(type.tableName + QStringLiteral("_rewritten"));
    QStringList definitions { QStringLiteral("pk INTEGER PRIMARY KEY") };
    for (const RecordColumn& column : type.columns)
        definitions.append(columnDefinition(column));
    QStringList carried;
    for (const QString& name : existing)
        carried.append(quotedIdentifier(name));
    VORLEN_TRY(sqliteExecute(db, QStringLiteral("CREATE TABLE %1 (%2)").arg(rewritten, definitions.join(QStringLiteral(", ")))));
    VORLEN_TRY(sqliteExecute(db, QStringLiteral("INSERT INTO %1 (%2) SELECT %2 FROM %3").arg(rewritten, carried.join(QStringLiteral(", ")), table)));
    const qint64 written = sqlite3_changes64(db);
    VORLEN_TRY(sqliteExecute(db, QStringLiteral("DROP TABLE %1").arg(table)));
    VORLEN_TRY(sqliteExecute(db, QStringLiteral("ALTER TABLE %1 RENAME TO %2").arg(rewritten, table)));
    return written;
}

// What a row's binding column holds names the row in its boxes' binding,
// in the column's stored form.
QByteArray storedRowBinding(const RecordColumn& binding, const SqlValue& stored)
{
    return sealedvalue::rowBinding(binding.storedForm ? binding.storedForm(stored) : stored);
}

// Seals what a row holds in the clear in the columns marked sealed: the
// scalar ones into the row's box (their own columns then hold NULL, or the
// keyed digest), each lazy one on its own. Rows are read into a record of
// the type, so that they are sealed exactly as a save seals them. Gives the
// rows written again.
Expected<qint64> sealStoredValues(sqlite3* db, const RecordType& type, const RowSealing& sealing)
{
    qint64 converted = 0;
    const QString table = quotedIdentifier(type.tableName);
    if (type.hasSealedBox()) {
        QStringList eager;
        QList<const RecordColumn*> columns;
        for (const RecordColumn& column : type.columns) {
            if (!column.isLazy() && !column.sealedBox) {
                eager.append(quotedIdentifier(column.name));
                columns.append(&column);
            }
        }
        QStringList assignments { QStringLiteral("sealedFields = ?") };
        QList<const RecordColumn*> sealed;
        for (const RecordColumn* column : columns) {
            if (column->sealed) {
                assignments.append(quotedIdentifier(column->name) + QStringLiteral(" = ?"));
                sealed.append(column);
            }
        }
        Expected<SqliteStatement> select = SqliteStatement::prepare(db,
            QStringLiteral("SELECT pk, %1 FROM %2 WHERE sealedFields IS NULL").arg(eager.join(QStringLiteral(", ")), table));
        if (!select)
            return std::unexpected(select.error());
        Expected<SqliteStatement> update = SqliteStatement::prepare(db,
            QStringLiteral("UPDATE %1 SET %2 WHERE pk = ?").arg(table, assignments.join(QStringLiteral(", "))));
        if (!update)
            return std::unexpected(update.error());
        const QByteArray context = type.tableName.toUtf8();
        while (VORLEN_TRY(select->step())) {
            std::shared_ptr<PersistentModel> record = type.make();
            for (qsizetype index = 0; index < columns.size(); ++index)
                columns[index]->set(*record, select->column(int(index) + 1));
            if (type.sealsRow && !type.sealsRow(*record))
                continue;
            QList<SqlValue> values;
            for (const RecordColumn* column : sealed)
                values.append(column->get(*record));
            const std::optional<QByteArray> row = type.rowBinding(*record);
            update->reset();
            int bind = 1;
            VORLEN_TRY(update->bind(bind++, sealedvalue::sealed(sealing, sealedvalue::encodeValues(values), context,
                                                row ? std::optional<QByteArrayView>(*row) : std::nullopt)));
            for (qsizetype index = 0; index < sealed.size(); ++index)
                VORLEN_TRY(update->bind(bind++, sealed[index]->keyed ? sealedvalue::keyedDigest(sealing, values[index]) : SqlValue()));
            VORLEN_TRY(update->bind(bind, select->column(0)));
            VORLEN_TRY(update->run());
            ++converted;
        }
    }
    const RecordColumn* binding = type.bindingColumn();
    for (const RecordColumn& column : type.columns) {
        if (!column.isLazy() || !column.sealed)
            continue;
        const QString name = quotedIdentifier(column.name);
        Expected<SqliteStatement> select = SqliteStatement::prepare(db,
            QStringLiteral("SELECT pk, %1, %3 FROM %2 WHERE %1 IS NOT NULL")
                .arg(name, table, binding ? quotedIdentifier(binding->name) : QStringLiteral("NULL")));
        if (!select)
            return std::unexpected(select.error());
        Expected<SqliteStatement> update = SqliteStatement::prepare(db,
            QStringLiteral("UPDATE %1 SET %2 = ? WHERE pk = ?").arg(table, name));
        if (!update)
            return std::unexpected(update.error());
        const QByteArray context = type.tableName.toUtf8() + '.' + column.name.toUtf8();
        while (VORLEN_TRY(select->step())) {
            const std::optional<QByteArray> bytes = sqlvalue::toOptionalBytes(select->column(1));
            if (!bytes || sealedvalue::isSealed(*bytes))
                continue;
            const std::optional<QByteArray> row = binding ? std::optional(storedRowBinding(*binding, select->column(2))) : std::nullopt;
            update->reset();
            VORLEN_TRY(update->bind(1, sealedvalue::sealed(sealing, *bytes, context, row ? std::optional<QByteArrayView>(*row) : std::nullopt)));
            VORLEN_TRY(update->bind(2, select->column(0)));
            VORLEN_TRY(update->run());
            ++converted;
        }
    }
    return converted;
}

// Seals again, bound to their rows, the boxes and sealed byte fields of a
// type that binds them (RecordType::boxBinding) and that an earlier build
// bound to the table alone. What does not open here (another key, damage)
// is left as it is: a launch that opens it later seals it again then.
// Gives the rows written again.
Expected<qint64> bindSealedValuesToRows(sqlite3* db, const RecordType& type, const RowSealing& sealing)
{
    const RecordColumn* binding = type.bindingColumn();
    if (!binding)
        return 0;
    struct Sealed {
        QString name;
        QByteArray context;
    };
    QList<Sealed> sealed;
    if (type.hasSealedBox())
        sealed.append({ QStringLiteral("sealedFields"), type.tableName.toUtf8() });
    for (const RecordColumn& column : type.columns) {
        if (column.isLazy() && column.sealed)
            sealed.append({ column.name, type.tableName.toUtf8() + '.' + column.name.toUtf8() });
    }
    if (sealed.isEmpty())
        return 0;
    const QString table = quotedIdentifier(type.tableName);
    QStringList names;
    QStringList assignments;
    for (const Sealed& column : std::as_const(sealed)) {
        names.append(quotedIdentifier(column.name));
        assignments.append(quotedIdentifier(column.name) + QStringLiteral(" = ?"));
    }
    SqliteStatement select = VORLEN_TRY(SqliteStatement::prepare(db,
        QStringLiteral("SELECT pk, %1, %2 FROM %3").arg(quotedIdentifier(binding->name), names.join(QStringLiteral(", ")), table)));
    SqliteStatement update = VORLEN_TRY(SqliteStatement::prepare(db,
        QStringLiteral("UPDATE %1 SET %2 WHERE pk = ?").arg(table, assignments.join(QStringLiteral(", ")))));
    qint64 rewritten = 0;
    while (VORLEN_TRY(select.step())) {
        const QByteArray row = storedRowBinding(*binding, select.column(1));
        QList<SqlValue> values;
        bool changed = false;
        for (qsizetype index = 0; index < sealed.size(); ++index) {
            SqlValue value = select.column(int(index) + 2);
            if (const QByteArray* bytes = std::get_if<QByteArray>(&value); bytes && sealedvalue::isBoundToTableOnly(*bytes)) {
                if (const std::optional<QByteArray> plaintext = sealedvalue::opened(sealing, *bytes, sealed[index].context)) {
                    value = sealedvalue::sealed(sealing, *plaintext, sealed[index].context, QByteArrayView(row));
                    changed = true;
                }
            }
            values.append(std::move(value));
        }
        if (!changed)
            continue;
        update.reset();
        int bind = 1;
        for (const SqlValue& value : std::as_const(values))
            VORLEN_TRY(update.bind(bind++, value));
        VORLEN_TRY(update.bind(bind, select.column(0)));
        VORLEN_TRY(update.run());
        ++rewritten;
    }
    return rewritten;
}

// The index of a looked-up column, of its values' first bytes where the
// type says so (RecordType::indexedPrefixBytes). An index an earlier build
// made of whole values is made again; gives the rows it indexes then.
Expected<qint64> createIndex(sqlite3* db, const RecordType& type, const QString& column)
{
    const QString name = type.tableName + QLatin1Char('_') + column;
    const int prefixBytes = type.indexedPrefixBytes.value(column);
    const QString key = prefixBytes > 0 ? QStringLiteral("substr(%1, 1, %2)").arg(quotedIdentifier(column)).arg(prefixBytes)
                                        : quotedIdentifier(column);
    qint64 rewritten = 0;
    if (prefixBytes > 0) {
        // Each statement ends before the index is dropped: one still reading
        // the schema would lock it.
        const bool ofWholeValues = VORLEN_TRY([&]() -> Expected<bool> {
            SqliteStatement whole = VORLEN_TRY(SqliteStatement::prepare(db,
                QStringLiteral("SELECT count(*) FROM pragma_index_xinfo(?) WHERE cid >= 0 AND key = 1")));
            VORLEN_TRY(whole.bind(1, name));
            return VORLEN_TRY(whole.step()) && sqlvalue::toInteger(whole.column(0)) > 0;
        }());
        if (ofWholeValues) {
            rewritten = VORLEN_TRY([&]() -> Expected<qint64> {
                SqliteStatement count = VORLEN_TRY(SqliteStatement::prepare(db, QStringLiteral("SELECT count(*) FROM %1").arg(quotedIdentifier(type.tableName))));
                return VORLEN_TRY(count.step()) ? sqlvalue::toInteger(count.column(0)) : 0;
            }());
            VORLEN_TRY(sqliteExecute(db, QStringLiteral("DROP INDEX %1").arg(quotedIdentifier(name))));
        }
    }
    VORLEN_TRY(sqliteExecute(db, QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (%3)")
                                     .arg(quotedIdentifier(name), quotedIdentifier(type.tableName), key)));
    return rewritten;
}

// Keyed digests an earlier build kept whole are cut to the length this one
// keeps: the digest's first bytes are what a lookup now binds. Only rows with
// a box hold keyed digests; a row without one keeps its value in the clear.
Expected<qint64> shortenKeyedDigests(sqlite3* db, const RecordType& type)
{
    const auto box = std::find_if(type.columns.cbegin(), type.columns.cend(), [](const RecordColumn& column) { return column.sealedBox; });
    if (box == type.columns.cend())
        return 0;
    qint64 shortened = 0;
    for (const RecordColumn& column : type.columns) {
        if (!column.keyed)
            continue;
        VORLEN_TRY(sqliteExecute(db, QStringLiteral("UPDATE %1 SET %2 = substr(%2, 1, %4) WHERE %3 IS NOT NULL AND typeof(%2) = 'blob' "
                                                    "AND length(%2) > %4")
                                         .arg(quotedIdentifier(type.tableName), quotedIdentifier(column.name), quotedIdentifier(box->name))
                                         .arg(sealedvalue::keyedDigestLength)));
        shortened += sqlite3_changes64(db);
    }
    return shortened;
}

QString comparedRowsKey(const QString& table)
{
    return comparedRowsKeyPrefix + table;
}

QString quotedText(QString text)
{
    return QLatin1Char('\'') + text.replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\'');
}

Expected<void> forgetComparedRows(sqlite3* db)
{
    return sqliteExecute(db, QStringLiteral("DELETE FROM %1 WHERE substr(key, 1, %2) = %3")
                                 .arg(quotedIdentifier(metadataTable))
                                 .arg(comparedRowsKeyPrefix.size())
                                 .arg(quotedText(comparedRowsKeyPrefix)));
}

// The note's triggers: on this connection only (TEMP), so that no other
// build ever finds them in the file, and made again at every open.
Expected<void> watchComparedRows(sqlite3* db, const QString& table, const QStringList& columns)
{
    const QString key = quotedText(comparedRowsKey(table));
    VORLEN_TRY(sqliteExecute(db, QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS %1 (key TEXT PRIMARY KEY, value TEXT)").arg(quotedIdentifier(pendingNotesTable))));
    // The larger key of the file's note and this run's.
    const QString upTo = QStringLiteral("max(coalesce(CAST((SELECT value FROM %1 WHERE key = %3) AS INTEGER), -1), "
                                        "coalesce(CAST((SELECT value FROM %2 WHERE key = %3) AS INTEGER), -1))")
                             .arg(quotedIdentifier(metadataTable), quotedIdentifier(pendingNotesTable), key);
    const QString forget = QStringLiteral("BEGIN DELETE FROM %1 WHERE key = %3; DELETE FROM %2 WHERE key = %3; END")
                               .arg(quotedIdentifier(metadataTable), quotedIdentifier(pendingNotesTable), key);
    const QString changedName = quotedIdentifier(QStringLiteral("vorlen_compared_changed_") + table);
    const QString storedName = quotedIdentifier(QStringLiteral("vorlen_compared_stored_") + table);
    QStringList names { QStringLiteral("pk") };
    QStringList changed { QStringLiteral("old.pk IS NOT new.pk") };
    for (const QString& column : columns) {
        names.append(quotedIdentifier(column));
        changed.append(QStringLiteral("old.%1 IS NOT new.%1").arg(quotedIdentifier(column)));
    }
    VORLEN_TRY(sqliteExecute(db, QStringLiteral("DROP TRIGGER IF EXISTS temp.%1").arg(changedName)));
    VORLEN_TRY(sqliteExecute(db, QStringLiteral("DROP TRIGGER IF EXISTS temp.%1").arg(storedName)));
    VORLEN_TRY(sqliteExecute(db, QStringLiteral("CREATE TEMP TRIGGER %1 AFTER UPDATE OF %2 ON %3 WHEN (%4) AND (old.pk <= %5 OR new.pk <= %5) %6")
                                     .arg(changedName, names.join(QStringLiteral(", ")), quotedIdentifier(table),
                                         changed.join(QStringLiteral(" OR ")), upTo, forget)));
    return sqliteExecute(db, QStringLiteral("CREATE TEMP TRIGGER %1 AFTER INSERT ON %2 WHEN new.pk <= %3 %4")
                                 .arg(storedName, quotedIdentifier(table), upTo, forget));
}

struct ComparedRowsNote {
    qint64 upTo = 0;
    QStringList columns;
};

Expected<std::optional<ComparedRowsNote>> readComparedRows(sqlite3* db, const QString& table)
{
    QStringList words = VORLEN_TRY(readColumnList(db, comparedRowsKey(table)));
    bool isNumber = false;
    const qint64 upTo = words.isEmpty() ? 0 : words.takeFirst().toLongLong(&isNumber);
    if (!isNumber)
        return std::nullopt;
    return ComparedRowsNote { upTo, words };
}

Expected<void> watchEveryComparedTable(sqlite3* db, const QList<const RecordType*>& schema)
{
    for (const RecordType* type : schema) {
        if (const std::optional<ComparedRowsNote> note = VORLEN_TRY(readComparedRows(db, type->tableName)))
            VORLEN_TRY(watchComparedRows(db, type->tableName, note->columns));
    }
    return {};
}

Expected<void> createTables(sqlite3* db, const QList<const RecordType*>& schema, bool recordVersion, bool earlierVersion,
    const RowSealing* sealing, qint64& convertedRows)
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
                definitions.append(columnDefinition(column));
            VORLEN_TRY(sqliteExecute(db, QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (%2)")
                                             .arg(quotedIdentifier(type->tableName), definitions.join(QStringLiteral(", ")))));
            convertedRows += VORLEN_TRY(addMissingColumns(db, *type, VORLEN_TRY(existingColumns(db, type->tableName))));
            for (const QString& column : type->indexedColumns)
                convertedRows += VORLEN_TRY(createIndex(db, *type, column));
        }
        // Rows written before a column was stored compactly, or sealed, are
        // converted once, in this same transaction; the metadata remembers
        // which columns were, so later launches read nothing for it.
        const QStringList done = VORLEN_TRY(readColumnList(db, storedFormsKey));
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
            VORLEN_TRY(writeColumnList(db, storedFormsKey, compact));
        if (sealing) {
            const QStringList sealedDone = VORLEN_TRY(readColumnList(db, sealedColumnsKey));
            QStringList sealed;
            for (const RecordType* type : schema) {
                QStringList columns;
                for (const RecordColumn& column : type->columns) {
                    if (column.sealed)
                        columns.append(type->tableName + QLatin1Char('.') + column.name);
                }
                sealed.append(columns);
                if (!recordVersion && std::any_of(columns.cbegin(), columns.cend(), [&](const QString& name) { return !sealedDone.contains(name); }))
                    convertedRows += VORLEN_TRY(sealStoredValues(db, *type, *sealing));
            }
            sealed.sort();
            if (!sealed.isEmpty() && sealed != sealedDone)
                VORLEN_TRY(writeColumnList(db, sealedColumnsKey, sealed));
            const QStringList boundDone = VORLEN_TRY(readColumnList(db, rowBoundTablesKey));
            QStringList bound;
            for (const RecordType* type : schema) {
                if (!type->bindingColumn())
                    continue;
                bound.append(type->tableName);
                if (!recordVersion && !boundDone.contains(type->tableName))
                    convertedRows += VORLEN_TRY(bindSealedValuesToRows(db, *type, *sealing));
            }
            bound.sort();
            if (!bound.isEmpty() && bound != boundDone)
                VORLEN_TRY(writeColumnList(db, rowBoundTablesKey, bound));
        }
        // After the sealing above, which writes keyed digests at their new length.
        const QStringList shortDone = VORLEN_TRY(readColumnList(db, shortKeyedDigestsKey));
        QStringList shortened;
        const QStringList rewritesDone = VORLEN_TRY(readColumnList(db, rowRewritesKey));
        QStringList rewrites;
        for (const RecordType* type : schema) {
            if (std::any_of(type->columns.cbegin(), type->columns.cend(), [](const RecordColumn& column) { return column.keyed; })) {
                shortened.append(type->tableName);
                if (!recordVersion && !shortDone.contains(type->tableName))
                    convertedRows += VORLEN_TRY(shortenKeyedDigests(db, *type));
            }
            for (const auto& [name, statement] : type->rowRewrites) {
                const QString rewrite = type->tableName + QLatin1Char('.') + name;
                rewrites.append(rewrite);
                if (!recordVersion && !rewritesDone.contains(rewrite)) {
                    VORLEN_TRY(sqliteExecute(db, statement));
                    convertedRows += sqlite3_changes64(db);
                }
            }
        }
        shortened.sort();
        if (!shortened.isEmpty() && shortened != shortDone)
            VORLEN_TRY(writeColumnList(db, shortKeyedDigestsKey, shortened));
        rewrites.sort();
        if (!rewrites.isEmpty() && rewrites != rewritesDone)
            VORLEN_TRY(writeColumnList(db, rowRewritesKey, rewrites));
        if (earlierVersion)
            VORLEN_TRY(recordCurrentVersion(db));
        // Rows rewritten here were changed with no note watching them.
        if (convertedRows > 0 || earlierVersion)
            VORLEN_TRY(forgetComparedRows(db));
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
                                                     .arg(quotedIdentifier(metadataTable), quotedIdentifier(pendingNotesTable)));
    if (written)
        written = sqliteExecute(m_db, QStringLiteral("INSERT INTO main.%1 (key, value) SELECT key, value FROM temp.%2")
                                          .arg(quotedIdentifier(metadataTable), quotedIdentifier(pendingNotesTable)));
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
    Expected<std::optional<QString>> stored = readStoredVersion(db);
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
        Expected<void> tables = createTables(db, schema, !stored->has_value(), earlierVersion, configuration.sealing.get(), convertedRows);
        if (!tables)
            return fail(tables.error());
        if (Expected<void> watched = watchEveryComparedTable(db, schema); !watched)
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

Expected<bool> ModelContainer::hasCompletedPass(const QString& name) const
{
    return VORLEN_TRY(readColumnList(m_db, completedPassesKey)).contains(name);
}

Expected<void> ModelContainer::recordCompletedPass(const QString& name)
{
    QStringList done = VORLEN_TRY(readColumnList(m_db, completedPassesKey));
    if (done.contains(name))
        return {};
    done.append(name);
    done.sort();
    return writeCompletedPasses(done);
}

Expected<QStringList> ModelContainer::completedPasses() const
{
    return readColumnList(m_db, completedPassesKey);
}

Expected<void> ModelContainer::forgetCompletedPass(const QString& name)
{
    QStringList done = VORLEN_TRY(readColumnList(m_db, completedPassesKey));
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
    Expected<void> written = writeColumnList(m_db, completedPassesKey, done);
    if (began)
        written = written ? sqliteExecute(m_db, QStringLiteral("COMMIT")) : written;
    if (!written && began && !sqlite3_get_autocommit(m_db))
        (void)sqliteExecute(m_db, QStringLiteral("ROLLBACK"));
    return written;
}

Expected<std::optional<qint64>> ModelContainer::rowsComparedUpTo(const RecordType& type, const QStringList& columns) const
{
    const std::optional<ComparedRowsNote> note = VORLEN_TRY(readComparedRows(m_db, type.tableName));
    if (!note || note->columns != columns)
        return std::nullopt;
    return note->upTo;
}

Expected<void> ModelContainer::noteRowsComparedUpTo(const RecordType& type, const QStringList& columns, qint64 upTo)
{
    if (m_configuration.readOnly)
        return {};
    const std::optional<ComparedRowsNote> note = VORLEN_TRY(readComparedRows(m_db, type.tableName));
    if (note && note->columns == columns && note->upTo == upTo)
        return {};
    // Kept in memory until the file is closed: a write of the metadata now
    // would leave its page in the log for the whole run, where a file cut
    // short under the program is read from it instead of failing to open.
    // The watch goes first: a note never stands unwatched.
    VORLEN_TRY(watchComparedRows(m_db, type.tableName, columns));
    Expected<SqliteStatement> insert = SqliteStatement::prepare(m_db,
        QStringLiteral("INSERT OR REPLACE INTO temp.%1 (key, value) VALUES (?, ?)").arg(quotedIdentifier(pendingNotesTable)));
    if (!insert)
        return std::unexpected(insert.error());
    VORLEN_TRY(insert->bind(1, comparedRowsKey(type.tableName)));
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
