#include "model/TextDecoding.h"

#include <QHash>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTextBoundaryFinder>
#include <QTextDocument>
#include <QUrl>
#include <QVariant>
#include <array>
#include <vector>

namespace vorlen {

namespace {

// ---------------------------------------------------------------------------
// Single-byte code pages, written out here so that decoding never depends on
// which converters the Qt build carries. 0 marks a byte the code page leaves
// undefined.

constexpr std::array<char16_t, 32> kWindows1252High = {
    0x20AC, 0x0000, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x0000, 0x017D, 0x0000,
    0x0000, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x0000, 0x017E, 0x0178,
};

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
    return char16_t(0x0410 + (byte - 0xC0));
}

enum class Leniency { strict, lenient };

// Strict: nothing when a byte is undefined. Lenient (for text that names its
// code page): an undefined byte becomes the control character of its value.
std::optional<QString> decodeSingleByte(const QByteArray& bytes, char16_t (*table)(uchar), Leniency leniency)
{
    QString text(bytes.size(), Qt::Uninitialized);
    QChar* out = text.data();
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const uchar b = uchar(bytes[i]);
        char16_t c = table(b);
        if (c == 0 && b != 0) {
            if (leniency == Leniency::strict)
                return std::nullopt;
            c = b;
        }
        out[i] = QChar(c);
    }
    return text;
}

bool isAsciiLetter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z');
}

bool isCyrillicLetter(QChar c)
{
    return c.unicode() >= 0x0400 && c.unicode() <= 0x04FF && c.isLetter();
}

// Windows-1251 defines all but one byte, so strictness alone would still read
// Western text ("café") as Cyrillic ("cafщ"). Such readings give themselves
// away by words that mix Latin and Cyrillic letters, which real Cyrillic text
// in this code page does not produce; those readings are refused.
std::optional<QString> decodeWindows1251Strict(const QByteArray& bytes)
{
    auto text = decodeSingleByte(bytes, windows1251Char, Leniency::strict);
    if (!text)
        return std::nullopt;
    for (qsizetype i = 1; i < text->size(); ++i) {
        const QChar a = text->at(i - 1);
        const QChar b = text->at(i);
        if ((isAsciiLetter(a) && isCyrillicLetter(b)) || (isCyrillicLetter(a) && isAsciiLetter(b)))
            return std::nullopt;
    }
    return text;
}

std::optional<QString> decodeUtf8Strict(QByteArrayView bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

enum class ByteOrder { little, big };

// Strict UTF-16: whole code units and no unpaired surrogates.
std::optional<QString> decodeUtf16Strict(QByteArrayView bytes, ByteOrder order)
{
    if (bytes.size() % 2 != 0)
        return std::nullopt;
    QString text(bytes.size() / 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const uchar b0 = uchar(bytes[2 * i]);
        const uchar b1 = uchar(bytes[2 * i + 1]);
        text[i] = QChar(order == ByteOrder::little ? char16_t(b0 | (b1 << 8)) : char16_t((b0 << 8) | b1));
    }
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate()) {
            if (i + 1 >= text.size() || !text[i + 1].isLowSurrogate())
                return std::nullopt;
            ++i;
        } else if (c.isLowSurrogate()) {
            return std::nullopt;
        }
    }
    return text;
}

std::optional<ByteOrder> utf16ByteOrderMark(QByteArrayView bytes)
{
    if (bytes.size() >= 2) {
        if (uchar(bytes[0]) == 0xFF && uchar(bytes[1]) == 0xFE)
            return ByteOrder::little;
        if (uchar(bytes[0]) == 0xFE && uchar(bytes[1]) == 0xFF)
            return ByteOrder::big;
    }
    return std::nullopt;
}

// UTF-16 without a byte-order mark is accepted only when it plainly is UTF-16:
// an even length, a zero byte on the same side of at least half of the code
// units, and none on the other side. Any single-byte text of even length is
// also "valid" UTF-16, so anything less certain is left to the code pages.
std::optional<ByteOrder> plainlyUtf16(QByteArrayView bytes)
{
    if (bytes.size() < 2 || bytes.size() % 2 != 0)
        return std::nullopt;
    qsizetype zeroEven = 0;
    qsizetype zeroOdd = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == 0)
            (i % 2 == 0 ? zeroEven : zeroOdd)++;
    }
    const qsizetype units = bytes.size() / 2;
    if (zeroEven == 0 && zeroOdd * 2 >= units)
        return ByteOrder::little;
    if (zeroOdd == 0 && zeroEven * 2 >= units)
        return ByteOrder::big;
    return std::nullopt;
}

