/*
 * Lookups read a hash; writes change it, then append just the key to a log.
 */
#include "platform/MemoryDefaultsStore.h"

namespace vorlen {

std::optional<DefaultsStore::Value> MemoryDefaultsStore::value(const QString& key) const
{
    const auto it = m_values.constFind(key);
    if (it == m_values.constEnd())
        return std::nullopt;
    return *it;
}

void MemoryDefaultsStore::setValue(const QString& key, const Value& value)
{
    m_values.insert(key, value);
    m_writeLog.append(key);
}

void MemoryDefaultsStore::remove(const QString& key)
{
    m_values.remove(key);
    // Logged even if the key was absent, so a removal without effect still shows.
    m_writeLog.append(key);
}

} // namespace vorlen
