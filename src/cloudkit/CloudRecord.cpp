/*
 * Holds a record's fields in memory and turns its system fields into a small CBOR archive and
 * back. encodeSystemFields writes its keys in one fixed order and initFromSystemFields asks for
 * them in that same order through StrictReader, so the two must change together. The reader
 * remembers a failure and refuses further reads, which lets the parser run through the keys and
 * judge most results once at the end. Field values, plain or encrypted, take no part in the
 * archive.
 */
#include "cloudkit/CloudRecord.h"

#include "model/CloudSyncError.h"

#include <QCborStreamReader>
#include <QCborStreamWriter>
#include <cmath>

namespace vorlen {

size_t qHash(const CloudRecordZoneID& zoneID, size_t seed)
{
    return qHashMulti(seed, zoneID.zoneName, zoneID.ownerName);
}

size_t qHash(const CloudRecordID& recordID, size_t seed)
{
    // The zone is hashed through the overload above; it counts because two zones may hold records
    // of one name.
    return qHashMulti(seed, recordID.recordName, recordID.zoneID);
}

CloudRecord::CloudRecord(QString recordType, CloudRecordID recordID)
    : m_recordType(std::move(recordType))
    , m_recordID(std::move(recordID))
{
}

const CloudRecordValue* CloudRecord::value(const QString& key) const
{
    // The result points into the record's own map, so it must not be kept across a change of that
    // map or past the record's life.
    const auto found = m_values.constFind(key);
    return found == m_values.cend() ? nullptr : &*found;
}

void CloudRecord::setValue(const QString& key, std::optional<CloudRecordValue> value)
{
    if (value)
        m_values.insert(key, std::move(*value));
    else
        m_values.remove(key);
}

const CloudEncryptedValue* CloudRecord::encryptedValue(const QString& key) const
{
    const auto found = m_encryptedValues.constFind(key);
    return found == m_encryptedValues.cend() ? nullptr : &*found;
}

void CloudRecord::setEncryptedValue(const QString& key, std::optional<CloudEncryptedValue> value)
{
    if (value)
        m_encryptedValues.insert(key, std::move(*value));
    else
        m_encryptedValues.remove(key);
}

// Sets the three together, as encodeSystemFields archives them only when all are present.
void CloudRecord::setSystemFields(QString changeTag, Date creationDate, Date modificationDate)
{
    m_changeTag = std::move(changeTag);
    m_creationDate = creationDate;
    m_modificationDate = modificationDate;
}

// ---------------------------------------------------------------------------
// Archived system fields

namespace {

// These spellings are part of the stored format: expectKey compares them exactly, so renaming one
// makes archives already written unreadable.
const QString versionKey = QStringLiteral("version");
const QString recordTypeKey = QStringLiteral("recordType");
const QString recordNameKey = QStringLiteral("recordName");
const QString zoneNameKey = QStringLiteral("zoneName");
const QString ownerNameKey = QStringLiteral("ownerName");
const QString changeTagKey = QStringLiteral("changeTag");
const QString creationDateKey = QStringLiteral("creationDate");
const QString modificationDateKey = QStringLiteral("modificationDate");

// The archive is read back from the journal, which outlives any one build of
// the program: every deviation from what the writer produces is refused,
// so that a damaged or foreign archive never becomes a record.
class StrictReader final {
public:
    explicit StrictReader(const QByteArray& bytes)
        : m_reader(bytes)
        , m_size(bytes.size())
    {
    }

    bool ok() { return m_ok && m_reader.lastError() == QCborError::NoError; }
    void fail() { m_ok = false; }

    std::optional<quint64> enterMap()
    {
        // CBOR also allows maps of undeclared length, which the writer does not produce. The
        // length counts key-value pairs, not single items.
        if (!ok() || !m_reader.isMap() || !m_reader.isLengthKnown()) {
            fail();
            return std::nullopt;
        }
        const quint64 length = m_reader.length();
        if (!m_reader.enterContainer()) {
            fail();
            return std::nullopt;
        }
        return length;
    }

    void expectKey(const QString& key)
    {
        // A failed read yields no value, which never equals a key, so this one comparison covers
        // both a wrong key and an unreadable one.
        if (readText() != key)
            fail();
    }

    std::optional<QString> readText()
    {
        if (!ok() || !m_reader.isString() || !m_reader.isLengthKnown()) {
            fail();
            return std::nullopt;
        }
        QString text;
        // The decoder hands out a string in parts and moves to the next item only after
        // EndOfString, so the loop must run to that mark even when the first part holds the whole
        // text.
        for (;;) {
            const QCborStreamReader::StringResult<QString> part = m_reader.readString();
            if (part.status == QCborStreamReader::Error) {
                fail();
                return std::nullopt;
            }
            if (part.status == QCborStreamReader::EndOfString)
                return text;
            text += part.data;
        }
    }

