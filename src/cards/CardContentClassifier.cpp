#include "cards/CardContentClassifier.h"

#include "capture/ClipPresentation.h"
#include "cards/TextCharacters.h"
#include "model/ClipItem.h"

#include <QJsonDocument>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>

#include <array>
#include <cmath>

namespace vorlen::CardContentClassifier {

namespace {

// Every expression here is ICU's in the rules it comes from, where \d, \s and
// \b know all of Unicode; PCRE needs to be told.
QRegularExpression unicodeExpression(const char* pattern, bool caseInsensitive = false)
{
    QRegularExpression::PatternOptions options = QRegularExpression::UseUnicodePropertiesOption;
    if (caseInsensitive)
        options |= QRegularExpression::CaseInsensitiveOption;
    return QRegularExpression(QString::fromUtf8(pattern), options);
}

template <std::size_t N>
bool containsAny(const QString& text, const std::array<const char*, N>& needles)
{
    for (const char* needle : needles) {
        if (text.contains(QLatin1String(needle)))
            return true;
    }
    return false;
}

template <std::size_t N>
bool startsWithAny(const QString& text, const std::array<const char*, N>& prefixes)
{
    for (const char* prefix : prefixes) {
        if (text.startsWith(QLatin1String(prefix)))
            return true;
    }
    return false;
}

constexpr std::array<const char*, 11> codeTokens { "{", "}", "(", ")", "[", "]", ";", "=", ":", "->", "=>" };
constexpr std::array<const char*, 14> codeLinePrefixes { "import ", "func ", "var ", "let ", "private ", "public ",
    "struct ", "class ", "enum ", "guard ", "switch ", "def ", "const ", "function " };
constexpr std::array<const char*, 9> codeLineFragments { "=>", "===", "</", "/>", "<?xml", "<scheme", ".padding",
    ".frame", "view {" };
constexpr std::array<const char*, 8> conditionOperators { "==", "!=", ">=", "<=", "&&", "||", " = ", "!" };
constexpr std::array<const char*, 10> codePunctuation { "{", "}", "()", "[", "]", ";", "=>", "->", "</", "/>" };
constexpr std::array<const char*, 10> indentedLinePunctuation { "{", "}", "(", ")", "[", "]", ";", "=", "=>", "->" };
// Host prefixes carry no top-level domain, so every country domain of the
// two map services matches.
constexpr std::array<const char*, 5> mapLinkMarkers { "maps.apple.", "maps.google.", "google.com/maps",
    "maps.app.goo.gl", "geo:" };
constexpr std::array<const char*, 3> googleMapMarkers { "maps.google.", "google.com/maps", "maps.app.goo.gl" };

// Calls `visit` with each code point of the text (a lone surrogate as itself).
template <class Visit>
void forEachCodePoint(const QString& text, Visit visit)
{
    for (qsizetype index = 0; index < text.size(); ++index) {
        char32_t u = text.at(index).unicode();
        if (QChar::isHighSurrogate(u) && index + 1 < text.size() && text.at(index + 1).isLowSurrogate()) {
            u = QChar::surrogateToUcs4(text.at(index), text.at(index + 1));
            ++index;
        }
        visit(u);
    }
}

bool hasLetter(const QString& text)
{
    bool found = false;
    forEachCodePoint(text, [&found](char32_t u) { found = found || QChar::isLetter(u); });
    return found;
}

int countNumbers(const QString& text)
{
    int count = 0;
    forEachCodePoint(text, [&count](char32_t u) { count += QChar::isNumber(u) ? 1 : 0; });
    return count;
}

std::optional<int> hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return std::nullopt;
}

// A file URL's path as the card names it: the last component (with its
// extension), that name without the extension, the extension, and the name
// of the folder holding it.
struct FilePathParts {
    QString lastComponent;
    QString baseName;
    QString extension;
    QString folderName;
    bool isDirectory = false;
};

QString lastComponentOf(QString path)
{
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    if (path == QLatin1String("/"))
        return path;
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

FilePathParts filePathParts(const QUrl& url)
{
    FilePathParts parts;
    QString path = url.path(QUrl::FullyDecoded);
    parts.isDirectory = path.endsWith(QLatin1Char('/'));
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    parts.lastComponent = lastComponentOf(path);
    // A leading dot names a hidden file, not an extension.
    const qsizetype dot = parts.lastComponent.lastIndexOf(QLatin1Char('.'));
    if (dot > 0 && parts.lastComponent != QLatin1String("/")) {
        parts.baseName = parts.lastComponent.left(dot);
        parts.extension = parts.lastComponent.mid(dot + 1);
    } else {
        parts.baseName = parts.lastComponent;
    }
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash == 0 && path.size() > 1)
        parts.folderName = QStringLiteral("/");
    else if (slash > 0)
        parts.folderName = lastComponentOf(path.left(slash));
    return parts;
}

QString fileKindText(const QString& extension)
{
    return extension.isEmpty() ? QStringLiteral("File") : extension.toUpper() + QStringLiteral(" file");
}

// The MIME family the desktop's database gives an extension: its type or any
// type it inherits from beginning with `prefix` ("video/").
bool mimeFamily(const QMimeType& type, QLatin1String prefix)
{
    if (type.name().startsWith(prefix))
        return true;
    for (const QString& ancestor : type.allAncestors()) {
        if (ancestor.startsWith(prefix))
            return true;
    }
    return false;
}

using ExtensionSet = QSet<QString>;

ExtensionSet extensionSet(std::initializer_list<const char*> names)
{
    ExtensionSet set;
    for (const char* name : names)
        set.insert(QLatin1String(name));
    return set;
}

} // namespace

