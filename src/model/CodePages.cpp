/*
 * Turns bytes in older code pages into text. Windows-1252 and 1251 go through tables held here and
 * a shared byte-by-byte loop, other pages through a Qt converter if there is one. decodeCodePage()
 * chooses between them and falls back to lenient Windows-1252, so it has a result for any page
 * number. codePageForCharset() supplies such a number from an RTF font charset.
 */
#include "model/CodePages.h"

#include <QHash>
#include <QStringDecoder>

#include <array>

namespace vorlen {

namespace {

// The single-byte code pages are written out here so that decoding never
// depends on which converters the Qt build carries. 0 marks a byte the code
// page leaves undefined.

constexpr std::array<char16_t, 32> kWindows1252High = {
    0x20AC, 0x0000, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x0000, 0x017D, 0x0000,
    0x0000, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x0000, 0x017E, 0x0178,
};

// Covers 0x80 to 0xBF, indexed by byte minus 0x80: 0xB8 is entry 56, U+0451. The letters from 0xC0
// up run in order and are computed instead.
constexpr std::array<char16_t, 64> kWindows1251High = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x0000, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
};

char16_t windows1252Char(uchar byte)
{
    // Outside this range a byte is its own character code, as in Latin-1. 0x80 gives U+20AC, while
    // 0x81 gives the 0 that marks it undefined.
    if (byte >= 0x80 && byte <= 0x9F)
        return kWindows1252High[byte - 0x80];
    return byte;
}

char16_t windows1251Char(uchar byte)
{
    if (byte < 0x80)
        return byte;
    if (byte < 0xC0)
        return kWindows1251High[byte - 0x80];
    // 0xC0 to 0xFF fall on U+0410 to U+044F without gaps: 0xE0 gives 0x0410 + 0x20 = U+0430.
    return char16_t(0x0410 + (byte - 0xC0));
}

// Strict: nothing when a byte is undefined. Lenient (for text that names its
// code page): an undefined byte becomes the control character of its value.
std::optional<QString> decodeSingleByte(const QByteArray& bytes, char16_t (*table)(uchar), CodePageLeniency leniency)
{
    // Each byte gives exactly one UTF-16 unit, so the size is known ahead. The string may start
    // uninitialised because the loop fills every place or the string is thrown away.
    QString text(bytes.size(), Qt::Uninitialized);
    QChar* out = text.data();
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const uchar b = uchar(bytes[i]);
        char16_t c = table(b);
        // A zero byte properly decodes to U+0000, so only a 0 from a non-zero byte means
        // undefined.
        if (c == 0 && b != 0) {
            if (leniency == CodePageLeniency::strict)
                return std::nullopt;
            c = b;
        }
        out[i] = QChar(c);
    }
    return text;
}

} // namespace

std::optional<QString> decodeWindows1252(const QByteArray& bytes, CodePageLeniency leniency)
{
    return decodeSingleByte(bytes, windows1252Char, leniency);
}

std::optional<QString> decodeWindows1251(const QByteArray& bytes, CodePageLeniency leniency)
{
    return decodeSingleByte(bytes, windows1251Char, leniency);
}

// Knows only the characters of 0x80 to 0x9F: U+20AC gives 0x80, but 'A' or U+00E9, whose byte
// equals their code, give nothing and are left to the caller.
std::optional<uchar> windows1252ByteForScalar(char32_t c)
{
    static const QHash<char32_t, uchar> map = [] {
        QHash<char32_t, uchar> m;
        for (int i = 0; i < 32; ++i) {
            // Without this test U+0000 would be entered for each undefined byte and end up
            // standing for the last one, 0x9D.
            if (kWindows1252High[i] != 0)
                m.insert(kWindows1252High[i], uchar(0x80 + i));
        }
        return m;
    }();
    const auto it = map.constFind(c);
    if (it == map.constEnd())
        return std::nullopt;
    return *it;
}

std::optional<QString> decodeWithNamedConverter(const QByteArray& bytes, const char* name)
{
    // Stateless, so a multi-byte sequence cut off at the end is not held back for a later call.
    // Only a missing converter gives no value; malformed input does not.
    QStringDecoder decoder(name, QStringDecoder::Flag::Stateless);
    if (!decoder.isValid())
        return std::nullopt;
    return decoder.decode(bytes);
}

QString decodeCodePage(const QByteArray& bytes, int codePage)
{
    switch (codePage) {
    case 1251:
        // The dereference relies on lenient decoding always giving a value; with strict, an
        // undefined byte would leave nothing to dereference.
        return *decodeWindows1251(bytes, CodePageLeniency::lenient);
    case 1252:
        return *decodeWindows1252(bytes, CodePageLeniency::lenient);
    case 28591:
        return QString::fromLatin1(bytes);
    case 65001:
        return QString::fromUtf8(bytes);
    default:
        break;
    }
    // Other code pages only where this Qt build has a converter for them;
    // otherwise Windows-1252, the RTF default.
    QByteArray name;
    // The named cases are pages that do not follow the "windows-" plus number pattern, or are
    // spelled out. Any other number is tried by that pattern, so 1253 becomes "windows-1253", and
    // one without a converter drops to the fallback below.
    switch (codePage) {
    case 932: name = "Shift_JIS"; break;
    case 936: name = "GBK"; break;
    case 949: name = "windows-949"; break;
    case 950: name = "Big5"; break;
    case 10000: name = "macintosh"; break;
    case 437: name = "IBM437"; break;
    case 850: name = "IBM850"; break;
    default: name = "windows-" + QByteArray::number(codePage); break;
    }
    if (auto text = decodeWithNamedConverter(bytes, name.constData()))
        return *text;
    return *decodeWindows1252(bytes, CodePageLeniency::lenient);
}

int codePageForCharset(int charset, int ansiCodePage)
{
    // Charsets 0 and 1 and any number not listed take the document's own page, passed on
    // unchecked. Charset 204 gives 1251 whatever that page is, and decodeCodePage() then uses the
    // table here.
    switch (charset) {
    case 0:
    case 1:
        return ansiCodePage;
    case 2: return 1252; // symbol fonts: no better reading
    case 77: return 10000;
    case 128: return 932;
    case 129: return 949;
    case 134: return 936;
    case 136: return 950;
    case 161: return 1253;
    case 162: return 1254;
    case 163: return 1258;
    case 177: return 1255;
    case 178: return 1256;
    case 186: return 1257;
    case 204: return 1251;
    case 222: return 874;
    case 238: return 1250;
    case 255: return 437;
    default: return ansiCodePage;
    }
}

} // namespace vorlen
