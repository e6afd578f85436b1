#pragma once

#include "platform/Date.h"

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>
#include <variant>

namespace vorlen {

// A typed key-value store for settings, the stand-in for the other platform's
// user defaults. Every value keeps its type: reading a key as another type
// gives nothing, so a hand-edited or foreign value falls back to the caller's
// default instead of being misread, and the log says so once for that key.
class DefaultsStore {
public:
    using Value = std::variant<bool, qint64, double, QString, QStringList, QByteArray, Date>;

    virtual ~DefaultsStore() = default;

    virtual std::optional<Value> value(const QString& key) const = 0;
    virtual void setValue(const QString& key, const Value& value) = 0;
    // Assigns like setValue, but a store kept in a file may hold it until its
    // next write (another assignment, flush(), quitting): for stamps that
    // routine work renews, which must not cost a write of the file each time.
    virtual void setValueDeferred(const QString& key, const Value& value) { setValue(key, value); }
    virtual bool contains(const QString& key) const = 0;
    virtual void remove(const QString& key) = 0;
    // Makes every assignment durable; false when that failed.
    virtual bool flush() = 0;

    // Typed readings: nothing when the key is missing or holds another type.
    // Integers and doubles are both numbers: `number` reads either, and
    // `integer` reads a double by truncating it toward zero when it fits.
    std::optional<bool> boolean(const QString& key) const;
    std::optional<qint64> integer(const QString& key) const;
    std::optional<double> number(const QString& key) const;
    std::optional<QString> string(const QString& key) const;
    std::optional<QStringList> stringList(const QString& key) const;
    std::optional<QByteArray> data(const QString& key) const;
    std::optional<Date> date(const QString& key) const;

    // Readings with the conventional fallbacks: false and 0.
    bool boolReading(const QString& key) const { return boolean(key).value_or(false); }
    qint64 integerReading(const QString& key) const { return integer(key).value_or(0); }

    void setBool(const QString& key, bool v) { setValue(key, Value(v)); }
    void setInteger(const QString& key, qint64 v) { setValue(key, Value(v)); }
    void setDouble(const QString& key, double v) { setValue(key, Value(v)); }
    void setString(const QString& key, const QString& v) { setValue(key, Value(v)); }
    void setStringList(const QString& key, const QStringList& v) { setValue(key, Value(v)); }
    void setData(const QString& key, const QByteArray& v) { setValue(key, Value(v)); }
    void setDate(const QString& key, Date v) { setValue(key, Value(v)); }

    // Logs, once per key and store, that the key's stored value cannot be
    // used (`why`, e.g. "is not a number") and its default stands instead.
    void reportUnusableValue(const QString& key, const QString& why) const;
    // A stored value as a person would read it in the log.
    static QString describe(const Value& value);

private:
    template <class T>
    std::optional<T> reading(const QString& key, const char* wanted) const;

    mutable QSet<QString> m_reportedKeys;
};

} // namespace vorlen
