#include "platform/persistence/ModelContext.h"

#include "platform/persistence/SqliteStatement.h"

namespace vorlen {

namespace {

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

// What the column's index holds of a value (`%1`), where it holds only the
// first bytes (RecordType::indexedPrefixBytes); empty where it holds the value.
QString indexedPrefix(const RecordType& type, const QString& column)
{
    const int bytes = type.indexedColumns.contains(column) ? type.indexedPrefixBytes.value(column) : 0;
    return bytes > 0 ? QStringLiteral("substr(%1, 1, ") + QString::number(bytes) + QLatin1Char(')') : QString();
}

} // namespace

Expected<QSet<qint64>> ModelContext::storedRowsSharingValue(const RecordType& type, const QString& column, const QStringList& comparedBy)
{
    if (!comparedBy.isEmpty()) {
        if (std::optional<QSet<qint64>> since = VORLEN_TRY(storedRowsSharingValueSinceNote(type, column, comparedBy)))
            return std::move(*since);
    }
    // Answered from the column's index: the rows of a value held once are passed over there.
    const QString table = quotedIdentifier(type.tableName);
    const QString name = quotedIdentifier(column);
    SqliteStatement* select = VORLEN_TRY(statement(
        QStringLiteral("SELECT pk FROM %1 WHERE %2 IN (SELECT %2 FROM %1 WHERE %2 IS NOT NULL GROUP BY %2 HAVING count(*) > 1)")
            .arg(table, name)));
    return readRowKeys(*select);
}

Expected<std::optional<QSet<qint64>>> ModelContext::storedRowsSharingValueSinceNote(const RecordType& type, const QString& column,
    const QStringList& comparedBy)
{
    Q_ASSERT(comparedBy.contains(column));
    const std::optional<qint64> upTo = VORLEN_TRY(m_container->rowsComparedUpTo(type, comparedBy));
    if (!upTo)
        return std::nullopt;
    const QString table = quotedIdentifier(type.tableName);
    const QString name = quotedIdentifier(column);
    // The column's index may hold only the values' first bytes: a value is
    // found over them (the same expression as the index's), then compared whole.
    const QString prefix = indexedPrefix(type, column);
    const auto indexed = [&](const QString& value) { return prefix.isEmpty() ? value : prefix.arg(value); };
    // The rows after the note that share their value, and each row holding
    // one of those values: the whole index is not walked. An empty value
    // stands for none.
    SqliteStatement* select = VORLEN_TRY(statement(
        QStringLiteral("WITH later(value) AS (SELECT later.%2 FROM %1 AS later WHERE later.pk > ?1 AND %3 IS NOT NULL AND %3 <> '' "
                       "AND EXISTS (SELECT 1 FROM %1 AS other WHERE %4 = %3 AND other.%2 = later.%2 AND other.pk <> later.pk)) "
                       "SELECT pk FROM %1 WHERE %5 IN (SELECT %6 FROM later) AND %2 IN (SELECT value FROM later)")
            .arg(table, name, indexed(QStringLiteral("later.") + name), indexed(QStringLiteral("other.") + name), indexed(name),
                indexed(QStringLiteral("value")))));
    VORLEN_TRY(select->bind(1, *upTo));
    return VORLEN_TRY(readRowKeys(*select));
}

Expected<QSet<qint64>> ModelContext::storedRowsWithoutDigest(const RecordType& type, const QString& column)
{
    // A digest is stored as its bytes, and every text sorts before any bytes.
    const QString prefix = indexedPrefix(type, column);
    const QString value = prefix.isEmpty() ? quotedIdentifier(column) : prefix.arg(quotedIdentifier(column));
    SqliteStatement* select = VORLEN_TRY(statement(
        QStringLiteral("SELECT pk FROM %1 WHERE %2 IS NULL OR (%2 > '' AND %2 < x'')").arg(quotedIdentifier(type.tableName), value)));
    return readRowKeys(*select);
}

Expected<void> ModelContext::noteStoredRowsCompared(const RecordType& type, const QStringList& comparedBy)
{
    return m_container->noteRowsComparedUpTo(type, comparedBy, VORLEN_TRY(lastStoredRow(type)));
}

Expected<qint64> ModelContext::lastStoredRow(const RecordType& type)
{
    SqliteStatement* last = VORLEN_TRY(statement(QStringLiteral("SELECT max(pk) FROM %1").arg(quotedIdentifier(type.tableName))));
    const bool found = VORLEN_TRY(last->step());
    const qint64 upTo = found ? sqlvalue::toInteger(last->column(0)) : 0;
    last->reset();
    return upTo;
}

Expected<QSet<qint64>> ModelContext::storedRowsMatching(const RecordType& type, const QString& column, const RecordType& otherType,
    const QString& otherColumn)
{
    SqliteStatement* select = VORLEN_TRY(statement(QStringLiteral("SELECT pk FROM %1 WHERE %2 IN (SELECT %3 FROM %4 WHERE %3 IS NOT NULL)")
            .arg(quotedIdentifier(type.tableName), quotedIdentifier(column), quotedIdentifier(otherColumn),
                quotedIdentifier(otherType.tableName))));
    return readRowKeys(*select);
}

bool ModelContext::hasUnsavedWrites(const RecordType& type) const
{
    const auto ofType = [&](const std::shared_ptr<PersistentModel>& record) { return &record->persistentType() == &type; };
    return std::any_of(m_inserted.cbegin(), m_inserted.cend(), ofType) || std::any_of(m_changed.cbegin(), m_changed.cend(), ofType);
}

} // namespace vorlen
