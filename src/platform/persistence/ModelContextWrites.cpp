/*
 * Writes a context's pending inserts, changes and removals to SQLite in one transaction, and
 * brings the memory side in line once that has committed. save() opens the transaction and hands
 * the rows to writePendingChanges(), which binds what storedValues() gives for the eager columns
 * and lazyStoredValue() for the byte fields. The keys of new rows travel back in newRowIDs, in the
 * order of m_inserted. Until COMMIT succeeds, row keys, dirty flags and the pending lists stay
 * untouched, which is what lets a failed save be repeated.
 */
#include "platform/persistence/ModelContext.h"

#include "platform/Log.h"
#include "platform/persistence/SealedRowOpener.h"
#include "platform/persistence/RowSealing.h"

#include <QStringList>
#include <sqlite3.h>
#include <algorithm>

namespace vorlen {

namespace {

// The sealing context and the row binding used here are the ones ModelReader::loadLazyBytes()
// opens the value with, so the two places have to change together.
SqlValue lazyStoredValue(const RecordType& type, const RecordColumn& column, const PersistentModel& record,
    const std::optional<QByteArray>& bytes, const RowSealing* sealing)
{
    SqlValue value = sqlvalue::fromOptionalBytes(bytes);
    if (column.storedForm && bytes)
        value = column.storedForm(value);
    // A result that is not a byte array, a column that is not sealed, or a container without
    // sealing passes its value on as it is.
    if (const QByteArray* stored = std::get_if<QByteArray>(&value); stored && column.sealed && sealing) {
        const std::optional<QByteArray> row = type.rowBinding(record);
        return sealedvalue::sealed(*sealing, *stored, lazySealingContext(type, column),
            row ? std::optional<QByteArrayView>(*row) : std::nullopt);
    }
    return value;
}

} // namespace

// Returns one value per eager column, in the order of type.columns; both statements in
// writePendingChanges() count on that order. For columns a, b (sealed, keyed), box, c (sealed), a
// sealing record gives a, the digest of b, the box and an empty value, while the box itself
// encodes b and c.
QList<SqlValue> ModelContext::storedValues(const RecordType& type, const PersistentModel& record) const
{
    const RowSealing* sealing = m_container->sealing();
    const bool hasBox = type.hasSealedBox();
    // When this is false for a type with a box, the sealed columns go out in the clear and the box
    // stays empty, which the reader takes as a row written without sealing.
    const bool seals = hasBox && sealing && (!type.sealsRow || type.sealsRow(record));
    QList<SqlValue> values;
    QList<SqlValue> sealedValues;
    qsizetype kept = 0;
    qsizetype boxAt = -1;
    for (const RecordColumn& column : type.columns) {
        if (column.isLazy())
            continue;
        // These values never reached the record's fields, so building them from the fields would
        // overwrite stored data that merely did not open in this run.
        if (hasBox && record.m_unopenedSealed && (column.sealed || column.sealedBox)) {
            // The box and its columns as they were read; the box is last.
            values.append(column.sealedBox ? record.m_unopenedSealed->last() : record.m_unopenedSealed->value(kept++));
            continue;
        }
        if (column.sealedBox) {
            // Sealed columns may follow the box, so its place is held now and filled after the
            // loop, when sealedValues is complete.
            boxAt = values.size();
            values.append(SqlValue());
            continue;
        }
        SqlValue value = column.get(record);
        if (seals && column.sealed) {
            sealedValues.append(value);
            value = column.keyed ? sealedvalue::keyedDigest(*sealing, value) : SqlValue();
        }
        values.append(std::move(value));
    }
    if (seals && boxAt >= 0 && !record.m_unopenedSealed) {
        const std::optional<QByteArray> row = type.rowBinding(record);
        values[boxAt] = sealedvalue::sealed(*sealing, sealedvalue::encodeValues(sealedValues), type.tableName.toUtf8(),
            row ? std::optional<QByteArrayView>(*row) : std::nullopt);
    }
    return values;
}

// Runs inside the transaction that save() has begun. The first error returns at once and leaves
// the rollback to save().
Expected<void> ModelContext::writePendingChanges(QList<qint64>& newRowIDs)
{
    sqlite3* db = m_container->handle();

    for (const std::shared_ptr<PersistentModel>& record : std::as_const(m_inserted)) {
        const RecordType& type = record->persistentType();
        QStringList names;
        QStringList marks;
        for (const RecordColumn& column : type.columns) {
            names.append(quotedIdentifier(column.name));
            marks.append(QStringLiteral("?"));
        }
        SqliteStatement* insert = VORLEN_TRY(statement(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                .arg(quotedIdentifier(type.tableName), names.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")))));
        int index = 1;
        // Two counters are needed: index covers every column from 1, while nextEager moves only on
        // eager ones, as storedValues() leaves the lazy ones out. A lazy column without a made
        // slot binds an empty value.
        const QList<SqlValue> eager = storedValues(type, *record);
        qsizetype nextEager = 0;
        for (const RecordColumn& column : type.columns) {
            SqlValue value;
            if (!column.isLazy())
                value = eager[nextEager++];
            else if (const PersistentModel::LazySlot* lazy = record->madeLazySlot(column.lazySlot))
                value = lazyStoredValue(type, column, *record, lazy->value, m_container->sealing());
            VORLEN_TRY(insert->bind(index++, value));
        }
        VORLEN_TRY(insert->run());
        // The connection remembers only its latest insert, so the key is taken before the next
        // record runs.
        newRowIDs.append(sqlite3_last_insert_rowid(db));
    }

    for (const std::shared_ptr<PersistentModel>& record : std::as_const(m_changed)) {
        const RecordType& type = record->persistentType();
        // Only byte fields marked dirty enter the UPDATE; the others keep what the row already
        // stores, without being loaded.
        QList<const RecordColumn*> dirtyLazy;
        for (const RecordColumn& column : type.columns) {
            const PersistentModel::LazySlot* lazy = column.isLazy() ? record->madeLazySlot(column.lazySlot) : nullptr;
            if (lazy && lazy->dirty)
                dirtyLazy.append(&column);
        }
        QStringList assignments;
        for (const RecordColumn& column : type.columns) {
            if (!column.isLazy())
                assignments.append(quotedIdentifier(column.name) + QStringLiteral(" = ?"));
        }
        for (const RecordColumn* column : dirtyLazy)
            assignments.append(quotedIdentifier(column->name) + QStringLiteral(" = ?"));
        SqliteStatement* update = VORLEN_TRY(statement(QStringLiteral("UPDATE %1 SET %2 WHERE pk = ?")
                .arg(quotedIdentifier(type.tableName), assignments.join(QStringLiteral(", ")))));
        // Binding follows the order of the assignments: eager columns, dirty lazy ones, then the
        // key. Three eager columns and one dirty lazy one take 1 to 3 and 4, and pk takes 5.
        int index = 1;
        for (const SqlValue& value : storedValues(type, *record))
            VORLEN_TRY(update->bind(index++, value));
        for (const RecordColumn* column : dirtyLazy)
            VORLEN_TRY(update->bind(index++, lazyStoredValue(type, *column, *record, record->madeLazySlot(column->lazySlot)->value, m_container->sealing())));
        VORLEN_TRY(update->bind(index, record->m_rowID));
        VORLEN_TRY(update->run());
    }

    for (const std::shared_ptr<PersistentModel>& record : std::as_const(m_removed)) {
        SqliteStatement* remove = VORLEN_TRY(statement(
            QStringLiteral("DELETE FROM %1 WHERE pk = ?").arg(quotedIdentifier(record->persistentType().tableName))));
        VORLEN_TRY(remove->bind(1, record->m_rowID));
        VORLEN_TRY(remove->run());
    }
    return {};
}

// True for a type with pending changes as well as one saved earlier by this context. Types are
// told apart by address, so a record type must keep returning the same RecordType object.
bool ModelContext::hasWritten(const RecordType& type) const
{
    if (m_writtenTypes.contains(&type))
        return true;
    const auto ofType = [&](const std::shared_ptr<PersistentModel>& record) { return &record->persistentType() == &type; };
    return std::any_of(m_inserted.cbegin(), m_inserted.cend(), ofType) || std::any_of(m_changed.cbegin(), m_changed.cend(), ofType)
        || std::any_of(m_removed.cbegin(), m_removed.cend(), ofType);
}

Expected<void> ModelContext::save(Sync sync)
{
    if (!hasChanges())
        return {};
    sqlite3* db = m_container->handle();
    // The log's frames are written either way; only the wait for the disk is
    // left out, and the next synced commit covers these frames too. (The
    // level may change only outside a transaction.)
    const bool ordered = sync == Sync::ordered && m_removed.isEmpty() && m_container->writesAheadLog()
        && sqliteExecute(db, QStringLiteral("PRAGMA synchronous = NORMAL")).has_value();
    // IMMEDIATE takes the write lock at the start, so a competing writer is met here and not
    // halfway through the rows.
    Expected<void> written = sqliteExecute(db, QStringLiteral("BEGIN IMMEDIATE"));
    QList<qint64> newRowIDs;
    if (written)
        written = writePendingChanges(newRowIDs);
    if (written)
        written = sqliteExecute(db, QStringLiteral("COMMIT"));
    // SQLite ends the transaction itself on some errors, and a failed BEGIN never opened one;
    // autocommit is off only while there is still something to roll back.
    if (!written && !sqlite3_get_autocommit(db))
        sqliteExecute(db, QStringLiteral("ROLLBACK"));
    // Comes after COMMIT or ROLLBACK on both paths, so that a failed save does not leave the
    // connection at the lower level.
    if (ordered)
        (void)sqliteExecute(db, QStringLiteral("PRAGMA synchronous = FULL"));
    if (!written) {
        // Nothing of the failed transaction stays (rolled back above); the
        // pending changes do, so the next save tries them all again.
        qCWarning(lcModel, "Saving the model context failed: %s", qUtf8Printable(written.error().message));
        m_container->dropPendingNotes();
        return written;
    }

    for (const auto* written : { &m_changed, &m_removed }) {
        for (const std::shared_ptr<PersistentModel>& record : *written)
            m_writtenTypes.insert(&record->persistentType());
    }
    for (qsizetype index = 0; index < m_inserted.size(); ++index) {
        const std::shared_ptr<PersistentModel>& record = m_inserted[index];
        m_writtenTypes.insert(&record->persistentType());
        // The key must be set before holdSaved(), which files the record in the reader's map under
        // it.
        record->m_rowID = newRowIDs[index];
        m_reader.holdSaved(record);
    }
    const auto markClean = [](PersistentModel& record) {
        if (record.m_lazySlots) {
            // With the flags cleared, the next UPDATE leaves these byte fields out until they are
            // set again.
            for (int slot = 0; slot < record.m_lazySlotCount; ++slot)
                record.m_lazySlots[slot].dirty = false;
        }
        record.didSave();
    };
    for (const std::shared_ptr<PersistentModel>& record : std::as_const(m_inserted))
        markClean(*record);
    for (const std::shared_ptr<PersistentModel>& record : std::as_const(m_changed))
        markClean(*record);
    for (const std::shared_ptr<PersistentModel>& record : std::as_const(m_removed))
        m_reader.dropRemoved(*record);
    m_inserted.clear();
    m_changed.clear();
    m_removed.clear();
    return {};
}

} // namespace vorlen
