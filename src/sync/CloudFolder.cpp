/*
 * Converts the body of a folder record to sorted JSON and back, all or nothing: one field that
 * does not read rejects the body. The exact bytes matter, because the journal decodes and
 * re-encodes a body and compares the two to see whether it is in written form.
 */
#include "sync/CloudFolder.h"

#include "sync/CloudWireValues.h"

namespace vorlen {

SortedJson CloudFolder::toSortedJson() const
{
    // The qualifier is needed: inside this member the plain name finds the member itself, which
    // takes no arguments and hides the free function.
    return SortedJson::object(SortedJson::Object()
            .add(QStringLiteral("category"), vorlen::toSortedJson(category))
            .add(QStringLiteral("sortKey"), SortedJson::number(sortKey))
            .add(QStringLiteral("sortOrder"), SortedJson::integer(sortOrder))
            .add(QStringLiteral("updatedAt"), SortedJson::date(updatedAt)));
}

std::optional<CloudFolder> CloudFolder::fromJson(const QJsonValue& value)
{
    JsonFields fields(value);
    CloudFolder folder;
    const std::optional<ClipCategory> category = ClipCategory::fromJson(fields.value(QStringLiteral("category")));
    folder.sortOrder = fields.integer(QStringLiteral("sortOrder"));
    folder.sortKey = fields.number(QStringLiteral("sortKey"));
    folder.updatedAt = Date { fields.number(QStringLiteral("updatedAt")) };
    if (!fields.ok() || !category)
        return std::nullopt;
    folder.category = *category;
    return folder;
}

Expected<CloudFolder> CloudFolder::decode(const QByteArray& body)
{
    return decodeSortedJSON<CloudFolder>(body);
}

Expected<QByteArray> encodeSortedJSONFolder(const CloudFolder& folder)
{
    return encodeSortedJSONValue(folder);
}

} // namespace vorlen
