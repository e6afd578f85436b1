#include "cloudkit/CloudRecordLayout.h"

#include "model/CloudSyncError.h"
#include "sync/CloudRecordName.h"

namespace vorlen {

QString CloudRecordLayout::recordTypeOf(const QString& kind)
{
    return kind == CloudRecordKind::asset() ? assetRecordType() : metadataRecordType();
}

Expected<CloudRecord> CloudRecordLayout::makeRecord(const CloudRecordID& recordID, const QString& kind, const QByteArray& wireData,
    const std::optional<QByteArray>& systemFields)
{
    CloudRecord record;
    if (systemFields) {
        record = VORLEN_TRY(CloudRecord::initFromSystemFields(*systemFields));
        // The server's record of another name would be overwritten by this one.
        if (record.recordID() != recordID)
            return std::unexpected(CloudSyncError::invalidRecord());
    } else {
        record = CloudRecord(recordTypeOf(kind), recordID);
    }
    record.setEncryptedValue(dataField(), wireData);
    record.setValue(kindField(), kind);
    return record;
}

std::optional<QByteArray> CloudRecordLayout::data(const CloudRecord& record)
{
    const CloudEncryptedValue* value = record.encryptedValue(dataField());
    const QByteArray* bytes = value ? std::get_if<QByteArray>(value) : nullptr;
    return bytes ? std::optional<QByteArray>(*bytes) : std::nullopt;
}

std::optional<QString> CloudRecordLayout::kind(const CloudRecord& record)
{
    const CloudRecordValue* value = record.value(kindField());
    const QString* text = value ? std::get_if<QString>(value) : nullptr;
    return text ? std::optional<QString>(*text) : std::nullopt;
}

std::optional<QString> CloudRecordLayout::sha256(const CloudRecord& record)
{
    const CloudEncryptedValue* value = record.encryptedValue(sha256Field());
    const QString* text = value ? std::get_if<QString>(value) : nullptr;
    return text ? std::optional<QString>(*text) : std::nullopt;
}

std::optional<QString> CloudRecordLayout::contentFile(const CloudRecord& record)
{
    const CloudRecordValue* value = record.value(contentField());
    const CloudAsset* asset = value ? std::get_if<CloudAsset>(value) : nullptr;
    if (!asset || asset->filePath.isEmpty())
        return std::nullopt;
    return asset->filePath;
}

} // namespace vorlen
