/*
 * Chooses the unit by the rounded value rather than the raw one, so number and unit agree, then
 * trims the zeros that fixed decimals leave.
 */
#include "capture/ByteCountFormatter.h"


#include <array>
#include <cmath>

namespace vorlen {

QString formattedByteCount(qint64 byteCount)
{
    if (byteCount == 0)
        return QStringLiteral("Zero KB");
    const bool negative = byteCount < 0;
    // Through double so that the most negative count has a magnitude too.
    const double magnitude = std::fabs(static_cast<double>(byteCount));
    const QString sign = negative ? QStringLiteral("-") : QString();
    if (magnitude < 1000.0) {
        const qint64 whole = static_cast<qint64>(magnitude);
        // The magnitude carries no sign, so -1 takes the singular too: "-1 byte".
        return sign + QString::number(whole) + (whole == 1 ? QStringLiteral(" byte") : QStringLiteral(" bytes"));
    }

    struct Unit {
        const char* name;
        int decimals;
    };
    static constexpr std::array<Unit, 6> units { { { "KB", 0 }, { "MB", 1 }, { "GB", 2 }, { "TB", 2 }, { "PB", 2 }, { "EB", 2 } } };
    double value = magnitude / 1000.0;
    std::size_t index = 0;
    for (;;) {
        const double scale = std::pow(10.0, units[index].decimals);
        const double rounded = std::round(value * scale) / scale;
        // 999,999 bytes read as "1 MB", not "1,000 KB".
        if (rounded >= 1000.0 && index + 1 < units.size()) {
            // The unrounded value moves up, so rounding errors don't add up: 1,249,600 bytes gives
            // "1.2 MB", where dividing the rounded 1,250 KB would give 1.3.
            value /= 1000.0;
            ++index;
            continue;
        }
        QString number = QString::number(rounded, 'f', units[index].decimals);
        // Zeros go only after a point: "500 KB" keeps its own, while 2.50 becomes "2.5" and 50.0
        // becomes "50".
        if (number.contains(QLatin1Char('.'))) {
            while (number.endsWith(QLatin1Char('0')))
                number.chop(1);
            if (number.endsWith(QLatin1Char('.')))
                number.chop(1);
        }
        return sign + number + QLatin1Char(' ') + QLatin1String(units[index].name);
    }
}

} // namespace vorlen