std::optional<QString> decodeUtf16(QByteArrayView bytes)
{
    if (auto order = utf16ByteOrderMark(bytes))
        return decodeUtf16Strict(bytes.sliced(2), *order);
    if (auto order = plainlyUtf16(bytes))
        return decodeUtf16Strict(bytes, *order);
    return std::nullopt;
}

// ---------------------------------------------------------------------------
// Mojibake tables and tests.

bool isMojibakeLead(char32_t c)
{
    return c == 0xC2 || c == 0xC3 || (c >= 0xD0 && c <= 0xDE) || (c >= 0xE0 && c <= 0xEF);
}

std::optional<uchar> windows1252ByteForScalar(char32_t c)
{
    static const QHash<char32_t, uchar> map = [] {
        QHash<char32_t, uchar> m;
        for (int i = 0; i < 32; ++i) {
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

bool isWindows1252HighCharacter(char32_t c)
{
    return c >= 0x100 && windows1252ByteForScalar(c).has_value();
}

// The single scalar of a one-scalar grapheme cluster, or nothing when the
// cluster holds more (a letter with combining marks belongs to no set).
std::optional<char32_t> singleScalar(QStringView cluster)
{
    if (cluster.size() == 1 && !cluster[0].isSurrogate())
        return cluster[0].unicode();
    if (cluster.size() == 2 && cluster[0].isHighSurrogate() && cluster[1].isLowSurrogate())
        return QChar::surrogateToUcs4(cluster[0], cluster[1]);
    return std::nullopt;
}

std::vector<QStringView> graphemeClusters(const QString& text)
{
    std::vector<QStringView> clusters;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        const qsizetype end = finder.position();
        if (end > start)
            clusters.push_back(QStringView(text).sliced(start, end - start));
        start = end;
    }
    return clusters;
}

int mojibakePairCount(const QString& text)
{
    // Cheap exit for the usual text: no lead character at all.
    bool anyLead = false;
    for (QChar c : text) {
        if (isMojibakeLead(c.unicode())) {
            anyLead = true;
            break;
        }
    }
    if (!anyLead)
        return 0;
    const auto clusters = graphemeClusters(text);
    int pairs = 0;
    for (size_t i = 0; i + 1 < clusters.size(); ++i) {
        const auto lead = singleScalar(clusters[i]);
        if (!lead || !isMojibakeLead(*lead))
            continue;
        const auto next = singleScalar(clusters[i + 1]);
        if (next && ((*next >= 0x80 && *next <= 0xFF) || isWindows1252HighCharacter(*next)))
            ++pairs;
    }
    return pairs;
}

std::optional<QByteArray> singleByteEncoded(const QString& text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    for (char32_t c : text.toUcs4()) {
        if (c <= 0xFF)
            bytes.append(char(c));
        else if (auto b = windows1252ByteForScalar(c))
            bytes.append(char(*b));
        else
            return std::nullopt;
    }
    return bytes;
}

bool containsReplacementOrControl(const QString& text)
{
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u == 0xFFFD)
            return true;
        if (u < 0x20 && u != u'\t' && u != u'\n' && u != u'\r')
            return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// Code pages named by documents (RTF \ansicpg and font charsets, HTML charset).

std::optional<QString> decodeWithNamedConverter(const QByteArray& bytes, const char* name)
{
    QStringDecoder decoder(name, QStringDecoder::Flag::Stateless);
    if (!decoder.isValid())
        return std::nullopt;
    return decoder.decode(bytes);
}

QString decodeCodePage(const QByteArray& bytes, int codePage)
{
    switch (codePage) {
    case 1251:
        return *decodeSingleByte(bytes, windows1251Char, Leniency::lenient);
    case 1252:
        return *decodeSingleByte(bytes, windows1252Char, Leniency::lenient);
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
    return *decodeSingleByte(bytes, windows1252Char, Leniency::lenient);
}

int codePageForCharset(int charset, int ansiCodePage)
{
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

// Replaces unpaired surrogates (a malformed \uN pair) and drops NULs.
QString sanitized(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.unicode() == 0)
            continue;
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            out += c;
            out += text[++i];
        } else if (c.isSurrogate()) {
            out += QChar(QChar::ReplacementCharacter);
        } else {
            out += c;
        }
    }
    return out;
}

// ---------------------------------------------------------------------------
// RTF reader: enough of the format to get the text out of what word
// processors put on the clipboard. Groups are kept on an explicit stack, so
// deep nesting costs memory, not the call stack.

class RtfReader {
public:
    explicit RtfReader(const QByteArray& bytes)
        : m_in(bytes)
    {
    }

    QString read()
    {
        while (m_pos < m_in.size()) {
            const char c = m_in[m_pos];
            if (c == '{') {
                ++m_pos;
                flushBytes();
                m_skipCount = 0;
                m_stack.push_back(m_state);
            } else if (c == '}') {
                ++m_pos;
                flushBytes();
                m_skipCount = 0;
                if (m_stack.empty())
                    break;
                m_state = m_stack.back();
                m_stack.pop_back();
                if (m_stack.empty())
                    break; // the document's own group closed; what follows (often a NUL) is not RTF
            } else if (c == '\\') {
                ++m_pos;
                readControl();
            } else {
                ++m_pos;
                literalByte(uchar(c));
            }
        }
        flushBytes();
        return sanitized(m_out);
    }

private:
    struct State {
        bool skip = false;
        bool fontTable = false;
        int unicodeSkip = 1;
        int font = -1;
    };

    void literalByte(uchar b)
    {
        if (b == '\r' || b == '\n')
            return;
        if (b == '\t') {
            emitText(u"\t");
            return;
        }
        if (b < 0x20)
            return;
        textByte(b);
    }

    // One byte of text in the current code page (a raw byte or \'hh).
    void textByte(uchar b)
    {
        if (m_skipCount > 0) {
            --m_skipCount;
            return;
        }
        if (m_state.skip)
            return;
        const int codePage = currentCodePage();
        if (!m_bytes.isEmpty() && codePage != m_bytesCodePage)
            flushBytes();
        m_bytesCodePage = codePage;
        m_bytes.append(char(b));
    }

    void flushBytes()
    {
        if (m_bytes.isEmpty())
            return;
        // Bytes are gathered first so that double-byte code pages see both halves.
        m_out += decodeCodePage(m_bytes, m_bytesCodePage);
        m_bytes.clear();
    }

    void emitText(QStringView text)
    {
        if (m_state.skip)
            return;
        flushBytes();
        m_out += text;
    }

    int currentCodePage() const
    {
        const int font = m_state.font >= 0 ? m_state.font : m_defaultFont;
        const auto it = m_fontCodePages.constFind(font);
        if (it != m_fontCodePages.constEnd())
            return *it;
        return m_ansiCodePage;
    }

    static bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
    static bool isDigit(char c) { return c >= '0' && c <= '9'; }

    static int hexValue(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    void readControl()
    {
        if (m_pos >= m_in.size())
            return;
        const char c = m_in[m_pos];
        if (!isLetter(c)) {
            ++m_pos;
            controlSymbol(c);
            return;
        }
        const qsizetype wordStart = m_pos;
        while (m_pos < m_in.size() && isLetter(m_in[m_pos]) && m_pos - wordStart < 32)
            ++m_pos;
        const QByteArray word = m_in.mid(wordStart, m_pos - wordStart);
        bool hasParameter = false;
        qint64 parameter = 0;
        bool negative = false;
        if (m_pos < m_in.size() && m_in[m_pos] == '-' && m_pos + 1 < m_in.size() && isDigit(m_in[m_pos + 1])) {
            negative = true;
            ++m_pos;
        }
        const qsizetype digitsStart = m_pos;
        while (m_pos < m_in.size() && isDigit(m_in[m_pos])) {
            if (m_pos - digitsStart < 10)
                parameter = parameter * 10 + (m_in[m_pos] - '0');
            ++m_pos;
            hasParameter = true;
        }
        if (negative)
            parameter = -parameter;
        if (m_pos < m_in.size() && m_in[m_pos] == ' ')
            ++m_pos;
        controlWord(word, hasParameter, parameter);
    }

    void controlSymbol(char c)
    {
        switch (c) {
        case '\'': {
            if (m_pos + 1 < m_in.size()) {
                const int hi = hexValue(m_in[m_pos]);
                const int lo = hexValue(m_in[m_pos + 1]);
                if (hi >= 0 && lo >= 0) {
                    m_pos += 2;
                    textByte(uchar(hi * 16 + lo));
                }
            }
            return;
        }
        case '\\':
        case '{':
        case '}':
            textByte(uchar(c));
            return;
        case '*':
            // An ignorable destination: nothing of it is text for us.
            m_state.skip = true;
            return;
        case '\r':
        case '\n':
            if (consumeSkipped())
                return;
            emitText(u"\n");
            return;
        case '~':
            if (consumeSkipped())
                return;
            emitText(u"\u00A0");
            return;
        case '_':
            if (consumeSkipped())
                return;
            emitText(u"\u2011");
            return;
        default:
            // \- (optional hyphen), \| and \: (index marks) and unknown symbols add nothing.
            return;
        }
    }

    // After \uN the next N "characters" are the fallback for readers without
    // Unicode; a control word counts as one of them.
    bool consumeSkipped()
    {
        if (m_skipCount > 0) {
            --m_skipCount;
            return true;
        }
        return false;
    }

    void controlWord(const QByteArray& word, bool hasParameter, qint64 parameter)
    {
        if (word == "bin") {
            // Binary data: skip it whole, braces and backslashes included.
            const qint64 length = hasParameter ? std::max<qint64>(parameter, 0) : 0;
            m_pos = std::min<qsizetype>(m_in.size(), m_pos + qsizetype(length));
            return;
        }
        if (m_state.fontTable) {
            if (word == "f" && hasParameter)
                m_tableFont = int(parameter);
            else if (word == "fcharset" && hasParameter && m_tableFont >= 0)
                m_fontCodePages.insert(m_tableFont, codePageForCharset(int(parameter), m_ansiCodePage));
            else if (word == "cpg" && hasParameter && m_tableFont >= 0 && parameter > 0)
                m_fontCodePages.insert(m_tableFont, int(parameter));
            return;
        }
        if (word == "u") {
            if (consumeSkipped())
                return;
            if (!hasParameter)
                return;
            qint64 unit = parameter;
            if (unit < 0)
                unit += 65536;
            if (unit >= 0 && unit <= 0xFFFF)
                emitText(QString(QChar(char16_t(unit))));
            m_skipCount = m_state.unicodeSkip;
            return;
        }
        if (m_skipCount > 0 && !isDestination(word)) {
            --m_skipCount;
            return;
        }
        if (word == "uc") {
            if (hasParameter && parameter >= 0 && parameter < 16)
                m_state.unicodeSkip = int(parameter);
        } else if (word == "ansicpg") {
            if (hasParameter && parameter > 0)
                m_ansiCodePage = int(parameter);
        } else if (word == "ansi") {
            m_ansiCodePage = 1252;
        } else if (word == "mac") {
            m_ansiCodePage = 10000;
        } else if (word == "pc") {
            m_ansiCodePage = 437;
        } else if (word == "pca") {
            m_ansiCodePage = 850;
        } else if (word == "deff") {
            if (hasParameter)
                m_defaultFont = int(parameter);
        } else if (word == "f") {
            if (hasParameter)
                m_state.font = int(parameter);
        } else if (word == "plain") {
            m_state.font = -1;
        } else if (word == "fonttbl") {
            m_state.fontTable = true;
            m_state.skip = true;
        } else if (isDestination(word)) {
            m_state.skip = true;
        } else if (const char16_t* text = textForWord(word)) {
            emitText(QStringView(text));
        }
    }

    static bool isDestination(const QByteArray& word)
    {
        static const QSet<QByteArray> skipped = {
            "fonttbl", "colortbl", "stylesheet", "info", "pict", "objdata", "nonshppict", "shppict",
            "header", "headerl", "headerr", "headerf", "footer", "footerl", "footerr", "footerf",
            "listtable", "listoverridetable", "revtbl", "rsidtbl", "xmlnstbl", "filetbl", "themedata",
            "colorschememapping", "datastore", "latentstyles", "pgdsctbl", "fldinst", "bkmkstart",
            "bkmkend", "template", "docvar", "annotation", "atnid", "atnauthor", "xe", "tc", "generator",
            "mmathPr", "listpicture", "pnseclvl", "panose", "falt", "fontemb", "fontfile", "userprops",
        };
        return skipped.contains(word);
    }

    static const char16_t* textForWord(const QByteArray& word)
    {
        static const QHash<QByteArray, const char16_t*> words = {
            { "par", u"\n" }, { "line", u"\n" }, { "sect", u"\n" }, { "page", u"\n" }, { "row", u"\n" },
            { "nestrow", u"\n" }, { "tab", u"\t" }, { "cell", u"\t" }, { "nestcell", u"\t" },
            { "emdash", u"\u2014" }, { "endash", u"\u2013" }, { "bullet", u"\u2022" },
            { "lquote", u"\u2018" }, { "rquote", u"\u2019" }, { "ldblquote", u"\u201C" },
            { "rdblquote", u"\u201D" }, { "emspace", u"\u2003" }, { "enspace", u"\u2002" },
            { "qmspace", u"\u2005" }, { "zwj", u"\u200D" }, { "zwnj", u"\u200C" },
            { "zwbo", u"\u200B" }, { "ltrmark", u"\u200E" }, { "rtlmark", u"\u200F" },
        };
        return words.value(word, nullptr);
    }

    const QByteArray& m_in;
    qsizetype m_pos = 0;
    QString m_out;
    QByteArray m_bytes;
    int m_bytesCodePage = 1252;
    std::vector<State> m_stack;
    State m_state;
    int m_skipCount = 0;
    int m_ansiCodePage = 1252;
    int m_defaultFont = -1;
    int m_tableFont = -1;
    QHash<int, int> m_fontCodePages;
};

bool looksLikeRtf(const QByteArray& bytes)
{
    qsizetype i = 0;
    while (i < bytes.size() && (bytes[i] == ' ' || bytes[i] == '\t' || bytes[i] == '\r' || bytes[i] == '\n'))
        ++i;
    return QByteArrayView(bytes).sliced(i).startsWith("{\\rtf");
}

// ---------------------------------------------------------------------------
// HTML

// A document that never fetches anything: images and style sheets named by
// clipboard HTML must not make us read local files or the network.
class OfflineTextDocument final : public QTextDocument {
protected:
    QVariant loadResource(int, const QUrl&) override { return {}; }
};

bool htmlDeclaresCharset(const QByteArray& bytes)
{
    const QString head = QString::fromLatin1(bytes.left(4096)).toLower();
    return head.contains(QLatin1String("charset=")) || head.contains(QLatin1String("charset ="))
        || head.contains(QLatin1String("encoding="));
}

bool hasUtf8ByteOrderMark(const QByteArray& bytes)
{
    return bytes.size() >= 3 && uchar(bytes[0]) == 0xEF && uchar(bytes[1]) == 0xBB && uchar(bytes[2]) == 0xBF;
}

bool isNonAsciiUtf8(const QByteArray& bytes)
{
    bool nonAscii = false;
    for (char c : bytes) {
        if (uchar(c) >= 0x80) {
            nonAscii = true;
            break;
        }
    }
    return nonAscii && decodeUtf8Strict(bytes).has_value();
}

// The charset a document names in its first 4096 bytes, lower-cased.
std::optional<QByteArray> declaredCharset(const QByteArray& bytes)
{
    static const QRegularExpression expression(
        QStringLiteral("(?:charset\\s*=\\s*[\"']?|encoding\\s*=\\s*[\"'])([a-z0-9_:.\\-]+)"),
        QRegularExpression::UseUnicodePropertiesOption);
    const QString head = QString::fromLatin1(bytes.left(4096)).toLower();
    const auto match = expression.match(head);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1).toLatin1();
}

QString decodeHtmlBytes(const QByteArray& bytes)
{
    if (hasUtf8ByteOrderMark(bytes))
        return QString::fromUtf8(bytes.sliced(3));
    if (auto order = utf16ByteOrderMark(bytes)) {
        if (auto text = decodeUtf16Strict(QByteArrayView(bytes).sliced(2, (bytes.size() - 2) & ~qsizetype(1)), *order))
            return *text;
    }
    if (htmlDeclaresCharset(bytes)) {
        if (auto charset = declaredCharset(bytes)) {
            if (*charset == "utf-8" || *charset == "utf8")
                return QString::fromUtf8(bytes);
            if (*charset == "windows-1251" || *charset == "cp1251" || *charset == "x-cp1251")
                return decodeCodePage(bytes, 1251);
            // As browsers do, the Latin-1 labels read as Windows-1252.
            if (*charset == "windows-1252" || *charset == "cp1252" || *charset == "iso-8859-1"
                || *charset == "latin1" || *charset == "us-ascii" || *charset == "ascii")
                return decodeCodePage(bytes, 1252);
            if (auto text = decodeWithNamedConverter(bytes, charset->constData()))
                return *text;
        }
    } else if (isNonAsciiUtf8(bytes)) {
        return *decodeUtf8Strict(bytes);
    }
    return decodeText(bytes).value_or(QString());
}

} // namespace