    std::optional<quint64> readUnsigned()
    {
        if (!ok() || !m_reader.isUnsignedInteger()) {
            fail();
            return std::nullopt;
        }
        // Reading the value does not move the decoder; without next() the following expectKey
        // would meet this number again.
        const quint64 value = m_reader.toUnsignedInteger();
        m_reader.next();
        return value;
    }

    std::optional<double> readDouble()
    {
        // Integers and shorter floating-point forms are refused, as the writer's append(double)
        // produces the 8-byte form.
        if (!ok() || m_reader.type() != QCborStreamReader::Double) {
            fail();
            return std::nullopt;
        }
        const double value = m_reader.toDouble();
        m_reader.next();
        if (!std::isfinite(value)) {
            fail();
            return std::nullopt;
        }
        return value;
    }

    void leaveMapAndEnd()
    {
        if (!ok() || m_reader.hasNext() || !m_reader.leaveContainer()) {
            fail();
            return;
        }
        // Nothing may follow the map.
        if (m_reader.currentOffset() != m_size)
            fail();
    }

    // Looks at m_ok alone, so it is meaningful after leaveMapAndEnd, which carries earlier decoder
    // errors into it through ok().
    bool endedCleanly() const { return m_ok; }

private:
    QCborStreamReader m_reader;
    qint64 m_size = 0;
    bool m_ok = true;
};

} // namespace

QByteArray CloudRecord::encodeSystemFields() const
{
    QByteArray bytes;
    QCborStreamWriter writer(&bytes);
    // The server's fields are archived all or none. startMap needs the exact number of pairs
    // appended below: 5 for version and identity, plus 3 when saved, makes 8.
    const bool saved = m_changeTag && m_creationDate && m_modificationDate;
    writer.startMap(saved ? 8 : 5);
    writer.append(versionKey);
    writer.append(quint64(systemFieldsVersion));
    writer.append(recordTypeKey);
    writer.append(m_recordType);
    writer.append(recordNameKey);
    writer.append(m_recordID.recordName);
    writer.append(zoneNameKey);
    writer.append(m_recordID.zoneID.zoneName);
    writer.append(ownerNameKey);
    writer.append(m_recordID.zoneID.ownerName);
    if (saved) {
        writer.append(changeTagKey);
        writer.append(*m_changeTag);
        writer.append(creationDateKey);
        writer.append(m_creationDate->secondsSinceReferenceDate);
        writer.append(modificationDateKey);
        writer.append(m_modificationDate->secondsSinceReferenceDate);
    }
    writer.endMap();
    return bytes;
}

Expected<CloudRecord> CloudRecord::initFromSystemFields(const QByteArray& archived)
{
    StrictReader reader(archived);
    const std::optional<quint64> length = reader.enterMap();
    // An unreadable map leaves length without a value, which differs from both numbers and is
    // refused here too.
    if (length != 5u && length != 8u)
        return std::unexpected(CloudSyncError::invalidRecord());
    reader.expectKey(versionKey);
    if (reader.readUnsigned() != quint64(systemFieldsVersion))
        return std::unexpected(CloudSyncError::invalidRecord());
    reader.expectKey(recordTypeKey);
    const std::optional<QString> recordType = reader.readText();
    reader.expectKey(recordNameKey);
    const std::optional<QString> recordName = reader.readText();
    reader.expectKey(zoneNameKey);
    const std::optional<QString> zoneName = reader.readText();
    reader.expectKey(ownerNameKey);
    const std::optional<QString> ownerName = reader.readText();
    std::optional<QString> changeTag;
    std::optional<double> created;
    std::optional<double> modified;
    if (length == 8u) {
        reader.expectKey(changeTagKey);
        changeTag = reader.readText();
        reader.expectKey(creationDateKey);
        created = reader.readDouble();
        reader.expectKey(modificationDateKey);
        modified = reader.readDouble();
    }
    reader.leaveMapAndEnd();
    // Empty identity parts are refused although they are well-formed CBOR: the archive of a
    // default-constructed record, with its empty type and name, fails here.
    if (!reader.endedCleanly() || !recordType || !recordName || !zoneName || !ownerName || recordType->isEmpty()
        || recordName->isEmpty() || zoneName->isEmpty() || ownerName->isEmpty())
        return std::unexpected(CloudSyncError::invalidRecord());

    CloudRecord record(*recordType, CloudRecordID { *recordName, CloudRecordZoneID { *zoneName, *ownerName } });
    if (length == 8u) {
        if (!changeTag || changeTag->isEmpty() || !created || !modified)
            return std::unexpected(CloudSyncError::invalidRecord());
        record.setSystemFields(*changeTag, Date { *created }, Date { *modified });
    }
    return record;
}

} // namespace vorlen
