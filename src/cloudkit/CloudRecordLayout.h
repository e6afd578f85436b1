#pragma once

#include "cloudkit/CloudRecord.h"
#include "platform/Error.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace vorlen {

class CloudRecordKeys;

// The one definition of how a journal entry travels as a record of the
// cloud record database, read back by the handling of fetched records.
//
// The record name is the entry's name (a keyed digest, CloudRecordKeys).
// Chunks of payloads are records of type "VorlenAssetV2", every other kind
// "VorlenMetadataV2". Fields:
//   "kind"    plain, text: the entry's kind
//   "data"    encrypted, bytes: the entry's wire bytes (an envelope, or a
//             chunk's description for an asset), sealed here
//   "content" plain, asset: the file of a chunk's bytes, sealed here (assets only)
//   "sha256"  encrypted, bytes: the plain chunk's digest, lowercase hex,
//             sealed here (assets only)
// What a record holds of a clip, folder or deletion is therefore only ever
// inside its "data", which the service cannot open even after its own
// encryption of the field is taken off.
struct CloudRecordLayout {
    static QString metadataRecordType() { return QStringLiteral("VorlenMetadataV2"); }
    static QString assetRecordType() { return QStringLiteral("VorlenAssetV2"); }
    static QString kindField() { return QStringLiteral("kind"); }
    static QString dataField() { return QStringLiteral("data"); }
    static QString contentField() { return QStringLiteral("content"); }
    static QString sha256Field() { return QStringLiteral("sha256"); }

    // The record type follows the kind alone.
    static QString recordTypeOf(const QString& kind);

    // The record of one entry: rebuilt from its archived system fields when
    // the server has seen it (so that the save names the change tag the
    // server holds), else new, with "data" and "kind" set. System fields that
    // do not read, or that belong to another record, are invalidRecord.
    static Expected<CloudRecord> makeRecord(const CloudRecordID& recordID, const QString& kind, const QByteArray& wireData,
        const std::optional<QByteArray>& systemFields, const CloudRecordKeys& keys);
    static void setSha256(CloudRecord& record, const QString& sha256, const CloudRecordKeys& keys);

    // The fields a fetched record must carry, read as their types and
    // opened; none when absent, of another type, or not sealed with `keys`.
    static std::optional<QByteArray> data(const CloudRecord& record, const CloudRecordKeys& keys);
    static std::optional<QString> kind(const CloudRecord& record);
    static std::optional<QString> sha256(const CloudRecord& record, const CloudRecordKeys& keys);
    // The file of an asset record's content; none without one.
    static std::optional<QString> contentFile(const CloudRecord& record);
};

} // namespace vorlen
