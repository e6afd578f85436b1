/*
 * Writes a journal record's envelope as sorted JSON, reads it back and judges whether a reader may
 * accept it. Reading and judging are separate steps: decode accepts an envelope of another version
 * or with a counter out of range, and validateForDrive refuses it afterwards. The body stays plain
 * bytes here, so one that does not read shows up only when it is decoded by the record's kind.
 */
#include "sync/CloudEnvelope.h"

#include "sync/CloudWireValues.h"

namespace vorlen {

SortedJson CloudEnvelope::toSortedJson() const
{
    return SortedJson::object(SortedJson::Object()
            .add(QStringLiteral("body"), SortedJson::bytes(body))
            .add(QStringLiteral("deleted"), SortedJson::boolean(deleted))
            .add(QStringLiteral("revision"), revision.toSortedJson())
            .add(QStringLiteral("version"), SortedJson::integer(version)));
}

std::optional<CloudEnvelope> CloudEnvelope::fromJson(const QJsonValue& value)
{
    JsonFields fields(value);
    CloudEnvelope envelope;
    envelope.version = fields.integer(QStringLiteral("version"));
    const std::optional<CloudRevision> revision = CloudRevision::fromJson(fields.value(QStringLiteral("revision")));
    envelope.deleted = fields.boolean(QStringLiteral("deleted"));
    envelope.body = fields.bytes(QStringLiteral("body"));
    // The revision reports failure through its own optional, not through `fields`, so both are
    // tested before it is dereferenced.
    if (!fields.ok() || !revision)
        return std::nullopt;
    envelope.revision = *revision;
    return envelope;
}

Expected<CloudEnvelope> CloudEnvelope::decode(const QByteArray& wireData)
{
    return decodeSortedJSON<CloudEnvelope>(wireData);
}

Expected<void> CloudEnvelope::validateForDrive() const
{
    if (version != currentVersion || !revision.hasReadableCounter())
        return std::unexpected(CloudSyncError::invalidRecord());
    return {};
}

Expected<QByteArray> encodeSortedJSON(const CloudEnvelope& envelope)
{
    return encodeSortedJSONValue(envelope);
}

} // namespace vorlen
