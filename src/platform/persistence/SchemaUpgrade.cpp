/*
 * Brings a database file to the tables, columns and indexes of a given schema, and converts rows
 * that are still in earlier forms. Everything runs in one transaction: tables and indexes first,
 * then stored forms, sealing, binding to rows, digest lengths and each type's own rewrites, in an
 * order where later steps rely on earlier ones. Lists in the metadata name what each conversion
 * has covered, so that it runs only for names not yet listed. The helpers give the number of rows
 * they wrote, and the sum decides whether the compared rows are forgotten at the end.
 */
#include "platform/persistence/SchemaUpgrade.h"

#include "platform/persistence/ModelContainer.h"
#include "platform/persistence/ModelMetadata.h"
#include "platform/persistence/RowSealing.h"
#include "platform/persistence/SqliteStatement.h"

#include <algorithm>
#include <sqlite3.h>

namespace vorlen {

namespace {

// With no default case a compiler can warn about an enumerator left out. The last line serves a
// value outside the enumerators; SQLite stores what goes into a BLOB column without converting it.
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
        // A sealed value is a mark and a box, not content in an older form; converting it would
        // spoil the box.
        if (const QByteArray* bytes = std::get_if<QByteArray>(&stored); bytes && sealedvalue::isSealed(*bytes))
            continue;
        const SqlValue wanted = column.storedForm(stored);
        // A value already in its stored form is neither written nor counted. This relies on
        // storedForm giving its own output back unchanged.
        if (wanted == stored)
            continue;
        // SQLite refuses new bindings on a statement that has been stepped and not reset.
        update->reset();
        VORLEN_TRY(update->bind(1, wanted));
        VORLEN_TRY(update->bind(2, select->column(0)));
        VORLEN_TRY(update->run());
        ++converted;
    }
    return converted;
}

// Used alike for new tables, added columns and rewritten tables, so a column is declared the same
// by each route. It sets no constraint and no default: a column added to rows already there reads
// as NULL.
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
    // The type's columns do not list `pk`, yet the file's do. Left out here, it would count as an
    // undeclared column, and no table would ever be rewritten in order.
    QStringList declared { QStringLiteral("pk") };
    for (const RecordColumn& column : type.columns) {
        declared.append(column.name);
        if (!existing.contains(column.name))
            missing.append(column.name);
    }
    if (missing.isEmpty())
        return 0;
    // A column the type does not declare would be lost in a rewrite, as the new table has no place
    // for it. Such a table keeps its layout and gets the missing columns at its end.
    const bool onlyDeclared = std::all_of(existing.cbegin(), existing.cend(), [&](const QString& name) { return declared.contains(name); });
    if (!onlyDeclared) {
        for (const RecordColumn& column : type.columns) {
            if (missing.contains(column.name))
                VORLEN_TRY(sqliteExecute(db, QStringLiteral("ALTER TABLE %1 ADD COLUMN %2").arg(quotedIdentifier(type.tableName), columnDefinition(column))));
        }
        // Adding a column this way changes the table's definition and no row, so there is nothing
        // to count.
        return 0;
    }
    const QString table = quotedIdentifier(type.tableName);
    const QString rewritten = quotedIdentifier(type.tableName + QStringLiteral("_rewritten"));
    QStringList definitions { QStringLiteral("pk INTEGER PRIMARY KEY") };
    for (const RecordColumn& column : type.columns)
        definitions.append(columnDefinition(column));
    // Only the columns the old table had are copied, `pk` among them, so rows keep their keys.
    // With a, b and c declared and pk, a and c in the file, the new table has pk, a, b, c, and b
    // is NULL in the copied rows.
    QStringList carried;
    for (const QString& name : existing)
        carried.append(quotedIdentifier(name));
    VORLEN_TRY(sqliteExecute(db, QStringLiteral("CREATE TABLE %1 (%2)").arg(rewritten, definitions.join(QStringLiteral(", ")))));
    VORLEN_TRY(sqliteExecute(db, QStringLiteral("INSERT INTO %1 (%2) SELECT %2 FROM %3").arg(rewritten, carried.join(QStringLiteral(", ")), table)));
    // Counts the rows of the latest INSERT, UPDATE or DELETE, so it is read right after the copy.
    const qint64 written = sqlite3_changes64(db);
    // Dropping the table drops its indexes too, which is why apply() creates indexes only after
    // this function has run. The old table must also be gone before the new one can take its name.
    VORLEN_TRY(sqliteExecute(db, QStringLiteral("DROP TABLE %1").arg(table)));
    VORLEN_TRY(sqliteExecute(db, QStringLiteral("ALTER TABLE %1 RENAME TO %2").arg(rewritten, table)));
    return written;
}

