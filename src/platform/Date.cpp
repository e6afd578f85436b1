/*
 * Converts between Date and QDateTime by way of Unix milliseconds, so a trip through QDateTime
 * keeps whole milliseconds, rounded to the nearest.
 */
#include "platform/Date.h"

#include <cmath>

namespace vorlen {

Date Date::fromQDateTime(const QDateTime& dateTime)
{
    return fromUnixSeconds(static_cast<double>(dateTime.toMSecsSinceEpoch()) / 1000.0);
}

QDateTime Date::toQDateTime() const
{
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::llround(unixSeconds() * 1000.0)), Qt::UTC);
}

QString Date::isoString() const
{
    return toQDateTime().toString(Qt::ISODateWithMs);
}

} // namespace vorlen
