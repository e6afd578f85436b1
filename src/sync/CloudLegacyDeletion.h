#pragma once

#include "platform/Date.h"
#include "platform/Error.h"
#include "sync/SortedJson.h"

#include <QJsonValue>
#include <QString>
#include <optional>

namespace vorlen {

// The body of a "fingerprintDeletion" record (`value` is a clip fingerprint)
// or a "folderDeletion" record (`value` is a folder id).
struct CloudLegacyDeletion {
    QString value;
    Date deletedAt;

    SortedJson toSortedJson() const;
    static std::optional<CloudLegacyDeletion> fromJson(const QJsonValue& value);
    static Expected<CloudLegacyDeletion> decode(const QByteArray& body);
    friend bool operator==(const CloudLegacyDeletion&, const CloudLegacyDeletion&) = default;
};

Expected<QByteArray> encodeSortedJSONDeletion(const CloudLegacyDeletion& deletion);

} // namespace vorlen
