/*
 * Maps a journal entry to a record's fields and back. makeRecord seals the wire bytes and sets the
 * fields common to all kinds, while setSha256 adds the sealed digest separately. The readers check
 * each field's type and report a missing or unusable one as no value, leaving the decision to the
 * caller.
 */
#include "cloudkit/CloudRecordLayout.h"

#include "cloudkit/CloudRecordKeys.h"
#include "model/CloudSyncError.h"
#include "sync/CloudRecordName.h"

namespace vorlen {

QString CloudRecordLayout::recordTypeOf(const QString& kind)
{
    // Any kind other than the asset kind, even an unknown one, gets the metadata type.
    return kind == CloudRecordKind::asset() ? assetRecordType() : metadataRecordType();
}

namespace {

std::optional<QByteArray> openedBytes(const CloudRecord& record, const QString& field, const CloudRecordKeys& keys)
{
    const CloudEncryptedValue* value = record.encryptedValue(field);
    const QByteArray* bytes = value ? std::get_if<QByteArray>(value) : nullptr;
    if (!bytes)
        return std::nullopt;
    // The reason for a failed opening is dropped, so callers cannot tell a box sealed under other
    // keys from an absent field.
    Expected<QByteArray> opened = keys.open(*bytes);
    return opened ? std::optional<QByteArray>(std::move(*opened)) : std::nullopt;
}

} // namespace

Expected<CloudRecord> CloudRecordLayout::makeRecord(const CloudRecordID& recordID, const QString& kind, const QByteArray& wireData,
    const std::optional<QByteArray>& systemFields, const CloudRecordKeys& keys)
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
    // Set on both paths, since a record rebuilt from system fields carries no values.
    record.setEncryptedValue(dataField(), keys.seal(wireData));
    record.setValue(kindField(), kind);
    return record;
}

void CloudRecordLayout::setSha256(CloudRecord& record, const QString& sha256, const CloudRecordKeys& keys)
{
    // The digest's hexadecimal text is sealed, not its raw bytes; sha256 below reverses this with
    // fromLatin1.
    record.setEncryptedValue(sha256Field(), keys.seal(sha256.toLatin1()));
}

std::optional<QByteArray> CloudRecordLayout::data(const CloudRecord& record, const CloudRecordKeys& keys)
{
    return openedBytes(record, dataField(), keys);
}

std::optional<QString> CloudRecordLayout::kind(const CloudRecord& record)
{
    const CloudRecordValue* value = record.value(kindField());
    const QString* text = value ? std::get_if<QString>(value) : nullptr;
    return text ? std::optional<QString>(*text) : std::nullopt;
}

std::optional<QString> CloudRecordLayout::sha256(const CloudRecord& record, const CloudRecordKeys& keys)
{
    const std::optional<QByteArray> opened = openedBytes(record, sha256Field(), keys);
    return opened ? std::optional<QString>(QString::fromLatin1(*opened)) : std::nullopt;
}

std::optional<QString> CloudRecordLayout::contentFile(const CloudRecord& record)
{
    const CloudRecordValue* value = record.value(contentField());
    const CloudAsset* asset = value ? std::get_if<CloudAsset>(value) : nullptr;
    // An asset with an empty path counts as no file, so a returned path is never empty.
    if (!asset || asset->filePath.isEmpty())
        return std::nullopt;
    return asset->filePath;
}

} // namespace vorlen
