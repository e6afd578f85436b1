#pragma once

#include "platform/HexDigits.h"

#include <QByteArrayView>
#include <QString>
#include <QUuid>
#include <optional>

namespace vorlen {

// UUIDs travel as upper-case text without braces, the form other machines write.
inline QString uuidString(const QUuid& uuid)
{
    return uuid.toString(QUuid::WithoutBraces).toUpper();
}

inline QString newUuidString()
{
    return uuidString(QUuid::createUuid());
}

namespace uuiddetail {

// `at(i)` gives the i-th character; anything but ASCII hex and the four
// dashes in their places fails.
template <class At>
std::optional<QUuid> parseCanonical(qsizetype size, At at)
{
    if (size != 36)
        return std::nullopt;
    uchar bytes[16];
    int byte = 0;
    for (qsizetype index = 0; index < 36;) {
        if (index == 8 || index == 13 || index == 18 || index == 23) {
            if (at(index) != u'-')
                return std::nullopt;
            ++index;
            continue;
        }
        const int high = hexDigitValue(at(index));
        const int low = hexDigitValue(at(index + 1));
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes[byte++] = uchar(high << 4 | low);
        index += 2;
    }
    return QUuid::fromRfc4122(QByteArrayView(bytes, 16));
}

} // namespace uuiddetail

// Accepts only the canonical 36-character form (either case). Read straight
// from the characters, without a parse through a string: every stored row's
// id goes through here at launch.
inline std::optional<QUuid> parseUuid(QStringView text)
{
    return uuiddetail::parseCanonical(text.size(), [&](qsizetype i) { return text[i].unicode(); });
}

// The same, from UTF-8 (a byte outside ASCII fails, as its character would).
inline std::optional<QUuid> parseUuid(QByteArrayView utf8)
{
    return uuiddetail::parseCanonical(utf8.size(), [&](qsizetype i) { return char16_t(uchar(utf8[i])); });
}

} // namespace vorlen
