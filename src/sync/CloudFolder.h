/*
 * Declares the folder body as a plain value that is written to sorted JSON and read back from it.
 * Decoding takes the envelope's body, not the whole wire form.
 */
#pragma once

#include "model/ClipCategory.h"
#include "platform/Date.h"
#include "platform/Error.h"
#include "sync/SortedJson.h"

#include <QJsonValue>
#include <optional>

namespace vorlen {

// The body of a "folder" record.
struct CloudFolder {
    ClipCategory category;
    qint64 sortOrder = 0;
    double sortKey = 0;
    Date updatedAt;

    // All fields equal; numbers compare numerically.
    static bool isEqual(const CloudFolder& a, const CloudFolder& b)
    {
        // A NaN sortKey makes a folder unequal even to itself, while 0.0 and -0.0 count as equal.
        return a.category == b.category && a.sortOrder == b.sortOrder && a.sortKey == b.sortKey && a.updatedAt == b.updatedAt;
    }
    friend bool operator==(const CloudFolder& a, const CloudFolder& b) { return isEqual(a, b); }

    SortedJson toSortedJson() const;
    static std::optional<CloudFolder> fromJson(const QJsonValue& value);
    static Expected<CloudFolder> decode(const QByteArray& body);
};

Expected<QByteArray> encodeSortedJSONFolder(const CloudFolder& folder);

} // namespace vorlen
