/*
 * Builds sorted JSON from clip-model values and reads UUIDs from parsed fields. The toSortedJson
 * overloads each make one object, the one for a representation nesting the one for its payload.
 * The encode functions gather their values into an array and call encode, whose error goes to the
 * caller unchanged.
 */
#include "sync/CloudWireValues.h"

#include "platform/Uuid.h"

#include <algorithm>

namespace vorlen {

SortedJson toSortedJson(const ClipPayloadRef& ref)
{
    return SortedJson::object(SortedJson::Object()
            .add(QStringLiteral("byteCount"), SortedJson::integer(ref.byteCount))
            .add(QStringLiteral("fileName"), SortedJson::string(ref.fileName)));
}

SortedJson toSortedJson(const ClipRepresentation& representation)
{
    return SortedJson::object(SortedJson::Object()
            .add(QStringLiteral("payload"), toSortedJson(representation.payload))
            .add(QStringLiteral("role"), SortedJson::string(rawValue(representation.role)))
            .addOptional(QStringLiteral("suggestedFilename"), representation.suggestedFilename, SortedJson::string)
            .add(QStringLiteral("typeIdentifier"), SortedJson::string(representation.typeIdentifier)));
}

SortedJson toSortedJson(const ClipCategory& category)
{
    return SortedJson::object(SortedJson::Object()
            .add(QStringLiteral("colorName"), SortedJson::string(rawValue(category.colorName)))
            .addOptional(QStringLiteral("customColorHex"), category.customColorHex, SortedJson::string)
            .add(QStringLiteral("displayName"), SortedJson::string(category.displayName))
            .add(QStringLiteral("id"), SortedJson::string(category.id)));
}

Expected<QByteArray> encodeSortedJSONRepresentations(const QList<ClipRepresentation>& representations)
{
    // The lambda is needed because toSortedJson is overloaded: its bare name would not tell the
    // template which overload to take.
    return toSortedJsonArray(representations, [](const ClipRepresentation& representation) { return toSortedJson(representation); }).encode();
}

Expected<QByteArray> encodeSortedJSONDataArray(const QList<QByteArray>& values)
{
    return toSortedJsonArray(values, SortedJson::bytes).encode();
}

Expected<QByteArray> encodeSortedJSONCollection(const QSet<QString>& values)
{
    // A QSet has no fixed iteration order, so it is copied out and sorted. The order is by UTF-16
    // code unit, not by locale: b, B, a becomes B, a, b.
    QStringList sorted(values.cbegin(), values.cend());
    std::sort(sorted.begin(), sorted.end());
    return toSortedJsonArray(sorted, SortedJson::string).encode();
}

std::optional<QUuid> readUuid(JsonFields& fields, const QString& key)
{
    const QString text = fields.string(key);
    std::optional<QUuid> uuid = parseUuid(text);
    // A text that does not parse shows twice, as an empty result here and as a failure on the
    // shared reader.
    if (!uuid) {
        fields.fail();
        return std::nullopt;
    }
    return uuid;
}

} // namespace vorlen
