/*
 * Writes a revision as a nested JSON object and reads it back. A counter outside the accepted
 * range still reads here, so callers must ask hasReadableCounter before they rely on it.
 */
#include "sync/CloudRevision.h"

#include "model/JsonFields.h"

namespace vorlen {

SortedJson CloudRevision::toSortedJson() const
{
    return SortedJson::object(SortedJson::Object()
            .add(QStringLiteral("counter"), SortedJson::integer(counter))
            .add(QStringLiteral("writer"), SortedJson::string(writer)));
}

std::optional<CloudRevision> CloudRevision::fromJson(const QJsonValue& value)
{
    JsonFields fields(value);
    CloudRevision revision;
    revision.counter = fields.integer(QStringLiteral("counter"));
    revision.writer = fields.string(QStringLiteral("writer"));
    if (!fields.ok())
        return std::nullopt;
    return revision;
}

} // namespace vorlen