// ---------------------------------------------------------------------------
// Code and markup

bool looksLikeCode(ClipKind kind, const QString& text)
{
    if (kind != ClipKind::text && kind != ClipKind::richText && kind != ClipKind::unknown)
        return false;
    const QString trimmed = trimmedText(text);
    if (TextCharacters(trimmed).count() < 8)
        return false;
    if (looksLikeMarkup(trimmed))
        return true;

    int hits = 0;
    for (const char* token : codeTokens) {
        if (trimmed.contains(QLatin1String(token)))
            ++hits;
    }
    const QStringList lines = splitLines(trimmed);
    if (looksLikeProseList(lines, hits))
        return false;

    int codeLines = 0;
    int indentedLines = 0;
    for (const QString& line : lines) {
        if (isCodeLikeLine(line))
            ++codeLines;
        if (isIndentedCodeOrCommentLine(line))
            ++indentedLines;
    }
    if (codeLines >= 2 || hits >= 5)
        return true;
    static const QRegularExpression keywords = unicodeExpression(
        "\\b(func|function|struct|class|enum|protocol|extension|let|var|const|def|return|import)\\b", true);
    if (hits >= 3 && keywords.match(trimmed).hasMatch())
        return true;
    return lines.size() >= 3 && indentedLines >= 2;
}

bool looksLikeMarkup(const QString& text)
{
    const QString trimmed = trimmedText(text);
    const QString lowered = trimmed.toLower();
    if (lowered.startsWith(QLatin1String("<?xml")) || lowered.startsWith(QLatin1String("<!doctype")))
        return true;
    if (!trimmed.contains(QLatin1Char('<')) || !trimmed.contains(QLatin1Char('>')))
        return false;
    static const QRegularExpression tag = unicodeExpression("</?[A-Za-z][A-Za-z0-9._:-]*(\\s|>|/>)");
    return tag.match(trimmed).hasMatch();
}

bool isCodeLikeLine(const QString& line)
{
    const QString trimmed = trimmedText(line);
    if (trimmed.isEmpty())
        return false;
    const QString lowered = trimmed.toLower();
    if (startsWithAny(lowered, codeLinePrefixes))
        return true;
    if (lowered == QLatin1String("return") || lowered.startsWith(QLatin1String("return ")))
        return true;
    if (lowered.startsWith(QLatin1String("case ")))
        return trimmed.contains(QLatin1Char(':')) || lowered.contains(QLatin1String("=>"));
    if (lowered.startsWith(QLatin1String("if ")) || lowered.startsWith(QLatin1String("while ")))
        return isConditionLine(lowered);
    if (lowered == QLatin1String("else") || lowered.startsWith(QLatin1String("else ")))
        return lowered.contains(QLatin1Char('{')) || lowered.endsWith(QLatin1Char(':'));
    if (lowered.startsWith(QLatin1String("for "))) {
        return lowered.contains(QLatin1String(" in ")) || lowered.contains(QLatin1String(" of "))
            || lowered.contains(QLatin1Char('(')) || lowered.contains(QLatin1Char('{')) || lowered.contains(QLatin1Char(';'));
    }
    return containsAny(lowered, codeLineFragments);
}

bool isConditionLine(const QString& line)
{
    return line.contains(QLatin1Char('{')) || line.contains(QLatin1Char('(')) || line.endsWith(QLatin1Char(':'))
        || containsAny(line, conditionOperators);
}