// ---------------------------------------------------------------------------

std::optional<QString> decodeText(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return std::nullopt;
    // Valid UTF-8 also covers ASCII stored as UTF-16 (NUL after every letter);
    // such bytes are plainly UTF-16, so they are read as that first.
    const bool hasBom = utf16ByteOrderMark(bytes).has_value();
    if (!hasBom) {
        if (auto order = plainlyUtf16(bytes)) {
            if (auto text = decodeUtf16Strict(bytes, *order))
                return text;
        }
    }
    if (auto text = decodeUtf8Strict(bytes))
        return text;
    if (auto text = decodeUtf16(bytes))
        return text;
    if (auto text = decodeWindows1251Strict(bytes))
        return text;
    if (auto text = decodeSingleByte(bytes, windows1252Char, Leniency::strict))
        return text;
    return QString::fromLatin1(bytes);
}

QString repairMojibake(const QString& text)
{
    QString current = text;
    for (int pass = 0; pass < 3; ++pass) {
        const int pairs = mojibakePairCount(current);
        if (pairs == 0)
            break;
        const auto bytes = singleByteEncoded(current);
        if (!bytes)
            break;
        const auto candidate = decodeUtf8Strict(*bytes);
        if (!candidate || *candidate == current)
            break;
        if (containsReplacementOrControl(*candidate))
            break;
        if (mojibakePairCount(*candidate) >= pairs)
            break;
        current = *candidate;
    }
    return current;
}

