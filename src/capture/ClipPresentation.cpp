/*
 * Turns the bytes of one clipboard representation into the kind, title, subtitle and pixel size
 * that stand for the clip. Control enters at makePresentation, which picks a builder by role; the
 * builders share the text, URL and size helpers further down, several of which are also public.
 * Input that cannot be read comes back as an empty optional, an empty string or a size of (0, 0),
 * and the builders turn that into a plain word or a byte count. Apart from constant patterns
 * compiled on first use there is no shared state, so calls may come in any order. A file URL is
 * the one role whose size comes from disk instead of the given bytes.
 */
#include "capture/ClipPresentation.h"

#include "capture/ByteCountFormatter.h"
#include "model/ClipFingerprinting.h"
#include "model/ColorHelpers.h"
#include "model/TextDecoding.h"

#include <QBuffer>
#include <QColor>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QRegularExpression>
#include <QtEndian>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <zlib.h>

namespace vorlen {

namespace {

QString characterCountText(const QString& text)
{
    return QString::number(characterCount(text)) + QStringLiteral(" characters");
}

QString pixelsText(qint64 width, qint64 height, const QString& unit)
{
    return QString::number(width) + QStringLiteral(" x ") + QString::number(height) + unit;
}

bool isASCIILetter(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}

bool isASCIIDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

bool isHexDigit(QChar c)
{
    return isASCIIDigit(c) || (c >= QLatin1Char('a') && c <= QLatin1Char('f')) || (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
}

// Characters that RFC 3986 allows nowhere in a URI.
bool isForbiddenInURL(QChar c)
{
    // isSpace also covers Unicode spaces such as the no-break space, and the control category
    // covers 0x80 to 0x9F.
    if (c.isSpace() || c.category() == QChar::Other_Control || c.unicode() < 0x20 || c.unicode() == 0x7F)
        return true;
    switch (c.unicode()) {
    // Square brackets and the percent sign are left out on purpose: brackets enclose an IPv6 host,
    // and urlWithScheme checks percent escapes itself.
    case '"': case '<': case '>': case '\\': case '^': case '`': case '{': case '|': case '}':
        return true;
    default:
        return false;
    }
}

// A double from a run of digits and points, read whole; overflow gives
// infinity, as a long digit string in an SVG attribute can.
std::optional<double> readDouble(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    const std::string latin = text.toStdString();
    char* end = nullptr;
    const double value = std::strtod(latin.c_str(), &end);
    // The number must use up the whole string. strtod leaves part of "1.2.3" or "10px" unread, so
    // end does not reach the terminator and there is no value.
    if (end == latin.c_str() || *end != '\0')
        return std::nullopt;
    return value;
}

// The pieces of a path that titles need. "/srv/docs/report.pdf" gives "report.pdf", "report",
// "docs" and "/srv/docs"; a default FilePath, with every piece empty, stands for no URL.
struct FilePath {
    QString lastComponent;
    QString baseName;
    QString folderName;
    QString folderPath;
};

FilePath splitFilePath(const QUrl& url)
{
    // Decoded, so that a title shows a space and not "%20".
    QString path = url.path(QUrl::FullyDecoded);
    // Without this a folder URL such as "/srv/docs/" would have an empty last component. The size
    // test keeps the root itself as "/".
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    FilePath result;
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    result.lastComponent = (path == QLatin1String("/")) ? path : path.mid(slash + 1);
    const qsizetype dot = result.lastComponent.lastIndexOf(QLatin1Char('.'));
    // The test is "> 0" so that a dot file keeps its name: ".profile" stays whole, while
    // "archive.tar.gz" becomes "archive.tar".
    result.baseName = dot > 0 ? result.lastComponent.left(dot) : result.lastComponent;
    if (slash < 0) {
        result.folderPath = QString();
    } else if (slash == 0) {
        // For "/notes.txt" the text before the slash is empty, so the root has to be named
        // explicitly.
        result.folderPath = QStringLiteral("/");
    } else {
        result.folderPath = path.left(slash);
    }
    if (result.folderPath == QLatin1String("/")) {
        result.folderName = result.folderPath;
    } else {
        result.folderName = result.folderPath.mid(result.folderPath.lastIndexOf(QLatin1Char('/')) + 1);
    }
    return result;
}

// A plain byte search, not a PDF parser: it takes the first "/MediaBox" in byte order that is
// spelled out in the data. If that one does not read as four numbers the result is (0, 0); no
// later one is tried.
std::pair<qint64, qint64> pdfMediaBoxSize(const QByteArray& bytes)
{
    static const QByteArray key("/MediaBox");
    qsizetype at = bytes.indexOf(key);
    if (at < 0)
        return { 0, 0 };
    at += key.size();
    const qsizetype open = bytes.indexOf('[', at);
    // The array has to start close behind the key; otherwise the bracket found may belong to some
    // other entry further on.
    if (open < 0 || open - at > 16)
        return { 0, 0 };
    const qsizetype close = bytes.indexOf(']', open);
    // Bounds the piece that is copied and split when the closing bracket is far away.
    if (close < 0 || close - open > 256)
        return { 0, 0 };
    // simplified turns line breaks and runs of spaces into single spaces, so that the split gives
    // exactly one part per number.
    const QList<QByteArray> parts = bytes.mid(open + 1, close - open - 1).simplified().split(' ');
    if (parts.size() != 4)
        return { 0, 0 };
    double numbers[4];
    for (int index = 0; index < 4; ++index) {
        bool ok = false;
        numbers[index] = parts[index].toDouble(&ok);
        if (!ok)
            return { 0, 0 };
    }
    // The box holds two opposite corners, so the size is their difference, and fabs accepts the
    // corners in either order. [10 10 605.5 800] gives 595.5 by 790, which is stored as 595 x 790.
    return { clampedPixelCount(std::fabs(numbers[2] - numbers[0])), clampedPixelCount(std::fabs(numbers[3] - numbers[1])) };
}

// application/x-color: red, green, blue and alpha as 16-bit values, as Qt and
// GTK put a colour on the clipboard.
std::optional<QColor> pasteboardColor(const QByteArray& bytes)
{
    // Four 16-bit components make 8 bytes; 6 bytes are a colour without alpha, which is read as
    // opaque below.
    if (bytes.size() != 8 && bytes.size() != 6)
        return std::nullopt;
    const auto* data = reinterpret_cast<const uchar*>(bytes.constData());
    // qFromLittleEndian accepts an unaligned address, so the byte array may start anywhere in
    // memory.
    const auto component = [&](int index) { return qFromLittleEndian<quint16>(data + 2 * index); };
    QColor color = QColor::fromRgba64(component(0), component(1), component(2),
        bytes.size() == 8 ? component(3) : quint16(0xFFFF));
    if (!color.isValid())
        return std::nullopt;
    return color;
}

ClipPresentation plainTextPresentation(const QString& plainText)
{
    const QString text = trimmedText(plainText);
    ClipPresentation presentation;
    // The empty title of a default presentation makes the parser pass on to the next
    // representation.
    if (text.isEmpty())
        return presentation;
    // The colour pattern is anchored at both ends, so it has to see the trimmed text.
    presentation.kind = looksLikeColor(text) ? ClipKind::color : ClipKind::text;
    presentation.title = collapsedTruncated(text, 96);
    presentation.subtitle = characterCountText(text);
    return presentation;
}

ClipPresentation formattedTextPresentation(const QString& text)
{
    ClipPresentation presentation;
    if (auto link = webLinkInText(text)) {
        const QString linkText = trimmedText(text);
        presentation.kind = ClipKind::link;
        presentation.title = urlHost(linkText);
        presentation.subtitle = linkText;
        return presentation;
    }
    presentation.kind = ClipKind::richText;
    presentation.title = collapsedTruncated(text, 80);
    presentation.subtitle = characterCountText(text);
    return presentation;
}

ClipPresentation urlPresentation(const QByteArray& bytes)
{
    // Bytes that are not valid UTF-8 become an empty text, which leaves the title empty too.
    const QString text = decodeUtf8Strict(bytes).value_or(QString());
    ClipPresentation presentation;
    presentation.kind = ClipKind::link;
    QString host;
    if (urlWithScheme(text))
        host = urlHost(text);
    // A URL without an authority, such as a mailto link, has no host, so its whole text is the
    // title.
    presentation.title = host.isEmpty() ? text : host;
    presentation.subtitle = text;
    return presentation;
}

ClipPresentation fileURLPresentation(const QByteArray& bytes)
{
    ClipPresentation presentation;
    const std::optional<QUrl> url = fileURLFromText(bytes);
    const auto [width, height] = url ? filePixelSize(*url) : std::pair<qint64, qint64> { 0, 0 };
    const FilePath parts = url ? splitFilePath(*url) : FilePath {};
    presentation.width = width;
    presentation.height = height;
    // A generated name tells the user nothing, so a readable image with such a name, or in such a
    // folder, is shown as an image with its size. An image called "cat.png" in an ordinary folder
    // stays a file under its own name, but still carries its width and height.
    if ((width != 0 || height != 0) && (isTokenLike(parts.baseName) || isTokenLike(parts.folderName))) {
        presentation.kind = ClipKind::image;
        presentation.title = QStringLiteral("Image");
        presentation.subtitle = pixelsText(width, height, QStringLiteral(" pixels"));
        return presentation;
    }
    presentation.kind = ClipKind::file;
    // isTokenLike is false for the empty pieces of a missing URL, hence the separate test. With no
    // URL the result is "File" and "File URL".
    if (isTokenLike(parts.baseName) || !url)
        presentation.title = QStringLiteral("File");
    else
        presentation.title = parts.lastComponent;
    if (isTokenLike(parts.folderName))
        presentation.subtitle = QStringLiteral("File");
    else if (!url)
        presentation.subtitle = QStringLiteral("File URL");
    else
        presentation.subtitle = parts.folderPath;
    return presentation;
}

ClipPresentation imagePresentation(ClipRepresentationRole role, const QByteArray& bytes)
{
    ClipPresentation presentation;
    presentation.kind = ClipKind::image;
    presentation.title = QStringLiteral("Image");
    const auto [width, height] = imagePixelSize(role, bytes);
    presentation.width = width;
    presentation.height = height;
    // (0, 0) means that the size is unknown, and the byte count is shown in its place.
    presentation.subtitle = (width == 0 && height == 0) ? formattedByteCount(bytes.size())
                                                        : pixelsText(width, height, QStringLiteral(" pixels"));
    return presentation;
}

ClipPresentation svgPresentation(const QByteArray& bytes)
{
    ClipPresentation presentation;
    presentation.kind = ClipKind::image;
    presentation.title = QStringLiteral("Image");
    const auto [width, height] = svgSize(decodeUtf8Strict(bytes).value_or(QString()));
    // Clamped before the zero test below, so a drawing of 0.5 by 0.5 truncates to 0 x 0 and shows
    // its byte count. An infinite size becomes the largest qint64.
    presentation.width = clampedPixelCount(width);
    presentation.height = clampedPixelCount(height);
    presentation.subtitle = (presentation.width == 0 && presentation.height == 0)
        ? formattedByteCount(bytes.size())
        : pixelsText(presentation.width, presentation.height, QStringLiteral(" px"));
    return presentation;
}

ClipPresentation colorPresentation(const QByteArray& bytes)
{
    ClipPresentation presentation;
    presentation.kind = ClipKind::color;
    // Bytes of the wrong length still make a colour clip, only with the word "Color" as title.
    std::optional<QString> hex;
    if (auto color = pasteboardColor(bytes))
        hex = hexString(*color);
    presentation.title = hex.value_or(QStringLiteral("Color"));
    presentation.subtitle = formattedByteCount(bytes.size());
    return presentation;
}

} // namespace

QString trimmedText(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin).isSpace())
        ++begin;
    // For text that is all white space, begin has already reached end, so this loop does not run
    // and the result is empty.
    while (end > begin && text.at(end - 1).isSpace())
        --end;
    return text.mid(begin, end - begin);
}