bool containsCodePunctuation(const QString& text)
{
    return containsAny(text, codePunctuation);
}

bool isIndentedCodeOrCommentLine(const QString& line)
{
    if (line.isEmpty() || (line.at(0) != QLatin1Char(' ') && line.at(0) != QLatin1Char('\t')))
        return false;
    const QString trimmed = trimmedText(line);
    if (trimmed.isEmpty())
        return false;
    if (trimmed.startsWith(QLatin1String("//")) || trimmed.startsWith(QLatin1Char('#')))
        return true;
    return containsAny(trimmed, indentedLinePunctuation);
}

bool looksLikeProseList(const QStringList& lines, int hits)
{
    static const QRegularExpression listMarker = unicodeExpression("^(?:[-*•]\\s+|\\d+\\.\\s+)");
    int remaining = 0;
    int listLines = 0;
    int proseLines = 0;
    int codeLines = 0;
    int punctuatedLines = 0;
    for (const QString& line : lines) {
        const QString trimmed = trimmedText(line);
        if (trimmed.isEmpty())
            continue;
        ++remaining;
        const bool punctuated = containsCodePunctuation(trimmed);
        if (listMarker.match(trimmed).hasMatch())
            ++listLines;
        if (!punctuated && hasLetter(trimmed) && splitOnWhitespace(trimmed).size() >= 3)
            ++proseLines;
        if (isCodeLikeLine(trimmed))
            ++codeLines;
        if (punctuated)
            ++punctuatedLines;
    }
    if (remaining < 3)
        return false;
    return proseLines >= 3 && listLines >= 2 && hits < 3 && codeLines < 3 && punctuatedLines == 0;
}

// ---------------------------------------------------------------------------
// Paths, map links, phone numbers, placeholders, hosts

bool looksLikePath(ClipKind kind, const QString& text)
{
    if (kind != ClipKind::text && kind != ClipKind::file)
        return false;
    return text.startsWith(QLatin1Char('/')) || text.startsWith(QLatin1String("~/")) || looksLikeWindowsPath(text);
}

bool looksLikeWindowsPath(const QString& text)
{
    return text.size() >= 3 && text.at(0).isLetter() && text.at(1) == QLatin1Char(':') && text.at(2) == QLatin1Char('\\');
}

bool isMapLink(ClipKind kind, const QString& text)
{
    return kind == ClipKind::link && containsAny(text.toLower(), mapLinkMarkers);
}

bool isGoogleMapLink(ClipKind kind, const QString& text)
{
    return kind == ClipKind::link && containsAny(text.toLower(), googleMapMarkers);
}

std::optional<MapCoordinate> mapCoordinate(const QString& text)
{
    static const QList<QRegularExpression> expressions = [] {
        QList<QRegularExpression> list;
        for (const char* pattern : {
                 "@(-?\\d{1,2}(?:\\.\\d+)?),\\s*(-?\\d{1,3}(?:\\.\\d+)?)",
                 "(?:[?&](?:ll|q|query|center)=)(-?\\d{1,2}(?:\\.\\d+)?)(?:,|%2C)\\s*(-?\\d{1,3}(?:\\.\\d+)?)",
                 "geo:(-?\\d{1,2}(?:\\.\\d+)?),\\s*(-?\\d{1,3}(?:\\.\\d+)?)",
                 "(-?\\d{1,2}\\.\\d{3,}),\\s*(-?\\d{1,3}\\.\\d{3,})",
             }) {
            QRegularExpression expression = unicodeExpression(pattern, true);
            if (expression.isValid())
                list.append(expression);
        }
        return list;
    }();
    const QString decoded = removingPercentEncoding(text).value_or(text);
    for (const QRegularExpression& expression : expressions) {
        const QRegularExpressionMatch match = expression.match(decoded);
        if (!match.hasMatch() || match.lastCapturedIndex() < 2)
            continue;
        bool latitudeRead = false;
        bool longitudeRead = false;
        const double latitude = match.captured(1).toDouble(&latitudeRead);
        const double longitude = match.captured(2).toDouble(&longitudeRead);
        if (!latitudeRead || !longitudeRead)
            continue;
        if (std::fabs(latitude) <= 90 && std::fabs(longitude) <= 180)
            return MapCoordinate { latitude, longitude };
    }
    return std::nullopt;
}