// What a row's binding column holds names the row in its boxes' binding,
// in the column's stored form.
QByteArray storedRowBinding(const RecordColumn& binding, const SqlValue& stored)
{
    // A row whose binding column still holds an earlier form gets the same name as after its
    // conversion. Bound to the raw value, its box would stop opening once the column was
    // converted.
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
        // `eager` and `columns` grow together, so the column at position i is read from result
        // column i + 1, after `pk`. Lazy columns are left to the second half of the function, and
        // the box column is what this half fills.
        QStringList eager;
        QList<const RecordColumn*> columns;
        for (const RecordColumn& column : type.columns) {
            if (!column.isLazy() && !column.sealedBox) {
                eager.append(quotedIdentifier(column.name));
                columns.append(&column);
            }
        }
        // The order of the assignments fixes the parameters: with two sealed columns, the box is
        // 1, the columns are 2 and 3, and `pk` is 4. The binds below count up in the same order.
        QStringList assignments { QStringLiteral("sealedFields = ?") };
        QList<const RecordColumn*> sealed;
        for (const RecordColumn* column : columns) {
            if (column->sealed) {
                assignments.append(quotedIdentifier(column->name) + QStringLiteral(" = ?"));
                sealed.append(column);
            }
        }
        // A row that has a box is passed over: its sealed columns now hold NULL or digests, and
        // sealing those would replace the true values in the box.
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
            // A new record for each row, so that no field carries over from the row before.
            std::shared_ptr<PersistentModel> record = type.make();
            for (qsizetype index = 0; index < columns.size(); ++index)
                columns[index]->set(*record, select->column(int(index) + 1));
            // The type may want some rows left in the clear. Such a row keeps its values and a
            // NULL box. The test comes after all the eager columns are set, since it may look at
            // any of them.
            if (type.sealsRow && !type.sealsRow(*record))
                continue;
            // Values go in by the order of the type's columns. The encoding holds no names, so
            // whoever opens the box must take them out by the same order.
            QList<SqlValue> values;
            for (const RecordColumn* column : sealed)
                values.append(column->get(*record));
            // Kept in a variable of its own because the view passed to sealed() points into it.
            const std::optional<QByteArray> row = type.rowBinding(*record);
            update->reset();
            int bind = 1;
            VORLEN_TRY(update->bind(bind++, sealedvalue::sealed(sealing, sealedvalue::encodeValues(values), context,
                                                row ? std::optional<QByteArrayView>(*row) : std::nullopt)));
            // The clear value leaves its column in the same UPDATE that stores the box, so no row
            // has its value in neither place. A keyed column gets the digest that lookups need,
            // any other sealed column NULL.
            for (qsizetype index = 0; index < sealed.size(); ++index)
                VORLEN_TRY(update->bind(bind++, sealed[index]->keyed ? sealedvalue::keyedDigest(sealing, values[index]) : SqlValue()));
            VORLEN_TRY(update->bind(bind, select->column(0)));
            VORLEN_TRY(update->run());
            ++converted;
        }
    }
    // May be null for a type whose boxes are not bound to rows. The query below then selects a
    // literal NULL in the binding's place, so the result columns keep their positions.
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
        // Table and column, as in "notes.body", where the row's box has the table name alone. A
        // lazy value therefore does not open as a row's box, nor in another column.
        const QByteArray context = type.tableName.toUtf8() + '.' + column.name.toUtf8();
        while (VORLEN_TRY(select->step())) {
            const std::optional<QByteArray> bytes = sqlvalue::toOptionalBytes(select->column(1));
            // Sealed and clear values can stand side by side in one column, for instance when the
            // type is gone over again because another column became sealed. Sealing a sealed value
            // would put a box inside a box.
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
    // One column that holds sealed bytes, with the context its values were sealed under. The
    // contexts must be spelled as in sealStoredValues(), or the old boxes do not open.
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
    // One UPDATE assigns all the sealed columns of a row. In the SELECT, `pk` is column 0, the
    // binding column 1, and the sealed columns follow from 2 in the order of `sealed`.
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
            // NULL, clear bytes and boxes already bound to their row fall through unchanged.
            if (const QByteArray* bytes = std::get_if<QByteArray>(&value); bytes && sealedvalue::isBoundToTableOnly(*bytes)) {
                // Opened without a row, as it was sealed. When one value does not open, the others
                // of the same row are still bound.
                if (const std::optional<QByteArray> plaintext = sealedvalue::opened(sealing, *bytes, sealed[index].context)) {
                    // `bytes` points into `value`, so it must not be used after this assignment.
                    // The plaintext is a copy of its own.
                    value = sealedvalue::sealed(sealing, *plaintext, sealed[index].context, QByteArrayView(row));
                    changed = true;
                }
            }
            // Added whether changed or not: the UPDATE assigns each of these columns, and a value
            // missing here would shift the ones after it.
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
    // The name does not tell whether the index is of whole values or of prefixes, so the
    // definition has to be looked at below.
    const QString name = type.tableName + QLatin1Char('_') + column;
    const int prefixBytes = type.indexedPrefixBytes.value(column);
    // A prefix of 8 on the column `digest` gives substr("digest", 1, 8). SQLite uses an index on
    // an expression only for queries that write the same expression, so lookups must spell it the
    // same way.
    const QString key = prefixBytes > 0 ? QStringLiteral("substr(%1, 1, %2)").arg(quotedIdentifier(column)).arg(prefixBytes)
                                        : quotedIdentifier(column);
    qint64 rewritten = 0;
    if (prefixBytes > 0) {
        // Each statement ends before the index is dropped: one still reading
        // the schema would lock it.
        const bool ofWholeValues = VORLEN_TRY([&]() -> Expected<bool> {
            // SQLite reports an expression in an index with a negative cid, and so too the rowid
            // it adds at the end. An index on the plain column therefore counts 1, while one on
            // substr() counts 0, as does an index that does not exist.
            SqliteStatement whole = VORLEN_TRY(SqliteStatement::prepare(db,
                QStringLiteral("SELECT count(*) FROM pragma_index_xinfo(?) WHERE cid >= 0 AND key = 1")));
            VORLEN_TRY(whole.bind(1, name));
            return VORLEN_TRY(whole.step()) && sqlvalue::toInteger(whole.column(0)) > 0;
        }());
        if (ofWholeValues) {
            // The new index is built from each row of the table, so the whole row count is
            // reported.
            rewritten = VORLEN_TRY([&]() -> Expected<qint64> {
                SqliteStatement count = VORLEN_TRY(SqliteStatement::prepare(db, QStringLiteral("SELECT count(*) FROM %1").arg(quotedIdentifier(type.tableName))));
                return VORLEN_TRY(count.step()) ? sqlvalue::toInteger(count.column(0)) : 0;
            }());
            VORLEN_TRY(sqliteExecute(db, QStringLiteral("DROP INDEX %1").arg(quotedIdentifier(name))));
        }
    }
    // Does nothing when an index of this name exists. That is why an index of whole values is
    // dropped first: it would otherwise stay in place under the same name.
    VORLEN_TRY(sqliteExecute(db, QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (%3)")
                                     .arg(quotedIdentifier(name), quotedIdentifier(type.tableName), key)));
    return rewritten;
}