std::optional<QString> decodeUtf8Text(QByteArrayView bytes)
{
    return decodeUtf8Strict(bytes);
}

QString htmlToPlainText(const QByteArray& html)
{
    QString source = decodeHtmlBytes(html);
    // Some owners (LibreOffice) end their HTML with a NUL; HTML ignores it, and so do we.
    source.remove(QChar(0));
    if (source.isEmpty())
        return repairMojibake(decodeText(html).value_or(QString()));
    OfflineTextDocument document;
    document.setHtml(source);
    QString text = document.toPlainText();
    // Images and other embedded objects leave an object-replacement character behind.
    text.remove(QChar(QChar::ObjectReplacementCharacter));
    return repairMojibake(text);
}

std::optional<QString> readRtfDocumentText(const QByteArray& rtf)
{
    if (!looksLikeRtf(rtf))
        return std::nullopt;
    return RtfReader(rtf).read();
}

QString rtfToPlainText(const QByteArray& rtf)
{
    if (auto text = readRtfDocumentText(rtf))
        return repairMojibake(*text);
    return repairMojibake(decodeText(rtf).value_or(QString()));
}

qsizetype characterCount(const QString& text)
{
    bool ascii = true;
    for (QChar c : text) {
        if (c.unicode() >= 0x80 || c == u'\r') {
            ascii = false;
            break;
        }
    }
    if (ascii)
        return text.size();
    qsizetype count = 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    while (finder.toNextBoundary() != -1 && finder.position() > 0)
        ++count;
    return count;
}

QString collapsedTruncated(const QString& text, qsizetype limit)
{
    static const QRegularExpression whitespace(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
    QString collapsed = text.trimmed();
    collapsed.replace(whitespace, QStringLiteral(" "));
    if (limit < 0)
        limit = 0;
    if (characterCount(collapsed) <= limit)
        return collapsed;
    return firstCharacters(collapsed, limit) + QStringLiteral("...");
}

QString firstCharacters(const QString& text, qsizetype count)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    for (qsizetype i = 0; i < count; ++i) {
        const qsizetype next = finder.toNextBoundary();
        if (next == -1)
            break;
        end = next;
    }
    return text.left(end);
}

std::optional<QString> firstCharacterString(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    const qsizetype end = finder.toNextBoundary();
    return text.left(end > 0 ? end : text.size());
}

} // namespace vorlen
