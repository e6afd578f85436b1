#pragma once

#include "platform/Error.h"
#include "sync/CloudRevision.h"
#include "sync/SortedJson.h"

#include <QByteArray>
#include <QJsonValue>
#include <optional>

namespace vorlen {

// The wire form of one journal record: what every machine writes and reads,
// stored as is in the journal entry's wireData. `body` holds the JSON of the
// record's body (by the entry's kind); a deletion keeps the last body.
struct CloudEnvelope {
    static constexpr qint64 currentVersion = 2;

    qint64 version = currentVersion;
    CloudRevision revision;
    bool deleted = false;
    QByteArray body;

    SortedJson toSortedJson() const;
    // Reads every field, the version unchecked: the readers decide on it.
    static std::optional<CloudEnvelope> fromJson(const QJsonValue& value);
    static Expected<CloudEnvelope> decode(const QByteArray& wireData);

    // What a reader of the sync folder accepts: version 2 and a counter from
    // 0 to the limit. Anything else is an invalid record.
    Expected<void> validateForDrive() const;

    friend bool operator==(const CloudEnvelope&, const CloudEnvelope&) = default;
};

Expected<QByteArray> encodeSortedJSON(const CloudEnvelope& envelope);

} // namespace vorlen