// Keyed digests an earlier build kept whole are cut to the length this one
// keeps: the digest's first bytes are what a lookup now binds. Only rows with
// a box hold keyed digests; a row without one keeps its value in the clear.
Expected<qint64> shortenKeyedDigests(sqlite3* db, const RecordType& type)
{
    // The box column is needed by name in the condition below. A type without one has no digests
    // to cut.
    const auto box = std::find_if(type.columns.cbegin(), type.columns.cend(), [](const RecordColumn& column) { return column.sealedBox; });
    if (box == type.columns.cend())
        return 0;
    qint64 shortened = 0;
    for (const RecordColumn& column : type.columns) {
        if (!column.keyed)
            continue;
        // For a blob, length() and substr() count bytes: a digest of 32 bytes keeps its first 8,
        // and one of 8 is not touched, so running this again changes nothing. The typeof test
        // keeps text and numbers out.
        VORLEN_TRY(sqliteExecute(db, QStringLiteral("UPDATE %1 SET %2 = substr(%2, 1, %4) WHERE %3 IS NOT NULL AND typeof(%2) = 'blob' "
                                                    "AND length(%2) > %4")
                                         .arg(quotedIdentifier(type.tableName), quotedIdentifier(column.name), quotedIdentifier(box->name))
                                         .arg(sealedvalue::keyedDigestLength)));
        // Counted column by column: a row with two digests cut adds two.
        shortened += sqlite3_changes64(db);
    }
    return shortened;
}

} // namespace

