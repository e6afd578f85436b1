// The fingerprints the duplicate look-up finds rows by, kept as hashes so
// that a copy no row can match by its fingerprint is told apart without a query.
#include "store/database/ClipDuplicateFilter.h"

#include "model/ClipItem.h"
#include "platform/persistence/ModelContainer.h"
#include "platform/persistence/ModelContext.h"
#include "platform/persistence/PersistentModel.h"
#include "platform/persistence/RowSealing.h"

#include <QHashFunctions>

#include <sqlite3.h>

#include <algorithm>
#include <utility>

namespace vorlen {

namespace {

const QString& fingerprintColumn()
{
    static const QString name = QStringLiteral("fingerprintValue");
    return name;
}

const QString& textKeyColumn()
{
    static const QString name = QStringLiteral("plainTextKey");
    return name;
}

const RecordColumn* describedColumn(const QString& name)
{
    const QList<RecordColumn>& columns = ClipItem::recordType().columns;
    const auto found = std::find_if(columns.cbegin(), columns.cend(), [&](const RecordColumn& column) { return column.name == name; });
    return found == columns.cend() ? nullptr : &*found;
}

} // namespace

ClipDuplicateFilter::ClipDuplicateFilter(ModelContext& context)
    : m_context(context)
{
}

bool ClipDuplicateFilter::answers() const
{
    // Another connection could write rows this one never counts; a file cut
    // short under the program is noticed by the reads the look-up makes.
    const ModelContainer& container = m_context.container();
    const ModelContainer::Configuration& configuration = container.configuration();
    return (configuration.inMemory || configuration.heldAlone) && !m_context.hasChanges() && !container.cutShortSinceLastWrite();
}

qint64 ClipDuplicateFilter::rowWritesSoFar() const
{
    return sqlite3_total_changes64(m_context.container().handle());
}

bool ClipDuplicateFilter::rulesOutFingerprint(const QString& fingerprint, bool forText)
{
    m_currentAtLookup = false;
    m_lastRulingRead = false;
    m_answered = false;
    if (!answers())
        return false;
    const qint64 writes = rowWritesSoFar();
    if (!m_read || m_rowWrites != writes) {
        if (m_read && writes != m_rowWritesAfterLastCapture)
            return false;
        m_lastRulingRead = true;
        if (!readStoredValues())
            return false;
    }
    m_answered = true;
    // A row without a key is read from its files by a look-up for a text,
    // which may then keep the key it read.
    m_currentAtLookup = !forText || m_rowsWithoutTextKey == 0;
    const std::optional<SqlValue> bound = boundFingerprint(fingerprint);
    return bound && !std::binary_search(m_fingerprints.cbegin(), m_fingerprints.cend(), hashOf(*bound));
}

void ClipDuplicateFilter::noteCaptureEnded(const std::optional<WrittenRow>& written)
{
    m_rowWritesAfterLastCapture = rowWritesSoFar();
    m_answered = false;
    if (!std::exchange(m_currentAtLookup, false) || !written || !m_read)
        return;
    const std::optional<SqlValue> bound = boundFingerprint(written->fingerprint);
    if (!bound)
        return;
    const quint64 hash = hashOf(*bound);
    m_fingerprints.insert(std::upper_bound(m_fingerprints.begin(), m_fingerprints.end(), hash), hash);
    if (!written->textKey)
        ++m_rowsWithoutTextKey;
    m_rowWrites = m_rowWritesAfterLastCapture;
}

bool ClipDuplicateFilter::readStoredValues()
{
    m_read = false;
    m_fingerprints.clear();
    m_rowsWithoutTextKey = 0;
    sqlite3* db = m_context.container().handle();
    const QString table = ClipItem::recordType().tableName;
    // Both answered from the columns' indexes alone, without the rows.
    Expected<SqliteStatement> prints = SqliteStatement::prepare(db, QStringLiteral("SELECT \"%1\" FROM \"%2\"").arg(fingerprintColumn(), table));
    if (!prints)
        return false;
    for (;;) {
        Expected<bool> row = prints->step();
        if (!row)
            return false;
        if (!*row)
            break;
        m_fingerprints.push_back(hashOf(prints->column(0)));
    }
    std::sort(m_fingerprints.begin(), m_fingerprints.end());
    const int prefix = ClipItem::recordType().indexedPrefixBytes.value(textKeyColumn());
    const QString keyless = prefix > 0 ? QStringLiteral("substr(\"%1\", 1, %2) IS NULL").arg(textKeyColumn()).arg(prefix)
                                       : QStringLiteral("\"%1\" IS NULL").arg(textKeyColumn());
    Expected<SqliteStatement> count = SqliteStatement::prepare(db, QStringLiteral("SELECT count(*) FROM \"%1\" WHERE %2").arg(table, keyless));
    if (!count)
        return false;
    if (Expected<bool> row = count->step(); !row || !*row)
        return false;
    const SqlValue rows = count->column(0);
    if (!std::holds_alternative<qint64>(rows))
        return false;
    m_rowsWithoutTextKey = std::get<qint64>(rows);
    m_read = true;
    m_rowWrites = rowWritesSoFar();
    return true;
}

std::optional<SqlValue> ClipDuplicateFilter::boundFingerprint(const QString& fingerprint) const
{
    // As the look-up binds it: in the column's stored form, keyed when the file seals it.
    const RecordColumn* column = describedColumn(fingerprintColumn());
    if (!column)
        return std::nullopt;
    SqlValue bound = column->storedForm ? column->storedForm(fingerprint) : SqlValue(fingerprint);
    if (const RowSealing* sealing = m_context.container().sealing(); sealing && column->keyed)
        bound = sealedvalue::keyedDigest(*sealing, bound);
    return bound;
}

quint64 ClipDuplicateFilter::hashOf(const SqlValue& value)
{
    // Of the type and the bytes: equal stored values hash alike.
    const size_t type = value.index();
    if (const QByteArray* bytes = std::get_if<QByteArray>(&value))
        return qHashBits(bytes->constData(), size_t(bytes->size()), type);
    if (const QString* text = std::get_if<QString>(&value))
        return qHashBits(text->constData(), size_t(text->size()) * sizeof(QChar), type);
    if (const qint64* integer = std::get_if<qint64>(&value))
        return qHashBits(integer, sizeof(*integer), type);
    if (const double* real = std::get_if<double>(&value))
        return qHashBits(real, sizeof(*real), type);
    return type;
}

} // namespace vorlen
