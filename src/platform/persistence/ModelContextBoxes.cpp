// Boxes of rows a launch left in the file, copied out and opened beside the
// main thread without touching the records they belong to.
#include "platform/persistence/ModelContext.h"
#include "platform/persistence/SealedRowOpener.h"

#include "platform/persistence/RowSealing.h"
#include "platform/persistence/SqliteStatement.h"

namespace vorlen {

// The box is unsealed, decoded into a list and checked for length before the first field is set,
// so a false return leaves `scratch` as it was.
bool ModelContext::BoxReader::open(QByteArrayView box, std::optional<QByteArrayView> binding, PersistentModel& scratch) const
{
    if (!m_sealing || !m_layout || m_layout->box < 0)
        return false;
    const std::optional<QByteArray> plaintext = sealedvalue::opened(*m_sealing, box, m_boxContext, binding);
    if (!plaintext)
        return false;
    const qsizetype count = qsizetype(m_layout->sealed.size());
    std::optional<QList<SqlValue>> values = sealedvalue::decodeValues(*plaintext, count);
    // As a read does: a box sealed before the last sealed columns were added reads them as NULL.
    if (values && values->size() < count && !values->isEmpty())
        values->resize(count);
    // Checked after the filling above: with 5 sealed columns, a box of 3 values has become 5 and
    // passes, while an empty list is still 0 long and is refused.
    if (!values || values->size() != count)
        return false;
    // Values carry no column names: the value at a position belongs to the sealed column at the
    // same position of the layout, so the order of that list must match the order the box was
    // written in.
    for (qsizetype position = 0; position < count; ++position)
        m_layout->sealed[size_t(position)].first->set(scratch, (*values)[position]);
    return true;
}

// NULL and a failed opening both leave `value` empty; only the return tells them apart, true for
// NULL and false for the failure.
bool ModelContext::BoxReader::openValue(const QString& column, std::optional<QByteArrayView> stored,
    std::optional<QByteArrayView> binding, std::optional<QByteArray>& value) const
{
    value.reset();
    if (!stored)
        return true;
    const auto context = m_valueContexts.constFind(column);
    // As a read does: only a sealed column's sealed value is opened.
    if (context == m_valueContexts.cend() || !sealedvalue::isSealed(*stored)) {
        // A copy, since `stored` may view memory that lasts only as long as the row it was read
        // from.
        value = stored->toByteArray();
        return true;
    }
    if (m_sealing)
        value = sealedvalue::opened(*m_sealing, *stored, *context, binding);
    return value.has_value();
}

std::shared_ptr<const ModelContext::BoxReader> ModelContext::boxReader(const RecordType& type) const
{
    auto reader = std::make_shared<BoxReader>();
    reader->m_layout = std::make_shared<const SealedLayout>(type);
    reader->m_sealing = m_container->configuration().sealing;
    reader->m_boxContext = type.tableName.toUtf8();
    for (const RecordColumn& column : type.columns) {
        // A column left out here is never opened: openValue finds no context for it and gives its
        // bytes back as stored.
        if (column.isLazy() && column.sealed)
            reader->m_valueContexts.insert(column.name, lazySealingContext(type, column));
    }
    return reader;
}

// `limit` counts rows walked, not boxes handed over. With keys 3, 5 and 9 and a limit of 2, a walk
// after 0 returns 5, one after 5 returns 9, and one after 9 returns nothing, which ends the pass.
Expected<std::optional<qint64>> ModelReader::walkPendingBoxes(const RecordType& type, qint64 afterRow, qsizetype limit,
    const PendingBox& each)
{
    const SealedLayout layout(type);
    if (layout.box < 0)
        return std::optional<qint64>();
    TypeState& state = m_types[&type];
    SqliteStatement* select = VORLEN_TRY(m_statements.statement(QStringLiteral("SELECT pk, %1 FROM %2 WHERE pk > ? ORDER BY pk LIMIT ?")
            .arg(quotedIdentifier(layout.boxColumn->name), quotedIdentifier(type.tableName))));
    VORLEN_TRY(select->bind(1, afterRow));
    VORLEN_TRY(select->bind(2, qint64(limit)));
    std::optional<qint64> last;
    for (;;) {
        const Expected<bool> row = select->step();
        if (!row) {
            select->reset();
            return std::unexpected(row.error());
        }
        if (!*row)
            break;
        // Taken before the row can be skipped: otherwise a part made up only of skipped rows would
        // return nothing, and the caller would stop with rows still ahead.
        last = sqlvalue::toInteger(select->column(0));
        // Only rows already held as objects are handed over; the walk itself creates none.
        const std::shared_ptr<PersistentModel>* found = state.objects.find(*last);
        if (!found || !(*found)->m_sealedPending)
            continue;
        const std::optional<QByteArrayView> box = select->columnBlob(1);
        if (!box)
            continue;
        const std::optional<QByteArray> binding = type.rowBinding(**found);
        each(**found, *box, binding ? std::optional<QByteArrayView>(*binding) : std::nullopt);
    }
    // SQLite takes new bindings only on a reset statement, and the next part binds this one again.
    select->reset();
    return last;
}

} // namespace vorlen

namespace vorlen {

Expected<std::optional<qint64>> ModelReader::walkStoredValues(const RecordType& type, const QStringList& columns,
    qint64 afterRow, qsizetype limit, const std::function<bool(const PersistentModel&)>& wanted, const StoredValues& each)
{
    const SealedLayout layout(type);
    TypeState& state = m_types[&type];
    // The key is column 0 and the box column 1, with a literal NULL where the type has no box, so
    // the requested columns start at 2 in either case.
    QString selected = QStringLiteral("pk, ") + (layout.box < 0 ? QStringLiteral("NULL") : quotedIdentifier(layout.boxColumn->name));
    for (const QString& column : columns)
        selected += QStringLiteral(", ") + quotedIdentifier(column);
    SqliteStatement* select = VORLEN_TRY(m_statements.statement(QStringLiteral("SELECT %1 FROM %2 WHERE pk > ? ORDER BY pk LIMIT ?")
            .arg(selected, quotedIdentifier(type.tableName))));
    VORLEN_TRY(select->bind(1, afterRow));
    VORLEN_TRY(select->bind(2, qint64(limit)));
    std::optional<qint64> last;
    // One buffer serves every row and is overwritten by the next, so `each` must copy what it
    // keeps.
    std::vector<std::optional<QByteArrayView>> values(size_t(columns.size()));
    for (;;) {
        const Expected<bool> row = select->step();
        if (!row) {
            select->reset();
            return std::unexpected(row.error());
        }
        if (!*row)
            break;
        last = sqlvalue::toInteger(select->column(0));
        // `wanted` keeps out records whose object is newer than the file; their keys still move
        // the walk on.
        const std::shared_ptr<PersistentModel>* found = state.objects.find(*last);
        if (!found || !wanted(**found))
            continue;
        const std::optional<QByteArrayView> box = (*found)->m_sealedPending ? select->columnBlob(1) : std::nullopt;
        for (int position = 0; position < columns.size(); ++position) {
            // What does not come as a blob is tried as text; when both give nothing the entry
            // stays empty, which openValue takes for NULL.
            std::optional<QByteArrayView> value = select->columnBlob(2 + position);
            values[size_t(position)] = value ? value : select->columnText(2 + position);
        }
        const std::optional<QByteArray> binding = type.rowBinding(**found);
        each(**found, box, values, binding ? std::optional<QByteArrayView>(*binding) : std::nullopt);
    }
    select->reset();
    return last;
}

} // namespace vorlen
