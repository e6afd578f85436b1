#include "platform/DefaultsStore.h"

#include <cmath>

namespace vorlen {

namespace {

template <class T>
std::optional<T> valueAs(const std::optional<DefaultsStore::Value>& stored)
{
    if (!stored)
        return std::nullopt;
    if (const T* v = std::get_if<T>(&*stored))
        return *v;
    return std::nullopt;
}

} // namespace

std::optional<bool> DefaultsStore::boolean(const QString& key) const
{
    return valueAs<bool>(value(key));
}

std::optional<qint64> DefaultsStore::integer(const QString& key) const
{
    const auto stored = value(key);
    if (auto v = valueAs<qint64>(stored))
        return v;
    if (auto d = valueAs<double>(stored)) {
        // 2^63 is exactly representable; anything at or beyond it (or NaN) does not fit.
        constexpr double limit = 9223372036854775808.0;
        if (std::isfinite(*d) && *d > -limit && *d < limit)
            return static_cast<qint64>(std::trunc(*d));
    }
    return std::nullopt;
}

std::optional<double> DefaultsStore::number(const QString& key) const
{
    const auto stored = value(key);
    if (auto v = valueAs<double>(stored))
        return v;
    if (auto i = valueAs<qint64>(stored))
        return static_cast<double>(*i);
    return std::nullopt;
}

std::optional<QString> DefaultsStore::string(const QString& key) const
{
    return valueAs<QString>(value(key));
}

std::optional<QStringList> DefaultsStore::stringList(const QString& key) const
{
    return valueAs<QStringList>(value(key));
}

std::optional<QByteArray> DefaultsStore::data(const QString& key) const
{
    return valueAs<QByteArray>(value(key));
}

std::optional<Date> DefaultsStore::date(const QString& key) const
{
    return valueAs<Date>(value(key));
}

} // namespace vorlen
