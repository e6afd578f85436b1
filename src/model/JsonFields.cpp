/*
 * Reads typed fields out of one JSON object and gathers failures in a single flag, `m_ok`, rather
 * than stopping at the first. The typed readers look a key up through `required` or `optional`,
 * check its type, and on a mismatch clear the flag and return an empty value. Nothing here sets
 * the flag again, so one check after a series of reads covers them all. A returned 0 or empty
 * string alone doesn't tell failure from a stored value.
 */
#include "model/JsonFields.h"

#include <cmath>

namespace vorlen {

// Anything but an object leaves `m_object` empty, so later required reads fail as well while
// optional ones simply find nothing.
JsonFields::JsonFields(const QJsonValue& value)
{
    if (value.isObject())
        m_object = value.toObject();
    else
        m_ok = false;
}

// Only a missing key fails here; a stored null is returned as it is, and the typed callers then
// refuse it.
QJsonValue JsonFields::required(const QString& key)
{
    const auto found = m_object.constFind(key);
    if (found == m_object.constEnd()) {
        m_ok = false;
        return QJsonValue();
    }
    return *found;
}

// A missing key and an explicit null are the same to callers, and neither clears `m_ok`.
std::optional<QJsonValue> JsonFields::optional(const QString& key)
{
    const auto found = m_object.constFind(key);
    if (found == m_object.constEnd() || found->isNull())
        return std::nullopt;
    return *found;
}

QString JsonFields::string(const QString& key)
{
    const QJsonValue value = required(key);
    if (!value.isString()) {
        m_ok = false;
        return QString();
    }
    return value.toString();
}

std::optional<QString> JsonFields::optionalString(const QString& key)
{
    const std::optional<QJsonValue> value = optional(key);
    if (!value)
        return std::nullopt;
    if (!value->isString()) {
        m_ok = false;
        return std::nullopt;
    }
    return value->toString();
}

qint64 JsonFields::integer(const QString& key)
{
    const QJsonValue value = required(key);
    if (!value.isDouble()) {
        m_ok = false;
        return 0;
    }
    // toInteger answers its default for anything that is not an exact 64-bit
    // integer, so two different defaults tell a fraction or overflow apart.
    const qint64 first = value.toInteger(0);
    // For 2.5 the two calls answer 0 and 1, so it is refused; a stored 0 or 1 gives the same
    // answer twice and passes.
    const qint64 second = value.toInteger(1);
    if (first != second) {
        m_ok = false;
        return 0;
    }
    return first;
}

double JsonFields::number(const QString& key)
{
    const QJsonValue value = required(key);
    if (!value.isDouble()) {
        m_ok = false;
        return 0;
    }
    return value.toDouble();
}

bool JsonFields::boolean(const QString& key)
{
    const QJsonValue value = required(key);
    if (!value.isBool()) {
        m_ok = false;
        return false;
    }
    return value.toBool();
}

// Tests the shared flag, so after an earlier failure on any field this returns empty bytes without
// decoding.
QByteArray JsonFields::bytes(const QString& key)
{
    const QString text = string(key);
    if (!m_ok)
        return QByteArray();
    std::optional<QByteArray> decoded = decodeBase64(text);
    if (!decoded) {
        m_ok = false;
        return QByteArray();
    }
    return *decoded;
}

// Malformed text and an absent field both return nothing; only the malformed one clears `m_ok`.
std::optional<QByteArray> JsonFields::optionalBytes(const QString& key)
{
    const std::optional<QString> text = optionalString(key);
    if (!text)
        return std::nullopt;
    std::optional<QByteArray> decoded = decodeBase64(*text);
    if (!decoded)
        m_ok = false;
    return decoded;
}

QJsonValue JsonFields::value(const QString& key)
{
    return required(key);
}

std::optional<QByteArray> decodeBase64(const QString& text)
{
    // Padding is required: "TWE=" decodes to "Ma", while "TWE" is refused. Empty text passes and
    // gives empty bytes, not a failure.
    if (text.size() % 4 != 0)
        return std::nullopt;
    const QByteArray::FromBase64Result result = QByteArray::fromBase64Encoding(
        text.toLatin1(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        return std::nullopt;
    return result.decoded;
}

QString encodeBase64(const QByteArray& bytes)
{
    // The default encoding pads its output, so `decodeBase64` accepts the length of whatever this
    // writes.
    return QString::fromLatin1(bytes.toBase64());
}

} // namespace vorlen
