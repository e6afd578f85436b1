#pragma once

#include "platform/Date.h"
#include "platform/Error.h"

#include <QByteArray>
#include <QHashFunctions>
#include <QMap>
#include <QString>
#include <optional>
#include <variant>

namespace vorlen {

// A record zone of a user's private database. The owner is the current user
// unless a zone is shared, which this program never does.
struct CloudRecordZoneID {
    QString zoneName;
    QString ownerName = defaultOwnerName();

    static QString defaultOwnerName() { return QStringLiteral("__defaultOwner__"); }
    friend bool operator==(const CloudRecordZoneID&, const CloudRecordZoneID&) = default;
};

struct CloudRecordID {
    QString recordName;
    CloudRecordZoneID zoneID;

    friend bool operator==(const CloudRecordID&, const CloudRecordID&) = default;
};

size_t qHash(const CloudRecordZoneID& zoneID, size_t seed = 0);
size_t qHash(const CloudRecordID& recordID, size_t seed = 0);

// A file carried by a record. Going out, the file the database copies in when
// the record is saved; coming in, a file on this machine that holds the
// asset's bytes while the event that brought it is handled.
struct CloudAsset {
    QString filePath;
    friend bool operator==(const CloudAsset&, const CloudAsset&) = default;
};

// What a record field holds. Encrypted fields never hold an asset.
using CloudRecordValue = std::variant<QString, QByteArray, qint64, double, CloudAsset>;
using CloudEncryptedValue = std::variant<QString, QByteArray, qint64, double>;

// One record of a record zone: its type, its plain and encrypted fields and
// the server's system fields (the change tag the server compares a save
// with, and its dates). Only the system fields are archived
// (encodeSystemFields); a record rebuilt from them carries no field values,
// which is what a save of changed fields over the server's record needs.
class CloudRecord final {
public:
    // The archive's format version; a reader refuses any other.
    static constexpr qint64 systemFieldsVersion = 1;

    CloudRecord() = default;
    CloudRecord(QString recordType, CloudRecordID recordID);
    // The record the archived system fields describe, without field values.
    // Anything but an archive written by encodeSystemFields fails with
    // invalidRecord: a definite-length map of exactly the known keys in
    // their order, of the right types, of this version, and nothing after it.
    static Expected<CloudRecord> initFromSystemFields(const QByteArray& archived);

    const QString& recordType() const { return m_recordType; }
    const CloudRecordID& recordID() const { return m_recordID; }

    const QMap<QString, CloudRecordValue>& values() const { return m_values; }
    const CloudRecordValue* value(const QString& key) const;
    // No value removes the field.
    void setValue(const QString& key, std::optional<CloudRecordValue> value);

    const QMap<QString, CloudEncryptedValue>& encryptedValues() const { return m_encryptedValues; }
    const CloudEncryptedValue* encryptedValue(const QString& key) const;
    void setEncryptedValue(const QString& key, std::optional<CloudEncryptedValue> value);

    // None until the record was saved to or fetched from the server.
    const std::optional<QString>& changeTag() const { return m_changeTag; }
    std::optional<Date> creationDate() const { return m_creationDate; }
    std::optional<Date> modificationDate() const { return m_modificationDate; }
    // Set by the server when it stores the record.
    void setSystemFields(QString changeTag, Date creationDate, Date modificationDate);

    // The system fields as a small CBOR map: the identity, type, change tag
    // and dates; no field value.
    QByteArray encodeSystemFields() const;

    friend bool operator==(const CloudRecord&, const CloudRecord&) = default;

private:
    QString m_recordType;
    CloudRecordID m_recordID;
    QMap<QString, CloudRecordValue> m_values;
    QMap<QString, CloudEncryptedValue> m_encryptedValues;
    std::optional<QString> m_changeTag;
    std::optional<Date> m_creationDate;
    std::optional<Date> m_modificationDate;
};

} // namespace vorlen
