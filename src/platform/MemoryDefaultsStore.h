#pragma once

#include "platform/DefaultsStore.h"

#include <QHash>

namespace vorlen {

// Defaults kept in memory only. Tests use it, and it remembers every write
// (assignments and removals, in order) so they can see what was written.
class MemoryDefaultsStore final : public DefaultsStore {
public:
    std::optional<Value> value(const QString& key) const override;
    void setValue(const QString& key, const Value& value) override;
    bool contains(const QString& key) const override { return m_values.contains(key); }
    void remove(const QString& key) override;
    bool flush() override { return true; }

    // Keys in the order they were assigned or removed since construction or
    // the last clearWriteLog().
    const QStringList& writeLog() const { return m_writeLog; }
    void clearWriteLog() { m_writeLog.clear(); }
    QStringList keys() const { return m_values.keys(); }

private:
    QHash<QString, Value> m_values;
    QStringList m_writeLog;
};

} // namespace vorlen
