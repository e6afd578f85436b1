#pragma once

#include "model/ClipCategory.h"
#include "model/ClipRepresentation.h"
#include "model/CloudSyncError.h"
#include "model/JsonFields.h"
#include "platform/Error.h"
#include "sync/SortedJson.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>
#include <optional>

namespace vorlen {

// The sorted JSON of the clip-model values that sync records carry, under the
// same keys as their stored JSON; they are read back with their own fromJson.
SortedJson toSortedJson(const ClipPayloadRef& ref);
SortedJson toSortedJson(const ClipRepresentation& representation);
SortedJson toSortedJson(const ClipCategory& category);

// A JSON array of `values`, each written by `make`, in order.
template <class List, class Make>
SortedJson toSortedJsonArray(const List& values, Make make)
{
    SortedJson::Array array;
    array.reserve(std::size_t(values.size()));
    for (const auto& value : values)
        array.push_back(make(value));
    return SortedJson::array(std::move(array));
}

// The sorted-keys encoders of the sync records. Each encodes one value into
// new bytes; the only failure is a number that is not finite.
template <class T>
Expected<QByteArray> encodeSortedJSONValue(const T& value)
{
    return value.toSortedJson().encode();
}
Expected<QByteArray> encodeSortedJSONRepresentations(const QList<ClipRepresentation>& representations);
// A JSON array of Base64 strings, in the given order.
Expected<QByteArray> encodeSortedJSONDataArray(const QList<QByteArray>& values);
// A set of texts as a JSON array; sorted, so that equal sets give equal bytes.
Expected<QByteArray> encodeSortedJSONCollection(const QSet<QString>& values);

// A canonical UUID in either case (the writers produce upper case);
// anything else makes the reader fail.
std::optional<QUuid> readUuid(JsonFields& fields, const QString& key);

// Reads one record from its bytes: a JSON object read strictly by T::fromJson.
// Any failure (not JSON, not an object, a missing or mistyped field) is an
// invalid record.
template <class T>
Expected<T> decodeSortedJSON(const QByteArray& bytes)
{
    std::optional<T> decoded = decodeJsonValue<T>(bytes);
    if (!decoded)
        return std::unexpected(CloudSyncError::invalidRecord());
    return std::move(*decoded);
}

} // namespace vorlen