bool looksLikePhoneNumber(const QString& text)
{
    const QString trimmed = trimmedText(text);
    const int digits = countNumbers(trimmed);
    if (digits < 7 || digits > 15)
        return false;
    static const QRegularExpression phone = unicodeExpression("^\\+?[0-9][0-9 .()\\-]{5,}[0-9]$");
    return phone.match(trimmed).hasMatch();
}

bool isFigmaObjectPlaceholder(const ClipItem& clip)
{
    if (clip.kind() != ClipKind::unknown)
        return false;
    const QString fields = QStringList { clip.sourceName(), clip.sourceBundleIdentifier().value_or(QString()),
        clip.previewTitle(), clip.previewSubtitle() }
                               .join(QLatin1Char(' '))
                               .toLower();
    if (fields.contains(QLatin1String("figma")))
        return true;
    // The design tool's own clipboard types name it.
    for (const ClipRepresentation& representation : clip.representations()) {
        const QString joined = QStringList { representation.typeIdentifier,
            representation.suggestedFilename.value_or(QString()), rawValue(representation.role) }
                                   .join(QLatin1Char(' '))
                                   .toLower();
        if (joined.contains(QLatin1String("figma")))
            return true;
    }
    return false;
}

QString linkHost(const ClipItem& clip, const std::optional<QString>& linkAddress)
{
    if (linkAddress) {
        const QString host = urlHost(*linkAddress);
        if (!host.isEmpty())
            return host;
    }
    return trimmedText(clip.previewTitle());
}

// ---------------------------------------------------------------------------
// Code rows and language

QStringList codePreviewLines(const QString& text)
{
    constexpr qsizetype rowLimit = 9;
    QString expanded = text;
    expanded.replace(QLatin1Char('\t'), QLatin1String("    "));
    QStringList rows;
    for (const QString& line : splitLines(expanded)) {
        for (const QString& row : wrapCodeLine(line)) {
            rows.append(row);
            if (rows.size() == rowLimit)
                return rows;
        }
    }
    return rows;
}

QStringList wrapCodeLine(const QString& line)
{
    constexpr qsizetype width = 34;
    const QStringList rows = softWrap(line, { width, 4, u" .,()[]", true });
    if (rows.isEmpty())
        return { leadingCharacters(line, width) + QStringLiteral("...") };
    return rows;
}

std::optional<QString> languageLabel(const QString& text)
{
    const QString head = leadingCharacters(text, 2000);
    const QString lowered = head.toLower();
    const auto has = [&head](const char* needle) { return head.contains(QLatin1String(needle)); };
    if (lowered.startsWith(QLatin1String("<?xml")))
        return QStringLiteral("XML");
    if (lowered.startsWith(QLatin1String("<!doctype html")) || lowered.contains(QLatin1String("</html>")))
        return QStringLiteral("HTML");
    if (head.startsWith(QLatin1Char('{')) || head.startsWith(QLatin1Char('['))) {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
        if (error.error == QJsonParseError::NoError && (document.isObject() || document.isArray()))
            return QStringLiteral("JSON");
    }
    if (has("func ") && (has("let ") || has("var ")))
        return QStringLiteral("Swift");
    if (has("def ") && has(":"))
        return QStringLiteral("Python");
    if (has("=>") || has("const ") || has("function "))
        return QStringLiteral("JavaScript");
    if (lowered.contains(QLatin1String("select ")) && lowered.contains(QLatin1String(" from ")))
        return QStringLiteral("SQL");
    if (has("#include") || has("::"))
        return QStringLiteral("C++");
    if (has("{") && has(";"))
        return has(":") ? std::optional<QString>(QStringLiteral("CSS")) : std::nullopt;
    return std::nullopt;
}

// ---------------------------------------------------------------------------
// Files