qint64 clampedPixelCount(double value)
{
    // NaN has to go first: it compares false with both limits and would reach the cast.
    if (std::isnan(value))
        return 0;
    // 2^63 is exactly representable; anything at or above it does not fit.
    constexpr double limit = 9223372036854775808.0;
    if (value >= limit)
        return std::numeric_limits<qint64>::max();
    // -2^63 itself fits, so at this end the clamp and the exact value agree.
    if (value <= -limit)
        return std::numeric_limits<qint64>::min();
    // Converting a double outside the range of qint64 is undefined behaviour; the tests above
    // leave only values that fit. 595.9 becomes 595 and -1.5 becomes -1.
    return static_cast<qint64>(std::trunc(value));
}

bool looksLikeColor(const QString& trimmed)
{
    static const QRegularExpression hex(QStringLiteral("^#?[0-9A-Fa-f]{3,8}$"));
    // Not anchored, unlike the hexadecimal pattern: "color: rgb(0, 0, 0)" matches as well.
    static const QRegularExpression function(QStringLiteral("rgba?\\(|hsla?\\("), QRegularExpression::CaseInsensitiveOption);
    return hex.match(trimmed).hasMatch() || function.match(trimmed).hasMatch();
}

bool isTokenLike(const QString& text)
{
    const QString trimmed = trimmedText(text);
    if (trimmed.isEmpty())
        return false;
    static const QRegularExpression uuid(QStringLiteral(
        "^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    if (uuid.match(trimmed).hasMatch())
        return true;
    QString compact = trimmed;
    compact.remove(QLatin1Char('-'));
    // Counted without the hyphens: "1234-5678-9abc-def0" leaves 16 digits and is a token, while
    // "deadbeef" has 8 and is not.
    if (compact.size() < 16)
        return false;
    for (QChar c : compact) {
        const char16_t u = c.unicode();
        // The full-width forms of 0 to 9, A to F and a to f count as hexadecimal digits too.
        const bool fullWidthHex = (u >= 0xFF10 && u <= 0xFF19) || (u >= 0xFF21 && u <= 0xFF26) || (u >= 0xFF41 && u <= 0xFF46);
        if (!isHexDigit(c) && !fullWidthHex)
            return false;
    }
    return true;
}

// Works in three steps: find the scheme, check every character, then let QUrl parse. The first
// step ends "Note to self: call" at its first space; "Note: buy milk" gets past it, since "Note"
// has the form of a scheme, and fails at the space in the second.
std::optional<QUrl> urlWithScheme(const QString& text)
{
    if (text.isEmpty() || !isASCIILetter(text.at(0)))
        return std::nullopt;
    qsizetype colon = -1;
    for (qsizetype index = 1; index < text.size(); ++index) {
        const QChar c = text.at(index);
        if (c == QLatin1Char(':')) {
            colon = index;
            break;
        }
        if (!isASCIILetter(c) && !isASCIIDigit(c) && c != QLatin1Char('+') && c != QLatin1Char('-') && c != QLatin1Char('.'))
            return std::nullopt;
    }
    if (colon < 0)
        return std::nullopt;
    for (qsizetype index = 0; index < text.size(); ++index) {
        const QChar c = text.at(index);
        if (isForbiddenInURL(c))
            return std::nullopt;
        if (c == QLatin1Char('%')) {
            // The length test comes first, so that at() is not called past the end: a text ending
            // in "%" or "%4" is refused.
            if (index + 2 >= text.size() || !isHexDigit(text.at(index + 1)) || !isHexDigit(text.at(index + 2)))
                return std::nullopt;
        }
    }
    // Tolerant parsing would by itself repair a stray percent sign or a space, so the strict
    // checks above have to run before it.
    QUrl url(text, QUrl::TolerantMode);
    if (!url.isValid() || url.scheme().isEmpty())
        return std::nullopt;
    return url;
}

QString urlHost(const QString& urlText)
{
    const qsizetype colon = urlText.indexOf(QLatin1Char(':'));
    if (colon < 0 || urlText.mid(colon + 1, 2) != QLatin1String("//"))
        return QString();
    // Skips the colon and the two slashes.
    const qsizetype start = colon + 3;
    qsizetype end = start;
    while (end < urlText.size() && urlText.at(end) != QLatin1Char('/') && urlText.at(end) != QLatin1Char('?')
        && urlText.at(end) != QLatin1Char('#'))
        ++end;
    QString authority = urlText.mid(start, end - start);
    // User information ends at the last at sign of the authority. The path is cut off by now, so
    // an at sign in it does not count.
    const qsizetype at = authority.lastIndexOf(QLatin1Char('@'));
    if (at >= 0)
        authority = authority.mid(at + 1);
    QString host;
    // An IPv6 host has colons of its own, so it is cut at its brackets and not at the last colon.
    // Without a closing bracket the host is empty.
    if (authority.startsWith(QLatin1Char('['))) {
        const qsizetype close = authority.indexOf(QLatin1Char(']'));
        host = close > 0 ? authority.mid(1, close - 1) : QString();
    } else {
        const qsizetype port = authority.lastIndexOf(QLatin1Char(':'));
        host = port >= 0 ? authority.left(port) : authority;
    }
    return QUrl::fromPercentEncoding(host.toUtf8());
}

std::optional<QUrl> fileURLFromText(const QByteArray& bytes)
{
    const auto decoded = decodeUtf8Strict(bytes);
    if (!decoded)
        return std::nullopt;
    const QString text = trimmedText(*decoded);
    // A URL with another scheme falls through, and since it starts with a letter neither path test
    // below accepts it.
    if (auto url = urlWithScheme(text)) {
        if (url->scheme().compare(QLatin1String("file"), Qt::CaseInsensitive) == 0)
            return url;
    }
    // fromLocalFile takes the text as a path, so a "#" or "?" in a file name stays part of the
    // name instead of starting a fragment or query.
    if (text.startsWith(QLatin1Char('/')))
        return QUrl::fromLocalFile(text);
    // Dropping only the tilde keeps the slash: "~/notes" becomes the home folder followed by
    // "/notes". A form such as "~name/notes" is not accepted.
    if (text.startsWith(QLatin1String("~/")))
        return QUrl::fromLocalFile(QDir::homePath() + text.mid(1));
    return std::nullopt;
}

std::optional<QUrl> webLinkInText(const QString& text)
{
    const QString trimmed = trimmedText(text);
    // urlWithScheme refuses white space inside the text, so a sentence that merely contains a link
    // is not taken for one.
    auto url = urlWithScheme(trimmed);
    if (!url)
        return std::nullopt;
    const QString scheme = url->scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return std::nullopt;
    if (urlHost(trimmed).isEmpty())
        return std::nullopt;
    return url;
}

std::pair<qint64, qint64> filePixelSize(const QUrl& fileURL)
{
    if (!fileURL.isLocalFile())
        return { 0, 0 };
    const QString path = fileURL.toLocalFile();
    const QFileInfo info(path);
    // Has to come before the reader is made, since the reader opens whatever the path names.
    if (!info.isFile())
        return { 0, 0 };
    QImageReader reader(path);
    const QSize size = reader.size();
    if (!size.isValid() || size.width() <= 0 || size.height() <= 0)
        return { 0, 0 };
    return { size.width(), size.height() };
}

// Searches the text with patterns instead of parsing XML. Width and height count only as a pair;
// if either is absent or is no number, as in "1.2.3", the viewBox decides.
std::pair<double, double> svgSize(const QString& text)
{
    static const QRegularExpression width(QStringLiteral("width=[\"']([0-9.]+)"));
    static const QRegularExpression height(QStringLiteral("height=[\"']([0-9.]+)"));
    const auto widthMatch = width.match(text);
    const auto heightMatch = height.match(text);
    if (widthMatch.hasMatch() && heightMatch.hasMatch()) {
        const auto w = readDouble(widthMatch.captured(1));
        const auto h = readDouble(heightMatch.captured(1));
        if (w && h)
            return { *w, *h };
    }
    static const QRegularExpression viewBox(QStringLiteral("viewBox=[\"'][^\"']+[\"']"));
    const auto boxMatch = viewBox.match(text);
    if (boxMatch.hasMatch()) {
        // The match still holds the attribute name and both quotes, which are removed before the
        // numbers are split.
        QString box = boxMatch.captured(0);
        box.remove(QStringLiteral("viewBox="));
        box.remove(QLatin1Char('"'));
        box.remove(QLatin1Char('\''));
        static const QRegularExpression separators(QStringLiteral("[ ,]"));
        QList<double> numbers;
        // Empty pieces are skipped so that "0, 0, 24, 32", with a comma and a space between
        // numbers, also gives four pieces.
        for (const QString& piece : box.split(separators, Qt::SkipEmptyParts)) {
            if (auto number = readDouble(piece))
                numbers.append(*number);
        }
        // Pieces that are no numbers were left out above, so "0 0 24 x" has three and is refused.
        // The order is x, y, width, height: "0 0 24 32" gives 24 by 32.
        if (numbers.size() == 4)
            return { numbers[2], numbers[3] };
    }
    return { 0.0, 0.0 };
}

namespace {

// A PNG states its size in its first chunk; an image reader would first ask
// every format plugin whether the bytes are theirs.
std::optional<std::pair<qint64, qint64>> pngHeaderSize(const QByteArray& bytes)
{
    static constexpr char signature[] = "\x89PNG\r\n\x1a\n";
    // Signature, then the header chunk: length 13, "IHDR", width, height, five
    // one-byte fields, and the chunk's CRC.
    constexpr qsizetype headerEnd = 8 + 4 + 4 + 13 + 4;
    // With all 33 bytes present, the fixed offsets below need no further bounds checks. The length
    // 8 leaves out the terminating zero of the literal.
    if (bytes.size() < headerEnd || !bytes.startsWith(QByteArrayView(signature, 8)))
        return std::nullopt;
    const char* chunk = bytes.constData() + 8;
    // Offsets from chunk: length at 0, type at 4, width at 8, height at 12, CRC at 21. PNG numbers
    // are big-endian.
    if (qFromBigEndian<quint32>(chunk) != 13 || QByteArrayView(chunk + 4, 4) != "IHDR")
        return std::nullopt;
    const auto* typeAndData = reinterpret_cast<const Bytef*>(chunk + 4);
    // The CRC covers the type and the 13 data bytes but not the length field. A damaged header is
    // given no size here, and imagePixelSize then asks the image reader.
    if (crc32(crc32(0, nullptr, 0), typeAndData, 4 + 13) != qFromBigEndian<quint32>(chunk + 4 + 4 + 13))
        return std::nullopt;
    const quint32 width = qFromBigEndian<quint32>(chunk + 8);
    const quint32 height = qFromBigEndian<quint32>(chunk + 12);
    // What a decoder takes: positive and below 2^31.
    if (width == 0 || height == 0 || width > 0x7fffffffu || height > 0x7fffffffu)
        return std::nullopt;
    return std::pair<qint64, qint64> { width, height };
}

} // namespace

std::pair<qint64, qint64> imagePixelSize(ClipRepresentationRole role, const QByteArray& bytes)
{
    // A PDF is answered here even when its box is not found; it does not go on to the image
    // reader.
    if (role == ClipRepresentationRole::pdf)
        return pdfMediaBoxSize(bytes);
    if (role == ClipRepresentationRole::png) {
        if (const auto size = pngHeaderSize(bytes))
            return *size;
    }
    // QBuffer wants a non-const array. The copy shares its data with bytes, and both it and the
    // buffer are declared before the reader because they must outlive it.
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    if (!size.isValid() || size.width() <= 0 || size.height() <= 0)
        return { 0, 0 };
    return { size.width(), size.height() };
}

ClipPresentation makePresentation(ClipRepresentationRole role, const QString& type, const QByteArray& bytes)
{
    // Extracts the text for callers that do not have it yet; the other overload does the work.
    return makePresentation(role, type, bytes, representationPlainText(role, bytes));
}

ClipPresentation makePresentation(ClipRepresentationRole role, const QString& type, const QByteArray& bytes,
    const std::optional<QString>& plainText)
{
    // Only the three text roles use plainText; a missing text counts as empty. There is no default
    // label, so a compiler that checks enum switches can point out a role added later.
    switch (role) {
    case ClipRepresentationRole::plainText:
        return plainTextPresentation(plainText.value_or(QString()));
    case ClipRepresentationRole::richText:
    case ClipRepresentationRole::html:
        return formattedTextPresentation(plainText.value_or(QString()));
    case ClipRepresentationRole::url:
        return urlPresentation(bytes);
    case ClipRepresentationRole::fileURL:
        return fileURLPresentation(bytes);
    case ClipRepresentationRole::png:
    case ClipRepresentationRole::tiff:
    case ClipRepresentationRole::pdf:
        return imagePresentation(role, bytes);
    case ClipRepresentationRole::svg:
        return svgPresentation(bytes);
    case ClipRepresentationRole::color:
        return colorPresentation(bytes);
    case ClipRepresentationRole::raw:
        break;
    }
    // Raw content is described only by its target type. The title is not empty, so the parser can
    // settle on this presentation.
    ClipPresentation presentation;
    presentation.kind = ClipKind::unknown;
    presentation.title = QStringLiteral("Clip");
    presentation.subtitle = type;
    return presentation;
}

} // namespace vorlen
