#pragma once

#include "model/ClipRepresentation.h"
#include "platform/Error.h"
#include "sync/SortedJson.h"

#include <QJsonValue>
#include <optional>

namespace vorlen {

// The body of an "asset" record of the cloud record engine: one chunk of a
// payload file, by index from 0.
struct CloudChunk {
    ClipPayloadRef payload;
    qint64 index = 0;

    SortedJson toSortedJson() const;
    static std::optional<CloudChunk> fromJson(const QJsonValue& value);
    static Expected<CloudChunk> decode(const QByteArray& body);
    friend bool operator==(const CloudChunk&, const CloudChunk&) = default;
};

Expected<QByteArray> encodeSortedJSONChunk(const CloudChunk& chunk);

// How a payload is cut into chunks: 8 MiB each, the last one shorter, and an
// empty payload is one empty chunk. Payloads up to 2 GiB (inclusive) are cut.
constexpr qint64 cloudChunkSize = qint64(8) * 1024 * 1024;
constexpr qint64 cloudChunkablePayloadLimit = qint64(2) * 1024 * 1024 * 1024;

// The bytes of one chunk inside its payload.
struct CloudChunkSpan {
    qint64 offset = 0;
    qint64 length = 0;
    friend bool operator==(const CloudChunkSpan&, const CloudChunkSpan&) = default;
};

// The chunk count of a payload of `byteCount` bytes; nothing for a count
// below 0 or above the limit.
std::optional<qint64> cloudChunkCount(qint64 byteCount);
// Where chunk `index` lies; nothing when the payload cannot be chunked or the
// index is outside it.
std::optional<CloudChunkSpan> cloudChunkSpan(qint64 byteCount, qint64 index);

// Fails with invalidRecord unless the payload can be chunked, the index lies
// inside it and the payload's file name is safe for the vault.
Expected<void> validateCloudChunk(const ClipPayloadRef& payload, qint64 index);

} // namespace vorlen
