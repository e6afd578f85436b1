/*
 * Converts a tombstone's body to sorted JSON and back, refusing it when either field does not
 * read. Both kinds of tombstone share this layout, and nothing in the body tells a fingerprint
 * from a folder id, so the caller must go by the record's kind.
 */
#include "sync/CloudLegacyDeletion.h"

#include "sync/CloudWireValues.h"

namespace vorlen {

SortedJson CloudLegacyDeletion::toSortedJson() const
{
    return SortedJson::object(SortedJson::Object()
            .add(QStringLiteral("deletedAt"), SortedJson::date(deletedAt))
            .add(QStringLiteral("value"), SortedJson::string(value)));
}

std::optional<CloudLegacyDeletion> CloudLegacyDeletion::fromJson(const QJsonValue& json)
{
    JsonFields fields(json);
    CloudLegacyDeletion deletion;
    deletion.value = fields.string(QStringLiteral("value"));
    deletion.deletedAt = Date { fields.number(QStringLiteral("deletedAt")) };
    if (!fields.ok())
        return std::nullopt;
    return deletion;
}

Expected<CloudLegacyDeletion> CloudLegacyDeletion::decode(const QByteArray& body)
{
    return decodeSortedJSON<CloudLegacyDeletion>(body);
}

Expected<QByteArray> encodeSortedJSONDeletion(const CloudLegacyDeletion& deletion)
{
    return encodeSortedJSONValue(deletion);
}

} // namespace vorlen
