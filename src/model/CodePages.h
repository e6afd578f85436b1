#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace vorlen {

// Strict: nothing when a byte is one the code page leaves undefined. Lenient
// (for text that names its code page): such a byte becomes the control
// character of its value.
enum class CodePageLeniency { strict, lenient };

// Windows-1252 and Windows-1251 from tables of our own, whatever converters
// the Qt build carries.
std::optional<QString> decodeWindows1252(const QByteArray& bytes, CodePageLeniency leniency);
std::optional<QString> decodeWindows1251(const QByteArray& bytes, CodePageLeniency leniency);
// The Windows-1252 byte that stands for a character, if any.
std::optional<uchar> windows1252ByteForScalar(char32_t c);

// Text in a Windows code page number as documents name it (RTF \ansicpg and
// font charsets): the two tables above, Latin-1, UTF-8, and other pages where
// the Qt build has a converter for them; Windows-1252 otherwise. Never fails.
QString decodeCodePage(const QByteArray& bytes, int codePage);
// The code page of an RTF font charset; `ansiCodePage` for the default ones.
int codePageForCharset(int charset, int ansiCodePage);
// Text through the Qt converter of that name; nothing when the build has none.
std::optional<QString> decodeWithNamedConverter(const QByteArray& bytes, const char* name);

} // namespace vorlen
