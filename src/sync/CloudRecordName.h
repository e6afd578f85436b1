#pragma once

#include "model/ClipRepresentation.h"

#include <QString>

namespace vorlen {

// The kinds of journal records; a record's name starts with its kind.
struct CloudRecordKind {
    static QString clip() { return QStringLiteral("clip"); }
    static QString folder() { return QStringLiteral("folder"); }
    static QString fingerprintDeletion() { return QStringLiteral("fingerprintDeletion"); }
    static QString folderDeletion() { return QStringLiteral("folderDeletion"); }
    // Chunks of the cloud record engine; the folder sync never makes them.
    static QString asset() { return QStringLiteral("asset"); }
};

// The names of journal records, asset records and blobs: `prefix`, "-" and
// the lower-case hex SHA-256 of the UTF-8 of `value`.
QString prefixedSha256Name(const QString& prefix, const QString& value);

// The name of one chunk of a payload in the cloud record engine: "asset-",
// the hash of the payload's file name, "-" and the index. The byte count is
// not part of it.
QString cloudAssetName(const ClipPayloadRef& payload, qint64 index);

} // namespace vorlen
