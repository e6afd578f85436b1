/*
 * Answers questions about stored rows in SQL, returning only primary keys, so no record has to be
 * loaded for them. The queries get their statements from statement(), and those that return rows
 * drain them through readRowKeys(). The search for shared values can be narrowed to rows added
 * since an earlier comparison: storedRowsSharingValue() reads the mark that
 * noteStoredRowsCompared() leaves in the container.
 */
#include "platform/ModelContext.h"

#include "platform/SqliteStatement.h"

namespace vorlen {

namespace {

// Collects column 0 of every row. The statement is reset on failure as well as at the end, so that
// it is not left in the middle of a read.
Expected<QSet<qint64>> readRowKeys(SqliteStatement& select)
{
    QSet<qint64> keys;
    for (;;) {
        const Expected<bool> row = select.step();
        if (!row) {
            select.reset();
            return std::unexpected(row.error());
        }
        if (!*row)
            break;
        keys.insert(sqlvalue::toInteger(select.column(0)));
    }
    select.reset();
    return keys;
}

} // namespace

Expected<QSet<qint64>> ModelContext::storedRowsSharingValue(const RecordType& type, const QString& column, const QStringList& comparedBy)
{
    const QString table = quotedIdentifier(type.tableName);
    const QString name = quotedIdentifier(column);
    if (!comparedBy.isEmpty()) {
        Q_ASSERT(comparedBy.first() == column);
        // With a mark of 10, rows 3 and 12 sharing a value are both returned, since 12 is later;
        // rows 4 and 5 sharing one are not, as both lie below the mark. Without a mark, the full
        // search below runs.
        if (const std::optional<qint64> upTo = VORLEN_TRY(m_container->rowsComparedUpTo(type, comparedBy))) {
            // The rows after the note and each row they share a value with,
            // found by the column's index: the whole index is not walked.
            SqliteStatement* select = VORLEN_TRY(statement(
                QStringLiteral("SELECT pk FROM %1 WHERE %2 IN (SELECT later.%2 FROM %1 AS later WHERE later.pk > ?1 AND later.%2 IS NOT NULL "
                               "AND EXISTS (SELECT 1 FROM %1 AS other WHERE other.%2 = later.%2 AND other.pk <> later.pk))")
                    .arg(table, name)));
            VORLEN_TRY(select->bind(1, *upTo));
            return readRowKeys(*select);
        }
    }
    // Answered from the column's index: the rows of a value held once are passed over there.
    SqliteStatement* select = VORLEN_TRY(statement(
        QStringLiteral("SELECT pk FROM %1 WHERE %2 IN (SELECT %2 FROM %1 WHERE %2 IS NOT NULL GROUP BY %2 HAVING count(*) > 1)")
            .arg(table, name)));
    return readRowKeys(*select);
}

Expected<void> ModelContext::noteStoredRowsCompared(const RecordType& type, const QStringList& comparedBy)
{
    // An aggregate without GROUP BY gives one row even for an empty table, so a single step is
    // enough.
    SqliteStatement* last = VORLEN_TRY(statement(QStringLiteral("SELECT max(pk) FROM %1").arg(quotedIdentifier(type.tableName))));
    const bool found = VORLEN_TRY(last->step());
    const qint64 upTo = found ? sqlvalue::toInteger(last->column(0)) : 0;
    last->reset();
    return m_container->noteRowsComparedUpTo(type, comparedBy, upTo);
}

Expected<QSet<qint64>> ModelContext::storedRowsMatching(const RecordType& type, const QString& column, const RecordType& otherType,
    const QString& otherColumn)
{
    // A row whose own column is NULL is not returned, since NULL IN (...) is never true.
    SqliteStatement* select = VORLEN_TRY(statement(QStringLiteral("SELECT pk FROM %1 WHERE %2 IN (SELECT %3 FROM %4 WHERE %3 IS NOT NULL)")
            .arg(quotedIdentifier(type.tableName), quotedIdentifier(column), quotedIdentifier(otherColumn),
                quotedIdentifier(otherType.tableName))));
    return readRowKeys(*select);
}

// Pending removals are not counted. Types are compared by address, so one type must be one
// RecordType object.
bool ModelContext::hasUnsavedWrites(const RecordType& type) const
{
    const auto ofType = [&](const std::shared_ptr<PersistentModel>& record) { return &record->persistentType() == &type; };
    return std::any_of(m_inserted.cbegin(), m_inserted.cend(), ofType) || std::any_of(m_changed.cbegin(), m_changed.cend(), ofType);
}

} // namespace vorlen
