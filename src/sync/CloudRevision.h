#pragma once

#include "sync/SortedJson.h"

#include <QJsonValue>
#include <QString>
#include <compare>
#include <optional>

namespace vorlen {

// The revision that produced one state of a journal record: a Lamport counter
// and the device id of the machine that issued it. Revisions are ordered by
// counter, then by writer (plain string order of the upper-case UUIDs).
struct CloudRevision {
    // The greatest counter a reader accepts and this machine issues. Far
    // beyond any clock in milliseconds, and low enough that counting on from
    // it can never overflow.
    static constexpr qint64 counterLimit = qint64(1) << 62;

    qint64 counter = 0;
    QString writer;

    // Counters from 0 to the limit; a reader refuses anything else.
    bool hasReadableCounter() const { return counter >= 0 && counter <= counterLimit; }
    bool isOrderedBefore(const CloudRevision& other) const { return *this < other; }

    SortedJson toSortedJson() const;
    static std::optional<CloudRevision> fromJson(const QJsonValue& value);

    friend std::strong_ordering operator<=>(const CloudRevision& a, const CloudRevision& b)
    {
        if (const std::strong_ordering byCounter = a.counter <=> b.counter; byCounter != 0)
            return byCounter;
        const int byWriter = QString::compare(a.writer, b.writer);
        return byWriter < 0 ? std::strong_ordering::less
            : byWriter > 0  ? std::strong_ordering::greater
                            : std::strong_ordering::equal;
    }
    friend bool operator==(const CloudRevision&, const CloudRevision&) = default;
};

} // namespace vorlen
