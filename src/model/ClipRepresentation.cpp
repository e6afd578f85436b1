#include "model/ClipRepresentation.h"

#include "model/JsonFields.h"

#include <QHashFunctions>

namespace vorlen {

QJsonObject ClipPayloadRef::toJson() const
{
    return QJsonObject { { QStringLiteral("fileName"), fileName }, { QStringLiteral("byteCount"), byteCount } };
}

std::optional<ClipPayloadRef> ClipPayloadRef::fromJson(const QJsonValue& value)
{
    JsonFields fields(value);
    ClipPayloadRef ref;
    ref.fileName = fields.string(QStringLiteral("fileName"));
    ref.byteCount = fields.integer(QStringLiteral("byteCount"));
    if (!fields.ok())
        return std::nullopt;
    return ref;
}

QJsonObject ClipRepresentation::toJson() const
{
    QJsonObject object {
        { QStringLiteral("typeIdentifier"), typeIdentifier },
        { QStringLiteral("role"), rawValue(role) },
        { QStringLiteral("payload"), payload.toJson() },
    };
    if (suggestedFilename)
        object.insert(QStringLiteral("suggestedFilename"), *suggestedFilename);
    return object;
}

std::optional<ClipRepresentation> ClipRepresentation::fromJson(const QJsonValue& value)
{
    JsonFields fields(value);
    ClipRepresentation representation;
    representation.typeIdentifier = fields.string(QStringLiteral("typeIdentifier"));
    representation.role = fields.enumeration<ClipRepresentationRole>(QStringLiteral("role"), clipRepresentationRoleFromRaw);
    const std::optional<ClipPayloadRef> payload = ClipPayloadRef::fromJson(fields.value(QStringLiteral("payload")));
    representation.suggestedFilename = fields.optionalString(QStringLiteral("suggestedFilename"));
    if (!fields.ok() || !payload)
        return std::nullopt;
    representation.payload = *payload;
    return representation;
}

QJsonObject SyncedClipPayload::toJson() const
{
    return QJsonObject {
        { QStringLiteral("fileName"), fileName },
        { QStringLiteral("encryptedData"), encodeBase64(encryptedData) },
    };
}

std::optional<SyncedClipPayload> SyncedClipPayload::fromJson(const QJsonValue& value)
{
    JsonFields fields(value);
    SyncedClipPayload payload;
    payload.fileName = fields.string(QStringLiteral("fileName"));
    payload.encryptedData = fields.bytes(QStringLiteral("encryptedData"));
    if (!fields.ok())
        return std::nullopt;
    return payload;
}

QByteArray encodeRepresentations(const QList<ClipRepresentation>& representations)
{
    return encodeJsonList(representations);
}

std::optional<QList<ClipRepresentation>> decodeRepresentations(const QByteArray& bytes)
{
    return decodeJsonList<ClipRepresentation>(bytes);
}

QByteArray encodeSyncedPayloads(const QList<SyncedClipPayload>& payloads)
{
    return encodeJsonList(payloads);
}

std::optional<QList<SyncedClipPayload>> decodeSyncedPayloads(const QByteArray& bytes)
{
    return decodeJsonList<SyncedClipPayload>(bytes);
}

size_t qHash(const ClipPayloadRef& ref, size_t seed)
{
    return qHashMulti(seed, ref.fileName, ref.byteCount);
}

size_t qHash(const ClipRepresentation& representation, size_t seed)
{
    const QString suggested = representation.suggestedFilename.value_or(QString());
    return qHashMulti(seed, representation.typeIdentifier, rawValue(representation.role), qHash(representation.payload),
        representation.suggestedFilename.has_value(), suggested);
}

size_t qHash(const SyncedClipPayload& payload, size_t seed)
{
    return qHashMulti(seed, payload.fileName, payload.encryptedData);
}

} // namespace vorlen
