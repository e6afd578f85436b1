#include "shelf/core/RelativeDateFormatter.h"

#include <cmath>

namespace vorlen {

namespace {

struct Unit {
    double seconds;
    const char* one;
    const char* many;
};

constexpr double minute = 60;
constexpr double hour = 60 * minute;
constexpr double day = 24 * hour;

// Largest first. Months and years by their average length: the figure is a
// whole number of units, so a calendar's uneven months never show.
constexpr Unit units[] = {
    { 365.2425 * day, "yr.", "yr." },
    { 365.2425 * day / 12, "mo.", "mo." },
    { 7 * day, "wk.", "wk." },
    { day, "day", "days" },
    { hour, "hr.", "hr." },
    { minute, "min.", "min." },
    { 1, "sec.", "sec." },
};

} // namespace

QString shortRelativeDate(Date date, Date now)
{
    const double elapsed = now.secondsSince(date);
    const double magnitude = std::fabs(elapsed);
    if (!std::isfinite(magnitude) || magnitude < 1)
        return QStringLiteral("now");
    for (const Unit& unit : units) {
        if (magnitude < unit.seconds)
            continue;
        const qint64 count = static_cast<qint64>(std::floor(magnitude / unit.seconds));
        const QString amount = QStringLiteral("%1 %2").arg(count).arg(QLatin1String(count == 1 ? unit.one : unit.many));
        return elapsed > 0 ? amount + QStringLiteral(" ago") : QStringLiteral("in ") + amount;
    }
    return QStringLiteral("now");
}

} // namespace vorlen
