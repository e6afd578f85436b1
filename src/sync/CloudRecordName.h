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

// The names of the folder sync's journal records and blobs: `prefix`, "-" and
// the lower-case hex SHA-256 of the UTF-8 of `value`.
QString prefixedSha256Name(const QString& prefix, const QString& value);

} // namespace vorlen
