// The values the duplicate look-up finds rows by, kept as hashes so that a
// copy no row can match is told apart without a query.
#include "store/ClipDuplicateFilter.h"

#include "model/ClipItem.h"
#include "platform/FreedMemory.h"
#include "platform/ModelContainer.h"
#include "platform/ModelContext.h"
#include "platform/PersistentModel.h"
#include "platform/RowSealing.h"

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

// The bytes of the text key the look-up's index compares first.
int textKeyPrefixBytes()
{
    return ClipItem::recordType().indexedPrefixBytes.value(textKeyColumn());
}

} // namespace

ClipDuplicateFilter::ClipDuplicateFilter(ModelContext& context)
    : m_context(context)
{
}

bool ClipDuplicateFilter::answers() const
{
    // Another connection could write rows this one never counts.
    const ModelContainer::Configuration& configuration = m_context.container().configuration();
    return (configuration.inMemory || configuration.heldAlone) && !m_context.hasChanges();
}

qint64 ClipDuplicateFilter::rowWritesSoFar() const
{
    return sqlite3_total_changes64(m_context.container().handle());
}

bool ClipDuplicateFilter::rulesOut(const QString& fingerprint, const std::optional<QString>& textKey)
{
    m_currentAtLookup = false;
    m_lastRulingRead = false;
    if (!answers())
        return false;
    const qint64 writes = rowWritesSoFar();
    const bool sameConnection = m_read && m_connection == m_context.container().handle();
    if (!sameConnection || m_rowWrites != writes) {
        if (sameConnection && writes != m_rowWritesAfterLastCapture)
            return false;
        m_lastRulingRead = true;
        if (!readStoredValues())
            return false;
    }
    // A row without a key is read from its files by a look-up for a text,
    // which may then keep the key it read.
    m_currentAtLookup = !textKey || m_rowsWithoutTextKey == 0;
    const std::optional<SqlValue> boundPrint = boundFingerprint(fingerprint);
    if (!boundPrint || holds(m_fingerprints, hashOf(*boundPrint)))
        return false;
    if (textKey) {
        if (m_rowsWithoutTextKey > 0)
            return false;
        const std::optional<SqlValue> boundKey = boundTextKeyPrefix(*textKey);
        if (!boundKey || holds(m_textKeyPrefixes, hashOf(*boundKey)))
            return false;
    }
    return true;
}

void ClipDuplicateFilter::noteCaptureEnded(const std::optional<WrittenRow>& written)
{
    m_rowWritesAfterLastCapture = rowWritesSoFar();
    if (!std::exchange(m_currentAtLookup, false) || !written || !m_read)
        return;
    const std::optional<SqlValue> boundPrint = boundFingerprint(written->fingerprint);
    const std::optional<SqlValue> boundKey = written->textKey ? boundTextKeyPrefix(*written->textKey) : std::nullopt;
    if (!boundPrint || (written->textKey && !boundKey))
        return;
    insertSorted(m_fingerprints, hashOf(*boundPrint));
    if (boundKey)
        insertSorted(m_textKeyPrefixes, hashOf(*boundKey));
    else
        ++m_rowsWithoutTextKey;
    m_rowWrites = m_rowWritesAfterLastCapture;
}

bool ClipDuplicateFilter::readStoredValues()
{
    m_read = false;
    m_fingerprints.clear();
    m_textKeyPrefixes.clear();
    m_rowsWithoutTextKey = 0;
    sqlite3* db = m_context.container().handle();
    const QString table = ClipItem::recordType().tableName;
    const int prefix = textKeyPrefixBytes();
    // Each answered from its column's index alone, without the rows.
    const QString textKeyExpression = prefix > 0
        ? QStringLiteral("substr(\"%1\", 1, %2)").arg(textKeyColumn()).arg(prefix)
        : QStringLiteral("\"%1\"").arg(textKeyColumn());
    for (const auto& [expression, hashes] : { std::pair { QStringLiteral("\"%1\"").arg(fingerprintColumn()), &m_fingerprints },
             std::pair { textKeyExpression, &m_textKeyPrefixes } }) {
        Expected<SqliteStatement> select = SqliteStatement::prepare(db, QStringLiteral("SELECT %1 FROM \"%2\"").arg(expression, table));
        if (!select)
            return false;
        for (;;) {
            Expected<bool> row = select->step();
            if (!row)
                return false;
            if (!*row)
                break;
            const SqlValue value = select->column(0);
            if (std::holds_alternative<std::monostate>(value)) {
                if (hashes == &m_textKeyPrefixes)
                    ++m_rowsWithoutTextKey;
                continue;
            }
            hashes->push_back(hashOf(value));
        }
        std::sort(hashes->begin(), hashes->end());
    }
    // The text keys are read from the rows: the pages they filled are not
    // needed again soon, and would otherwise stay with the process.
    m_context.container().releaseCachedPages();
    returnFreedMemory();
    m_read = true;
    m_connection = db;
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

std::optional<SqlValue> ClipDuplicateFilter::boundTextKeyPrefix(const QString& textKey) const
{
    const RecordColumn* column = describedColumn(textKeyColumn());
    if (!column)
        return std::nullopt;
    SqlValue bound = column->storedForm ? column->storedForm(textKey) : SqlValue(textKey);
    if (const RowSealing* sealing = m_context.container().sealing(); sealing && column->keyed)
        bound = sealedvalue::keyedDigest(*sealing, bound);
    const int prefix = textKeyPrefixBytes();
    if (prefix <= 0)
        return bound;
    // The index holds the value's first bytes; a key stored as text (an
    // earlier build's) is cut by characters, which is left to the file.
    if (const QByteArray* bytes = std::get_if<QByteArray>(&bound))
        return SqlValue(bytes->left(prefix));
    if (const QString* text = std::get_if<QString>(&bound); text && text->isEmpty())
        return bound;
    return std::nullopt;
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

void ClipDuplicateFilter::insertSorted(std::vector<quint64>& hashes, quint64 hash)
{
    hashes.insert(std::upper_bound(hashes.begin(), hashes.end(), hash), hash);
}

bool ClipDuplicateFilter::holds(const std::vector<quint64>& hashes, quint64 hash)
{
    return std::binary_search(hashes.cbegin(), hashes.cend(), hash);
}

} // namespace vorlen

