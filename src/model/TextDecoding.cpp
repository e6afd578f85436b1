#include "model/TextDecoding.h"

#include "model/CodePages.h"
#include "model/HtmlReader.h"
#include "model/RtfReader.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <array>
#include <vector>

namespace vorlen {

namespace {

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
std::optional<QString> plausibleWindows1251(const QByteArray& bytes)
{
    auto text = decodeWindows1251(bytes, CodePageLeniency::strict);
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

// A code unit whose neighbours decide nothing about it: ASCII but CR, and the
// Latin, Greek, Cyrillic, punctuation, symbol, kana and CJK blocks without
// their combining marks, joiners and controls. Between two such units there is
// always a character boundary, so only the stretches around anything else
// need the full grapheme rules.
bool standsAlone(QChar c)
{
    const char16_t u = c.unicode();
    if (u < 0x80)
        return u != u'\r';
    return (u >= 0xA0 && u <= 0x2FF) || (u >= 0x370 && u <= 0x482) || (u >= 0x48A && u <= 0x52F)
        || (u >= 0x2010 && u <= 0x2027) || (u >= 0x2030 && u <= 0x205F) || (u >= 0x2070 && u <= 0x20CF)
        || (u >= 0x2100 && u <= 0x2BFF) || (u >= 0x3040 && u <= 0x3096) || (u >= 0x30A0 && u <= 0x30FF)
        || (u >= 0x4E00 && u <= 0x9FFF);
}

// Calls visit(start, end) for each user-perceived character; false stops.
template <class Visit>
void walkCharacters(QStringView text, Visit visit)
{
    const qsizetype size = text.size();
    std::array<unsigned char, 256> buffer;
    qsizetype index = 0;
    bool alone = size > 0 && standsAlone(text[0]);
    while (index < size) {
        const bool nextAlone = index + 1 < size && standsAlone(text[index + 1]);
        if (alone && (nextAlone || index + 1 == size)) {
            if (!visit(index, index + 1))
                return;
            ++index;
            alone = nextAlone;
            continue;
        }
        qsizetype end = index + 1;
        while (end < size && !(standsAlone(text[end - 1]) && standsAlone(text[end])))
            ++end;
        const QStringView stretch = text.sliced(index, end - index);
        // Short stretches (an accented word) work in a buffer on the stack.
        const bool small = stretch.size() < qsizetype(buffer.size());
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, stretch, small ? buffer.data() : nullptr,
            small ? qsizetype(buffer.size()) : 0);
        qsizetype start = 0;
        for (qsizetype next = finder.toNextBoundary(); next > 0; next = finder.toNextBoundary()) {
            if (!visit(index + start, index + next))
                return;
            start = next;
        }
        index = end;
        alone = index < size && standsAlone(text[index]);
    }
}

std::vector<QStringView> graphemeClusters(const QString& text)
{
    std::vector<QStringView> clusters;
    walkCharacters(text, [&](qsizetype start, qsizetype end) {
        clusters.push_back(QStringView(text).sliced(start, end - start));
        return true;
    });
    return clusters;
}

int mojibakePairCount(const QString& text)
{
    // Cheap exit for the usual text, accented or not: no lead code unit right
    // before a code unit that could follow one. Every pair of single-scalar
    // characters is such a pair of code units, so none means no pair at all.
    bool anyPair = false;
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (isMojibakeLead(text[i].unicode())) {
            const char16_t next = text[i + 1].unicode();
            if ((next >= 0x80 && next <= 0xFF) || isWindows1252HighCharacter(next)) {
                anyPair = true;
                break;
            }
        }
    }
    if (!anyPair)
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
// HTML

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

std::optional<QString> decodeUtf8Strict(QByteArrayView bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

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
    if (auto text = plausibleWindows1251(bytes))
        return text;
    if (auto text = decodeWindows1252(bytes, CodePageLeniency::strict))
        return text;
    return QString::fromLatin1(bytes);
}

QString repairMojibake(const QString& text)
{
    // Mojibake is made of characters beyond ASCII: the launch's look over
    // every stored title passes most of them with this one scan.
    if (std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; }))
        return text;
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

QString htmlToPlainText(const QByteArray& html)
{
    QString source = decodeHtmlBytes(html);
    // Some owners (LibreOffice) end their HTML with a NUL; HTML ignores it, and so do we.
    source.remove(QChar(0));
    if (source.isEmpty())
        return repairMojibake(decodeText(html).value_or(QString()));
    const QString text = HtmlReader::documentText(source);
    return repairMojibake(text);
}

std::optional<QString> readRtfDocumentText(const QByteArray& rtf)
{
    return RtfReader::documentText(rtf);
}

QString rtfToPlainText(const QByteArray& rtf)
{
    if (auto text = readRtfDocumentText(rtf))
        return repairMojibake(*text);
    return repairMojibake(decodeText(rtf).value_or(QString()));
}

void forEachCharacter(QStringView text, const std::function<bool(qsizetype start, qsizetype end)>& visit)
{
    walkCharacters(text, visit);
}

qsizetype characterCount(const QString& text)
{
    qsizetype count = 0;
    walkCharacters(text, [&count](qsizetype, qsizetype) {
        ++count;
        return true;
    });
    return count;
}

QString leadingCharacters(const QString& text, qsizetype count)
{
    if (text.size() <= count)
        return text;
    qsizetype seen = 0;
    qsizetype end = 0;
    walkCharacters(text, [&](qsizetype, qsizetype characterEnd) {
        if (seen == count)
            return false;
        ++seen;
        end = characterEnd;
        return true;
    });
    return seen < count ? text : text.left(end);
}

QString collapsedTruncated(const QString& text, qsizetype limit)
{
    static const QRegularExpression whitespace(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
    QString collapsed = text.trimmed();
    collapsed.replace(whitespace, QStringLiteral(" "));
    const QString kept = leadingCharacters(collapsed, std::max<qsizetype>(limit, 0));
    return kept.size() == collapsed.size() ? collapsed : kept + QStringLiteral("...");
}

std::optional<QString> firstCharacterString(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    return leadingCharacters(text, 1);
}

} // namespace vorlen
