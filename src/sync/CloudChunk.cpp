/*
 * Turns the record of one payload chunk into sorted JSON and back, and does the arithmetic that
 * cuts a payload into chunks. cloudChunkSpan builds on cloudChunkCount, and validateCloudChunk on
 * the span, so the size limit is tested in one place.
 */
#include "sync/CloudChunk.h"

#include "model/PayloadVault.h"
#include "sync/CloudWireValues.h"

namespace vorlen {

SortedJson CloudChunk::toSortedJson() const
{
    // Inside the class the member toSortedJson hides the namespace's functions of that name, hence
    // the explicit vorlen::.
    return SortedJson::object(SortedJson::Object()
            .add(QStringLiteral("index"), SortedJson::integer(index))
            .add(QStringLiteral("payload"), vorlen::toSortedJson(payload)));
}

std::optional<CloudChunk> CloudChunk::fromJson(const QJsonValue& value)
{
    JsonFields fields(value);
    CloudChunk chunk;
    chunk.index = fields.integer(QStringLiteral("index"));
    const std::optional<ClipPayloadRef> payload = ClipPayloadRef::fromJson(fields.value(QStringLiteral("payload")));
    if (!fields.ok() || !payload)
        return std::nullopt;
    chunk.payload = *payload;
    return chunk;
}

Expected<CloudChunk> CloudChunk::decode(const QByteArray& body)
{
    return decodeSortedJSON<CloudChunk>(body);
}

Expected<QByteArray> encodeSortedJSONChunk(const CloudChunk& chunk)
{
    return encodeSortedJSONValue(chunk);
}

std::optional<qint64> cloudChunkCount(qint64 byteCount)
{
    if (byteCount < 0 || byteCount > cloudChunkablePayloadLimit)
        return std::nullopt;
    if (byteCount == 0)
        return 1;
    // Rounds up: 8 MiB plus one byte gives 2, and the full 2 GiB gives 256.
    return (byteCount + cloudChunkSize - 1) / cloudChunkSize;
}

std::optional<CloudChunkSpan> cloudChunkSpan(qint64 byteCount, qint64 index)
{
    const std::optional<qint64> count = cloudChunkCount(byteCount);
    if (!count || index < 0 || index >= *count)
        return std::nullopt;
    const qint64 offset = index * cloudChunkSize;
    // For 8 MiB plus one byte, index 1 starts at 8 MiB and is one byte long.
    return CloudChunkSpan { offset, std::min(cloudChunkSize, byteCount - offset) };
}

Expected<void> validateCloudChunk(const ClipPayloadRef& payload, qint64 index)
{
    if (!cloudChunkSpan(payload.byteCount, index) || !PayloadVault::isValidPayloadFileName(payload.fileName))
        return std::unexpected(CloudSyncError::invalidRecord());
    return {};
}

} // namespace vorlen
