#include "sync/DriveSnapshot.h"

#include "model/CloudSyncError.h"
#include "model/JsonFields.h"
#include "model/PayloadVault.h"
#include "platform/Sha256.h"
#include "platform/Uuid.h"
#include "sync/CloudEnvelope.h"
#include "sync/CloudRecordName.h"
#include "sync/CloudWireValues.h"

namespace vorlen {

bool DriveOperation::isAcceptedKind(const QString& kind)
{
    return kind == CloudRecordKind::clip() || kind == CloudRecordKind::folder() || kind == CloudRecordKind::fingerprintDeletion()
        || kind == CloudRecordKind::folderDeletion();
}

Expected<void> DriveOperation::validate() const
{
    if (!PayloadVault::isValidPayloadFileName(name) || !isAcceptedKind(kind))
        return std::unexpected(CloudSyncError::invalidRecord());
    const CloudEnvelope envelope = VORLEN_TRY(CloudEnvelope::decode(wireData));
    return envelope.validateForDrive();
}

bool DriveOperation::isOperationFileName(const QString& fileName)
{
    return fileName.endsWith(QStringLiteral(".json")) && !fileName.startsWith(QLatin1Char('.'));
}

namespace {

// The plain bytes of a sealed file of the folder.
Expected<QByteArray> openSealed(QByteArrayView sealed, const DriveKeys& keys, bool* unopened)
{
    Expected<QByteArray> plain = keys.open(sealed);
    if (!plain && unopened)
        *unopened = true;
    return plain;
}

} // namespace

Expected<DriveOperation> DriveOperation::openFile(QByteArrayView sealed, const DriveKeys& keys, bool* unopened)
{
    QByteArray plain = VORLEN_TRY(openSealed(sealed, keys, unopened));
    Expected<DriveOperation> operation = decodeSortedJSON<DriveOperation>(plain);
    wipeBytes(plain);
    if (operation)
        VORLEN_TRY(operation->validate());
    return operation;
}

SortedJson DriveOperation::toSortedJson() const
{
    return SortedJson::object(SortedJson::Object()
            .add(QStringLiteral("kind"), SortedJson::string(kind))
            .add(QStringLiteral("name"), SortedJson::string(name))
            .add(QStringLiteral("wireData"), SortedJson::bytes(wireData)));
}

std::optional<DriveOperation> DriveOperation::fromJson(const QJsonValue& value)
{
    JsonFields fields(value);
    DriveOperation operation;
    operation.name = fields.string(QStringLiteral("name"));
    operation.kind = fields.string(QStringLiteral("kind"));
    operation.wireData = fields.bytes(QStringLiteral("wireData"));
    if (!fields.ok())
        return std::nullopt;
    return operation;
}

Expected<void> DriveSnapshot::validate(const QString& fileName) const
{
    if (version != currentVersion || fileName != writer + QStringLiteral(".json") || !parseUuid(writer))
        return std::unexpected(CloudSyncError::invalidRecord());
    for (const DriveOperation& operation : operations)
        VORLEN_TRY(operation.validate());
    return {};
}

bool DriveSnapshot::isStateFileName(const QString& fileName)
{
    static const QString suffix = QStringLiteral(".json");
    return fileName.endsWith(suffix) && parseUuid(QStringView(fileName).chopped(suffix.size())).has_value();
}

Expected<DriveSnapshot> DriveSnapshot::openFile(QByteArrayView sealed, const QString& fileName, const DriveKeys& keys, bool* unopened)
{
    QByteArray plain = VORLEN_TRY(openSealed(sealed, keys, unopened));
    Expected<DriveSnapshot> snapshot = decodeSortedJSON<DriveSnapshot>(plain);
    wipeBytes(plain);
    if (snapshot)
        VORLEN_TRY(snapshot->validate(fileName));
    return snapshot;
}

SortedJson DriveSnapshot::toSortedJson() const
{
    return SortedJson::object(SortedJson::Object()
            .add(QStringLiteral("operations"),
                toSortedJsonArray(operations, [](const DriveOperation& operation) { return operation.toSortedJson(); }))
            .add(QStringLiteral("version"), SortedJson::integer(version))
            .add(QStringLiteral("writer"), SortedJson::string(writer)));
}

std::optional<DriveSnapshot> DriveSnapshot::fromJson(const QJsonValue& value)
{
    JsonFields fields(value);
    DriveSnapshot snapshot;
    snapshot.version = fields.integer(QStringLiteral("version"));
    snapshot.writer = fields.string(QStringLiteral("writer"));
    std::optional<QList<DriveOperation>> operations = fromJsonArray<DriveOperation>(fields.value(QStringLiteral("operations")));
    if (!fields.ok() || !operations)
        return std::nullopt;
    snapshot.operations = std::move(*operations);
    return snapshot;
}

Expected<QByteArray> encodeSortedJSONSnapshot(qint64 version, const QString& writer, const QList<DriveOperation>& operations)
{
    return encodeSortedJSONValue(DriveSnapshot { version, writer, operations });
}

QString DriveBlobName::payloadBlobKey(const QString& fileName, qint64 byteCount)
{
    return sha256Hex(fileName.toUtf8()) + QLatin1Char('-') + QString::number(byteCount);
}

QString DriveBlobName::make(const QString& fileName, qint64 byteCount, const QString& contentDigest)
{
    return payloadBlobKey(fileName, byteCount) + QLatin1Char('-') + contentDigest + QStringLiteral(".blob");
}

std::optional<DriveBlobName> DriveBlobName::split(const QString& name)
{
    static const QString suffix = QStringLiteral(".blob");
    if (!name.endsWith(suffix))
        return std::nullopt;
    const QStringView stem = QStringView(name).chopped(suffix.size());
    QList<QString> parts;
    qsizetype from = 0;
    while (from <= stem.size() && parts.size() < 2) {
        const qsizetype dash = stem.indexOf(QLatin1Char('-'), from);
        if (dash < 0)
            break;
        if (dash > from)
            parts.append(stem.sliced(from, dash - from).toString());
        from = dash + 1;
    }
    if (from < stem.size())
        parts.append(stem.sliced(from).toString());
    if (parts.size() != 3)
        return std::nullopt;
    return DriveBlobName { parts[0], parts[1], parts[2] };
}

} // namespace vorlen