// `convertedRows` is added to, not set, and is not put back when the work is rolled back, so it
// counts only after success. With `recordVersion` the conversions are skipped and their lists just
// filled in. `sealing` may be null: clear values then stay as they are.
Expected<void> SchemaUpgrade::apply(sqlite3* db, const QList<const RecordType*>& schema, bool recordVersion, bool earlierVersion,
    const RowSealing* sealing, qint64& convertedRows)
{
    // IMMEDIATE takes the write lock at once, so no other connection can write between the reads
    // and the updates below. When this fails no transaction is open, and returning directly is
    // right.
    VORLEN_TRY(sqliteExecute(db, QStringLiteral("BEGIN IMMEDIATE")));
    // A lambda, so that an early return from any step still reaches the ROLLBACK below.
    auto body = [&]() -> Expected<void> {
        // The metadata table made here has no unique key, so a second pass with this flag would
        // add a second version row instead of replacing the first.
        if (recordVersion) {
            VORLEN_TRY(sqliteExecute(db, QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (key TEXT, value TEXT)").arg(quotedIdentifier(ModelMetadata::metadataTable))));
            Expected<SqliteStatement> insert = SqliteStatement::prepare(db,
                QStringLiteral("INSERT INTO %1 (key, value) VALUES (?, ?)").arg(quotedIdentifier(ModelMetadata::metadataTable)));
            if (!insert)
                return std::unexpected(insert.error());
            VORLEN_TRY(insert->bind(1, ModelMetadata::versionKey));
            VORLEN_TRY(insert->bind(2, ModelContainer::schemaVersion()));
            VORLEN_TRY(insert->run());
            VORLEN_TRY(sqliteExecute(db, QStringLiteral("PRAGMA user_version = 1")));
        }
        // For each type the table comes first, then its missing columns, then its indexes, which
        // may be on columns just added. For a table created a moment ago no column is missing.
        for (const RecordType* type : schema) {
            QStringList definitions { QStringLiteral("pk INTEGER PRIMARY KEY") };
            for (const RecordColumn& column : type->columns)
                definitions.append(columnDefinition(column));
            VORLEN_TRY(sqliteExecute(db, QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (%2)")
                                             .arg(quotedIdentifier(type->tableName), definitions.join(QStringLiteral(", ")))));
            convertedRows += VORLEN_TRY(addMissingColumns(db, *type, VORLEN_TRY(existingColumns(db, type->tableName))));
            for (const QString& column : type->indexedColumns)
                convertedRows += VORLEN_TRY(createIndex(db, *type, column));
            // Made once over an earlier file, at its first open by this build.
            if (!type->newestFirst.isEmpty())
                VORLEN_TRY(sqliteExecute(db, QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (%3)")
                                                 .arg(quotedIdentifier(type->tableName + QStringLiteral("_newestFirst")),
                                                     quotedIdentifier(type->tableName), type->newestFirst)));
        }
        // Rows written before a column was stored compactly, or sealed, are
        // converted once, in this same transaction; the metadata remembers
        // which columns were, so later launches read nothing for it.
        const QStringList done = VORLEN_TRY(ModelMetadata::readColumnList(db, ModelMetadata::storedFormsKey));
        // Collects each column that has a stored form, converted now or earlier, because the list
        // written below replaces the one in the metadata.
        QStringList compact;
        for (const RecordType* type : schema) {
            for (const RecordColumn& column : type->columns) {
                if (!column.storedForm)
                    continue;
                const QString name = type->tableName + QLatin1Char('.') + column.name;
                compact.append(name);
                // A file that is just getting its version needs no conversion; its columns are
                // only listed as done.
                if (!recordVersion && !done.contains(name))
                    convertedRows += VORLEN_TRY(convertToStoredForm(db, *type, column));
            }
        }
        // Sorted, so that declaring types or columns in another order does not look like a change
        // and cause a write at each launch.
        compact.sort();
        if (!compact.isEmpty() && compact != done)
            VORLEN_TRY(ModelMetadata::writeColumnList(db, ModelMetadata::storedFormsKey, compact));
        // Without keys neither list below is touched, so columns not yet sealed remain unlisted
        // and are dealt with at a launch that has them.
        if (sealing) {
            const QStringList sealedDone = VORLEN_TRY(ModelMetadata::readColumnList(db, ModelMetadata::sealedColumnsKey));
            QStringList sealed;
            for (const RecordType* type : schema) {
                QStringList columns;
                for (const RecordColumn& column : type->columns) {
                    if (column.sealed)
                        columns.append(type->tableName + QLatin1Char('.') + column.name);
                }
                sealed.append(columns);
                // One unlisted column sends the whole type through again; rows with a box and lazy
                // values already sealed are passed over there.
                if (!recordVersion && std::any_of(columns.cbegin(), columns.cend(), [&](const QString& name) { return !sealedDone.contains(name); }))
                    convertedRows += VORLEN_TRY(sealStoredValues(db, *type, *sealing));
            }
            sealed.sort();
            if (!sealed.isEmpty() && sealed != sealedDone)
                VORLEN_TRY(ModelMetadata::writeColumnList(db, ModelMetadata::sealedColumnsKey, sealed));
            // Comes after the sealing, whose boxes are already bound to their rows where the type
            // asks for it. What is left for this pass are boxes from before.
            const QStringList boundDone = VORLEN_TRY(ModelMetadata::readColumnList(db, ModelMetadata::rowBoundTablesKey));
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
                VORLEN_TRY(ModelMetadata::writeColumnList(db, ModelMetadata::rowBoundTablesKey, bound));
        }
        // After the sealing above, which writes keyed digests at their new length.
        const QStringList shortDone = VORLEN_TRY(ModelMetadata::readColumnList(db, ModelMetadata::shortKeyedDigestsKey));
        // Outside the block above, as cutting a digest needs no key.
        QStringList shortened;
        const QStringList rewritesDone = VORLEN_TRY(ModelMetadata::readColumnList(db, ModelMetadata::rowRewritesKey));
        QStringList rewrites;
        for (const RecordType* type : schema) {
            if (std::any_of(type->columns.cbegin(), type->columns.cend(), [](const RecordColumn& column) { return column.keyed; })) {
                shortened.append(type->tableName);
                if (!recordVersion && !shortDone.contains(type->tableName))
                    convertedRows += VORLEN_TRY(shortenKeyedDigests(db, *type));
            }
            // Only the name is remembered, not the statement: a statement changed under a name
            // already listed does not run again, so a new rewrite needs a new name.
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
            VORLEN_TRY(ModelMetadata::writeColumnList(db, ModelMetadata::shortKeyedDigestsKey, shortened));
        rewrites.sort();
        if (!rewrites.isEmpty() && rewrites != rewritesDone)
            VORLEN_TRY(ModelMetadata::writeColumnList(db, ModelMetadata::rowRewritesKey, rewrites));
        // In the same transaction as the conversions, so the file never claims the current version
        // with its rows half converted.
        if (earlierVersion)
            VORLEN_TRY(ModelMetadata::recordCurrentVersion(db));
        // Rows rewritten here were changed with no note watching them.
        if (convertedRows > 0 || earlierVersion)
            VORLEN_TRY(ModelMetadata::forgetComparedRows(db));
        return {};
    };
    Expected<void> result = body();
    // Tables, rows and metadata lists go back together, so the next launch starts from the same
    // state. The result of the ROLLBACK is dropped, and the caller gets the error that caused it.
    if (!result) {
        sqliteExecute(db, QStringLiteral("ROLLBACK"));
        return result;
    }
    return sqliteExecute(db, QStringLiteral("COMMIT"));
}

} // namespace vorlen