FolderContentIdentity fileKind(const std::optional<QUrl>& url)
{
    if (!url)
        return { QStringLiteral("File"), QStringLiteral("Document"), QStringLiteral("doc") };
    const FilePathParts parts = filePathParts(*url);
    if (parts.isDirectory)
        return { QStringLiteral("Folder"), QStringLiteral("Directory"), QStringLiteral("folder") };

    static const ExtensionSet video = extensionSet({ "mov", "mp4", "m4v", "avi", "mkv", "webm", "hevc", "3gp" });
    static const ExtensionSet audio = extensionSet({ "mp3", "m4a", "wav", "aiff", "aif", "flac", "aac", "ogg", "opus" });
    static const ExtensionSet image = extensionSet({ "png", "jpg", "jpeg", "heic", "heif", "gif", "tiff", "tif", "bmp",
        "webp", "svg" });
    static const ExtensionSet code = extensionSet({ "swift", "js", "jsx", "ts", "tsx", "py", "rb", "go", "rs", "java",
        "kt", "kts", "c", "h", "m", "mm", "cpp", "hpp", "cs", "php", "html", "css", "scss", "json", "yaml", "yml", "xml",
        "sql", "sh", "zsh", "bash", "md", "toml", "plist" });
    static const ExtensionSet archive = extensionSet({ "zip", "rar", "7z", "tar", "gz", "tgz", "bz2", "xz", "dmg", "pkg" });
    static const ExtensionSet spreadsheet = extensionSet({ "xls", "xlsx", "numbers", "csv", "tsv" });
    static const ExtensionSet presentation = extensionSet({ "ppt", "pptx", "key" });
    static const ExtensionSet document = extensionSet({ "txt", "rtf", "doc", "docx", "pages", "odt" });

    const QString extension = parts.extension.toLower();
    const QString detail = fileKindText(extension);
    // The desktop's MIME database speaks first, as the platform's type
    // database does elsewhere: where the two disagree about an extension
    // (".ts" is an MPEG stream to it), its answer holds.
    QMimeType type;
    if (!extension.isEmpty())
        type = QMimeDatabase().mimeTypeForFile(QStringLiteral("x.") + extension, QMimeDatabase::MatchExtension);
    const auto identity = [&detail](const char* title, const char* symbol) {
        return FolderContentIdentity { QLatin1String(title), detail, QLatin1String(symbol) };
    };
    if (mimeFamily(type, QLatin1String("video/")) || video.contains(extension))
        return identity("Video", "play.rectangle");
    if (mimeFamily(type, QLatin1String("audio/")) || audio.contains(extension))
        return identity("Audio", "waveform");
    if (type.inherits(QStringLiteral("application/pdf")) || extension == QLatin1String("pdf"))
        return identity("PDF", "doc");
    if (mimeFamily(type, QLatin1String("image/")) || image.contains(extension))
        return identity("Image", "photo");
    if (code.contains(extension))
        return identity("Code", "curlybraces");
    if (archive.contains(extension))
        return identity("Archive", "archivebox");
    if (spreadsheet.contains(extension))
        return identity("Spreadsheet", "tablecells");
    if (presentation.contains(extension))
        return identity("Presentation", "rectangle.on.rectangle");
    if (document.contains(extension))
        return identity("Document", "doc.text");
    return identity("File", "doc");
}

QString fileDisplayName(const ClipItem& clip, const std::optional<QUrl>& url)
{
    if (url) {
        const FilePathParts parts = filePathParts(*url);
        if (!isTokenLike(parts.baseName))
            return parts.lastComponent;
    }
    return clip.previewTitle().isEmpty() ? QStringLiteral("File") : clip.previewTitle();
}

QString filePreviewDetail(const ClipItem& clip, const std::optional<QUrl>& url)
{
    if (url) {
        const FilePathParts parts = filePathParts(*url);
        if (!isTokenLike(parts.folderName)) {
            const QString kind = fileKindText(parts.extension);
            return parts.folderName.isEmpty() ? kind : kind + QStringLiteral(" \u00B7 ") + parts.folderName;
        }
    }
    return clip.previewSubtitle().isEmpty() ? QStringLiteral("File") : clip.previewSubtitle();
}

std::optional<QString> removingPercentEncoding(const QString& text)
{
    if (!text.contains(QLatin1Char('%')))
        return text;
    QByteArray bytes;
    bytes.reserve(text.size());
    QString result;
    const auto flush = [&]() -> bool {
        if (bytes.isEmpty())
            return true;
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString decoded = decoder(bytes);
        if (decoder.hasError())
            return false;
        result += decoded;
        bytes.clear();
        return true;
    };
    for (qsizetype index = 0; index < text.size(); ++index) {
        const QChar c = text.at(index);
        if (c != QLatin1Char('%')) {
            if (!flush())
                return std::nullopt;
            result += c;
            continue;
        }
        if (index + 2 >= text.size())
            return std::nullopt;
        const std::optional<int> high = hexValue(text.at(index + 1));
        const std::optional<int> low = hexValue(text.at(index + 2));
        if (!high || !low)
            return std::nullopt;
        bytes.append(char(*high * 16 + *low));
        index += 2;
    }
    if (!flush())
        return std::nullopt;
    return result;
}

} // namespace vorlen::CardContentClassifier
