#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <optional>

namespace vorlen {

// Strict reading of one JSON object: a required key that is missing, a value
// of the wrong JSON type or an unknown enumeration string marks the whole
// object unreadable (`ok()` turns false); no default is substituted. Optional
// keys may be missing or null. Keys the reader does not ask for are ignored.
class JsonFields final {
public:
    explicit JsonFields(const QJsonValue& value);

    bool ok() const { return m_ok; }

    QString string(const QString& key);
    std::optional<QString> optionalString(const QString& key);
    // A JSON number with an integral value that fits 64 bits.
    qint64 integer(const QString& key);
    double number(const QString& key);
    bool boolean(const QString& key);
    // Base64 text.
    QByteArray bytes(const QString& key);
    std::optional<QByteArray> optionalBytes(const QString& key);
    QJsonValue value(const QString& key);
    // Nothing when the key is missing or null.
    std::optional<QJsonValue> optionalValue(const QString& key) { return optional(key); }

    template <class E, class FromRaw>
    E enumeration(const QString& key, FromRaw fromRaw)
    {
        const std::optional<E> parsed = fromRaw(string(key));
        if (!parsed) {
            m_ok = false;
            return E {};
        }
        return *parsed;
    }

    void fail() { m_ok = false; }

private:
    QJsonValue required(const QString& key);
    std::optional<QJsonValue> optional(const QString& key);

    QJsonObject m_object;
    bool m_ok = true;
};

// Strict Base64 (standard alphabet, padding accepted).
std::optional<QByteArray> decodeBase64(const QString& text);
QString encodeBase64(const QByteArray& bytes);

// JSON lists of value types that offer `toJson()` and `static fromJson(const QJsonValue&)`.
template <class T>
QJsonArray toJsonArray(const QList<T>& values)
{
    QJsonArray array;
    for (const T& value : values)
        array.append(value.toJson());
    return array;
}

// One unreadable element makes the whole list unreadable.
template <class T>
std::optional<QList<T>> fromJsonArray(const QJsonValue& value)
{
    if (!value.isArray())
        return std::nullopt;
    const QJsonArray array = value.toArray();
    QList<T> values;
    values.reserve(array.size());
    for (const QJsonValue& element : array) {
        std::optional<T> decoded = T::fromJson(element);
        if (!decoded)
            return std::nullopt;
        values.append(std::move(*decoded));
    }
    return values;
}

template <class T>
QByteArray encodeJsonList(const QList<T>& values)
{
    return QJsonDocument(toJsonArray(values)).toJson(QJsonDocument::Compact);
}

template <class T>
std::optional<QList<T>> decodeJsonList(const QByteArray& bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    return fromJsonArray<T>(QJsonValue(document.array()));
}

template <class T>
QByteArray encodeJsonValue(const T& value)
{
    return QJsonDocument(value.toJson()).toJson(QJsonDocument::Compact);
}

template <class T>
std::optional<T> decodeJsonValue(const QByteArray& bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return T::fromJson(QJsonValue(document.object()));
}

} // namespace vorlen
