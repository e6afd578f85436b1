/*
 * Turns the variant that a concrete store returns from value() into the type the caller asks for.
 * The typed getters end in reading(), which stays silent for a missing key and logs a value of
 * another type; integer() and number() first deal with the other numeric type themselves. Reads
 * are const, yet a failed one adds its key to the set of reported keys.
 */
#include "platform/DefaultsStore.h"

#include "platform/Log.h"

#include <cmath>

namespace vorlen {

template <class T>
std::optional<T> DefaultsStore::reading(const QString& key, const char* wanted) const
{
    const std::optional<Value> stored = value(key);
    if (!stored)
        return std::nullopt;
    // get_if matches the held alternative exactly, so a stored bool is not read as an integer
    // here.
    if (const T* v = std::get_if<T>(&*stored))
        return *v;
    reportUnusableValue(key, QStringLiteral("holds %1, which is not %2").arg(describe(*stored), QLatin1String(wanted)));
    return std::nullopt;
}

void DefaultsStore::reportUnusableValue(const QString& key, const QString& why) const
{
    // The set only grows, so a key is logged once even if a different unusable value is stored
    // under it later.
    if (m_reportedKeys.contains(key))
        return;
    m_reportedKeys.insert(key);
    qCWarning(lcPlatform).noquote() << QStringLiteral("The setting \"%1\" %2; its default is used.").arg(key, why);
}

QString DefaultsStore::describe(const Value& value)
{
    return std::visit(
        [](const auto& v) -> QString {
            using T = std::decay_t<decltype(v)>;
            // Seventeen significant digits tell any two doubles apart, so 0.1 is shown as
            // 0.10000000000000001. The last branch is left with Date alone.
            if constexpr (std::is_same_v<T, bool>)
                return v ? QStringLiteral("true") : QStringLiteral("false");
            else if constexpr (std::is_same_v<T, qint64>)
                return QString::number(v);
            else if constexpr (std::is_same_v<T, double>)
                return QString::number(v, 'g', 17);
            else if constexpr (std::is_same_v<T, QString>)
                return u'"' + v + u'"';
            else if constexpr (std::is_same_v<T, QStringList>)
                return QStringLiteral("a list of %1 texts").arg(v.size());
            else if constexpr (std::is_same_v<T, QByteArray>)
                return QStringLiteral("%1 bytes of data").arg(v.size());
            else
                return QStringLiteral("a date");
        },
        value);
}

std::optional<bool> DefaultsStore::boolean(const QString& key) const
{
    return reading<bool>(key, "true or false");
}

std::optional<qint64> DefaultsStore::integer(const QString& key) const
{
    const auto stored = value(key);
    // Handled before reading<qint64>, which would report a double as the wrong type: 2.9 gives 2
    // and -2.9 gives -2.
    if (stored && std::holds_alternative<double>(*stored)) {
        const double d = std::get<double>(*stored);
        // 2^63 is exactly representable; anything at or beyond it (or NaN) does not fit.
        constexpr double limit = 9223372036854775808.0;
        // The range must be checked before the cast, since converting a double that does not fit
        // is undefined behaviour. Both bounds are exclusive, so exactly -2^63 is reported too.
        if (std::isfinite(d) && d > -limit && d < limit)
            return static_cast<qint64>(std::trunc(d));
        reportUnusableValue(key, QStringLiteral("holds %1, which is not a whole number that fits").arg(describe(*stored)));
        return std::nullopt;
    }
    return reading<qint64>(key, "a whole number");
}

std::optional<double> DefaultsStore::number(const QString& key) const
{
    const auto stored = value(key);
    // Beyond 2^53 the conversion rounds: 9007199254740993 reads as 9007199254740992.
    if (stored && std::holds_alternative<qint64>(*stored))
        return static_cast<double>(std::get<qint64>(*stored));
    return reading<double>(key, "a number");
}

std::optional<QString> DefaultsStore::string(const QString& key) const
{
    return reading<QString>(key, "a text");
}

std::optional<QStringList> DefaultsStore::stringList(const QString& key) const
{
    return reading<QStringList>(key, "a list of texts");
}

std::optional<QByteArray> DefaultsStore::data(const QString& key) const
{
    return reading<QByteArray>(key, "data");
}

std::optional<Date> DefaultsStore::date(const QString& key) const
{
    return reading<Date>(key, "a date");
}

} // namespace vorlen
