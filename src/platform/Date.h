#pragma once

#include <QDateTime>
#include <compare>

namespace vorlen {

// A point in time as seconds since 2001-01-01T00:00:00Z. Stored and sent as
// the double itself, so a value read back is bit-identical to the one written.
struct Date {
    double secondsSinceReferenceDate = 0;

    static constexpr double referenceDateUnixSeconds = 978307200.0;

    static Date fromUnixSeconds(double unixSeconds) { return Date { unixSeconds - referenceDateUnixSeconds }; }
    static Date fromQDateTime(const QDateTime& dateTime);
    static Date distantPast() { return Date { -63114076800.0 }; }

    double unixSeconds() const { return secondsSinceReferenceDate + referenceDateUnixSeconds; }
    QDateTime toQDateTime() const;
    Date addingSeconds(double seconds) const { return Date { secondsSinceReferenceDate + seconds }; }
    double secondsSince(Date other) const { return secondsSinceReferenceDate - other.secondsSinceReferenceDate; }
    // ISO 8601 in UTC with milliseconds, for logs and JSON that people read.
    QString isoString() const;

    friend auto operator<=>(const Date&, const Date&) = default;
    friend bool operator==(const Date&, const Date&) = default;
};

} // namespace vorlen
