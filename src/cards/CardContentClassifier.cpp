/*
 * Decides from a clip's text, kind and file URL what its card shows: code or markup, a path, a map
 * position, a phone number, a language label, numbered code rows or a file's kind. looksLikeCode()
 * runs from strong signs (markup, SQL, JSON, shell) to weak ones (distinct tokens, code-like
 * lines, indentation) and lets list-shaped prose veto the weak ones. Many tests share occurring(),
 * which searches a whole table of markers in one pass. The functions keep no state between calls
 * beyond constant tables and expressions built on first use, so they can be called in any order.
 */
#include "cards/CardContentClassifier.h"

#include "capture/ClipPresentation.h"
#include "cards/TextCharacters.h"
#include "model/ClipItem.h"
#include "model/TextDecoding.h"

#include <QJsonDocument>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>

#include <algorithm>
#include <array>
#include <bitset>
#include <cctype>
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

// Which of `needles` (ASCII; lower case for a case-insensitive search, which
// folds ASCII letters only) occur in the text, as bits in table order. One
// pass over the text, however many needles: each character is looked up
// among the needles' first characters.
template <std::size_t N>
std::bitset<N> occurring(QStringView text, const std::array<QStringView, N>& needles, Qt::CaseSensitivity cs,
    bool stopAtFirst = false)
{
    // Indexed by a needle's first character, so a needle must not be empty and must begin with an
    // ASCII character: front() would fail on the first, and the second would index past the 128
    // slots.
    std::array<std::bitset<N>, 128> startingWith {};
    for (std::size_t needle = 0; needle < N; ++needle)
        startingWith[needles[needle].front().unicode()].set(needle);
    std::bitset<N> found;
    for (qsizetype index = 0; index < text.size(); ++index) {
        char16_t c = text[index].unicode();
        if (c >= 128)
            continue;
        // Only the text is folded, not the needle. A needle with a capital in it could therefore
        // never match in a case-insensitive search.
        if (cs == Qt::CaseInsensitive && c >= u'A' && c <= u'Z')
            c += u'a' - u'A';
        // Needles already found drop out, so a marker repeated throughout a long text is not
        // compared again after its first hit.
        const std::bitset<N> candidates = startingWith[c] & ~found;
        if (candidates.none())
            continue;
        const auto matchesHere = [&](QStringView needle) {
            if (needle.size() > text.size() - index)
                return false;
            // Starts at 1 because the table lookup has already matched the first character.
            for (qsizetype offset = 1; offset < needle.size(); ++offset) {
                char16_t u = text[index + offset].unicode();
                if (cs == Qt::CaseInsensitive && u >= u'A' && u <= u'Z')
                    u += u'a' - u'A';
                if (u != needle[offset].unicode())
                    return false;
            }
            return true;
        };
        for (std::size_t needle = 0; needle < N; ++needle) {
            if (candidates[needle] && matchesHere(needles[needle])) {
                found.set(needle);
                // The result then holds a single bit even if other needles occur further on, so it
                // answers "any?" but not "which?".
                if (stopAtFirst)
                    return found;
            }
        }
    }
    return found;
}

template <std::size_t N>
bool containsAny(QStringView text, const std::array<QStringView, N>& needles, Qt::CaseSensitivity cs = Qt::CaseSensitive)
{
    return occurring(text, needles, cs, true).any();
}

template <std::size_t N>
bool startsWithAny(QStringView text, const std::array<QStringView, N>& prefixes, Qt::CaseSensitivity cs)
{
    for (QStringView prefix : prefixes) {
        if (text.startsWith(prefix, cs))
            return true;
    }
    return false;
}

// These are counted as distinct tokens, and one piece of text can yield several: "=>" sets both
// "=>" and "=", so a lone arrow already makes two hits.
constexpr std::array<QStringView, 11> codeTokens { u"{", u"}", u"(", u")", u"[", u"]", u";", u"=", u":", u"->", u"=>" };
// Round brackets count here only as the empty pair "()", and "=" and ":" are left out, so a
// sentence such as "see the note (below): it helps" stays prose.
constexpr std::array<QStringView, 10> codePunctuation { u"{", u"}", u"()", u"[", u"]", u";", u"=>", u"->", u"</", u"/>" };
constexpr std::array<QStringView, 10> indentedLinePunctuation { u"{", u"}", u"(", u")", u"[", u"]", u";", u"=", u"=>",
    u"->" };
constexpr std::array<QStringView, 14> codeLinePrefixes { u"import ", u"func ", u"var ", u"let ", u"private ", u"public ",
    u"struct ", u"class ", u"enum ", u"guard ", u"switch ", u"def ", u"const ", u"function " };
// Written in lower case because they are searched without regard to case, which folds the text and
// not the table.
constexpr std::array<QStringView, 9> codeLineFragments { u"=>", u"===", u"</", u"/>", u"<?xml", u"<scheme", u".padding",
    u".frame", u"view {" };
constexpr std::array<QStringView, 8> conditionOperators { u"==", u"!=", u">=", u"<=", u"&&", u"||", u" = ", u"!" };
// Host prefixes carry no top-level domain, so every country domain of the
// two map services matches.
constexpr std::array<QStringView, 5> mapLinkMarkers { u"maps.apple.", u"maps.google.", u"google.com/maps",
    u"maps.app.goo.gl", u"geo:" };
constexpr std::array<QStringView, 3> googleMapMarkers { u"maps.google.", u"google.com/maps", u"maps.app.goo.gl" };

// Calls `visit` with each code point of the text (a lone surrogate as itself).
template <class Visit>
void forEachCodePoint(QStringView text, Visit visit)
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

bool hasLetter(QStringView text)
{
    bool found = false;
    forEachCodePoint(text, [&found](char32_t u) { found = found || QChar::isLetter(u); });
    return found;
}

// Counts every character Unicode calls a number, not just 0 to 9, so a caller that wants ASCII
// digits has to check for them itself.
int countNumbers(QStringView text)
{
    int count = 0;
    forEachCodePoint(text, [&count](char32_t u) { count += QChar::isNumber(u) ? 1 : 0; });
    return count;
}

bool isHexDigit(QChar c)
{
    // std::isxdigit is defined only for values an unsigned char can hold; the ASCII test comes
    // first so that a negative char never reaches it.
    return c.unicode() < 0x80 && std::isxdigit(c.toLatin1());
}

// True once the text has `limit` words between white space.
bool hasWords(QStringView text, int limit)
{
    int words = 0;
    bool inWord = false;
    for (QChar c : text) {
        const bool space = c.isSpace();
        // The counter moves only at the first character of a word, and the function returns as
        // soon as the limit is met, so a long line is not read to its end.
        if (!space && !inWord && ++words >= limit)
            return true;
        inWord = !space;
    }
    return false;
}

// What the code test reads of one line, worked out once.
struct LineFacts {
    // The defaults describe a blank line, which lineFacts() returns untouched and
    // proseListVerdict() leaves out of its counts.
    bool blank = true;
    bool listMarker = false;
    bool prose = false;
    bool codeLike = false;
    bool punctuated = false;
};

LineFacts lineFacts(QStringView line)
{
    static const QRegularExpression listMarker = unicodeExpression("^(?:[-*•]\\s+|\\d+\\.\\s+)");
    LineFacts facts;
    const QStringView trimmed = line.trimmed();
    if (trimmed.isEmpty())
        return facts;
    facts.blank = false;
    facts.punctuated = containsCodePunctuation(trimmed);
    facts.listMarker = listMarker.match(trimmed).hasMatch();
    // A list marker counts as a word: "- oat milk" has the three words needed, while "- milk" has
    // two and is not prose.
    facts.prose = !facts.punctuated && hasLetter(trimmed) && hasWords(trimmed, 3);
    facts.codeLike = isCodeLikeLine(trimmed);
    return facts;
}

// A line can count as both list and prose. "Things to buy", "- oat milk" and "- rye bread" give
// three prose lines and two list lines, so the verdict is true; one line with code punctuation
// anywhere among them makes it false.
bool proseListVerdict(const QList<LineFacts>& lines, int hits)
{
    int remaining = 0;
    int listLines = 0;
    int proseLines = 0;
    int codeLines = 0;
    int punctuatedLines = 0;
    for (const LineFacts& line : lines) {
        if (line.blank)
            continue;
        ++remaining;
        listLines += line.listMarker;
        proseLines += line.prose;
        codeLines += line.codeLike;
        punctuatedLines += line.punctuated;
    }
    if (remaining < 3)
        return false;
    return proseLines >= 3 && listLines >= 2 && hits < 3 && codeLines < 3 && punctuatedLines == 0;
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

QString lastComponentOf(const QString& path)
{
    // Skipping empty sections makes doubled slashes harmless: "a//b" gives "b". The root has no
    // section at all and is named "/" instead.
    const QString last = path.section(QLatin1Char('/'), -1, -1, QString::SectionSkipEmpty);
    return last.isEmpty() && path.startsWith(QLatin1Char('/')) ? QStringLiteral("/") : last;
}

FilePathParts filePathParts(const QUrl& url)
{
    FilePathParts parts;
    QString path = url.path(QUrl::FullyDecoded);
    // Must be read before the slashes are cut off below. It is the only sign of a folder used
    // here; the file system is not asked.
    parts.isDirectory = path.endsWith(QLatin1Char('/'));
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    parts.lastComponent = lastComponentOf(path);
    // A leading dot names a hidden file, not an extension.
    const qsizetype dot = parts.lastComponent.lastIndexOf(QLatin1Char('.'));
    // Only the last dot splits: "archive.tar.gz" becomes "archive.tar" and "gz". In ".profile" the
    // dot is at 0, so the whole name is the base name and the extension stays empty.
    if (dot > 0) {
        parts.baseName = parts.lastComponent.left(dot);
        parts.extension = parts.lastComponent.mid(dot + 1);
    } else {
        parts.baseName = parts.lastComponent;
    }
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    // For "/notes.txt" the slash is at 0, and taking at least one character keeps "/" as the
    // folder's name; "/srv/docs/a.txt" gives "docs". The size test keeps the root from being named
    // as its own folder.
    if (slash >= 0 && path.size() > 1)
        parts.folderName = lastComponentOf(path.left(std::max<qsizetype>(slash, 1)));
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
    // Ancestors are searched as well because a type may have a name outside the family while
    // inheriting from a type inside it.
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
    // The other kinds have a card of their own sort, so their text is never tested, however much
    // it resembles code.
    if (kind != ClipKind::text && kind != ClipKind::richText && kind != ClipKind::unknown)
        return false;
    const QString trimmed = trimmedText(text);
    // Fewer than 8 characters: the first 7 are the whole text.
    if (leadingCharacters(trimmed, 7) == trimmed)
        return false;
    if (looksLikeMarkup(trimmed))
        return true;

    // These recognise a whole text by its form and so come before the list veto and the token
    // count, which could reject a statement or command for having few brackets.
    if (looksLikeSQLStatement(trimmed) || looksLikeJSONDocument(trimmed) || looksLikeShellCommand(trimmed))
        return true;

    const QList<QStringView> lines = splitLines(trimmed);
    // Links and check boxes fill a Markdown list with brackets, which would
    // otherwise read as code however plain its words are.
    if (looksLikeMarkdownList(lines))
        return false;
    // Each token counts once, however often it occurs.
    const int hits = int(occurring(trimmed, codeTokens, Qt::CaseSensitive).count());
    // Five hits decide, and with three or more the prose-list veto cannot apply.
    if (hits >= 5)
        return true;
    // Stopping at two code lines leaves indentedLines incomplete, which does no harm: two code
    // lines already satisfy the condition below. The text was trimmed before splitting, so its
    // first line has lost its indentation and cannot count as indented.
    int codeLines = 0;
    int indentedLines = 0;
    for (QStringView line : lines) {
        codeLines += isCodeLikeLine(line);
        if (codeLines >= 2)
            break;
        indentedLines += isIndentedCodeOrCommentLine(line);
    }
    static const QRegularExpression keywords = unicodeExpression(
        "\\b(func|function|struct|class|enum|protocol|extension|let|var|const|def|return|import)\\b", true);
    // Three or four distinct tokens need a keyword beside them. "let f = (x)" has "=", "(" and ")"
    // plus "let" and reads as code; the same three tokens without a keyword do not suffice on one
    // line. Indentation alone decides only from three lines up, with two of them indented.
    const bool reads = codeLines >= 2 || hits >= 5 || (hits >= 3 && keywords.match(trimmed).hasMatch())
        || (lines.size() >= 3 && indentedLines >= 2);
    // The prose-list veto needs fewer than 3 hits; only then is it worth
    // reading every line as prose.
    return reads && (hits >= 3 || !looksLikeProseList(lines, hits));
}

// A prologue at the start settles it. Otherwise a tag needs a letter right after "<" or "</" and
// white space, ">" or "/>" right after its name, so "a < b > c" and an e-mail address in angle
// brackets do not match.
bool looksLikeMarkup(QStringView text)
{
    const QStringView trimmed = text.trimmed();
    if (trimmed.startsWith(QLatin1String("<?xml"), Qt::CaseInsensitive)
        || trimmed.startsWith(QLatin1String("<!doctype"), Qt::CaseInsensitive))
        return true;
    if (!trimmed.contains(QLatin1Char('<')) || !trimmed.contains(QLatin1Char('>')))
        return false;
    static const QRegularExpression tag = unicodeExpression("</?[A-Za-z][A-Za-z0-9._:-]*(\\s|>|/>)");
    return tag.match(trimmed).hasMatch();
}

// Common words that also open sentences ("case", "if", "while", "else", "for") need further
// evidence on the line, and their branches return at once. A line that starts with one of them is
// therefore never tested against codeLineFragments.
bool isCodeLikeLine(QStringView line)
{
    // The tests read the line lower-cased; comparing without case says the same
    // without making a lower-cased copy of every line.
    const QStringView view = line.trimmed();
    if (view.isEmpty())
        return false;
    const auto starts = [view](QStringView prefix) { return view.startsWith(prefix, Qt::CaseInsensitive); };
    const auto is = [view](QStringView word) { return view.compare(word, Qt::CaseInsensitive) == 0; };
    if (startsWithAny(view, codeLinePrefixes, Qt::CaseInsensitive))
        return true;
    if (is(u"return") || starts(u"return "))
        return true;
    // "case closed yesterday" is a sentence; a label has a colon or an arrow.
    if (starts(u"case "))
        return view.contains(u':') || view.contains(u"=>");
    if (starts(u"if ") || starts(u"while "))
        return isConditionLine(view.toString().toLower());
    if (is(u"else") || starts(u"else "))
        return view.contains(u'{') || view.endsWith(u':');
    // "for x in items" passes through " in ", while "for your information" has none of these signs
    // and is not code.
    if (starts(u"for ")) {
        return view.contains(u" in ", Qt::CaseInsensitive) || view.contains(u" of ", Qt::CaseInsensitive)
            || view.contains(u'(') || view.contains(u'{') || view.contains(u';');
    }
    return containsAny(view, codeLineFragments, Qt::CaseInsensitive);
}

// Expects a line that starts with "if" or "while" and looks for what a sentence lacks: "if x > 3:"
// passes by its final colon, "if you like" fails.
bool isConditionLine(QStringView line)
{
    return line.contains(QLatin1Char('{')) || line.contains(QLatin1Char('(')) || line.endsWith(QLatin1Char(':'))
        || containsAny(line, conditionOperators);
}

bool containsCodePunctuation(QStringView text)
{
    return containsAny(text, codePunctuation);
}

// Needs the line with its leading white space still on it; a trimmed line always gives false. An
// indented "#" or "//" is accepted as a comment without further punctuation.
bool isIndentedCodeOrCommentLine(QStringView line)
{
    if (line.isEmpty() || (line.at(0) != QLatin1Char(' ') && line.at(0) != QLatin1Char('\t')))
        return false;
    const QStringView trimmed = line.trimmed();
    if (trimmed.isEmpty())
        return false;
    if (trimmed.startsWith(QLatin1String("//")) || trimmed.startsWith(QLatin1Char('#')))
        return true;
    return containsAny(trimmed, indentedLinePunctuation);
}

// `hits` is the number of distinct codeTokens in the whole text, which the caller has already
// counted; the lines supply everything else.
bool looksLikeProseList(const QList<QStringView>& lines, int hits)
{
    QList<LineFacts> facts;
    for (QStringView line : lines)
        facts.append(lineFacts(line));
    return proseListVerdict(facts, hits);
}

// Every line that is not blank must be an item, a heading or a quote, so one ordinary paragraph
// line ends the test with false. Headings and quotes are tolerated but not counted. "- [ ] milk"
// followed by "- [x] bread" makes two items and is a list.
bool looksLikeMarkdownList(const QList<QStringView>& lines)
{
    static const QRegularExpression item = unicodeExpression("^\\s*(?:[-*+]|\\d+[.)])\\s+(\\S.*)$");
    static const QRegularExpression headingOrQuote = unicodeExpression("^(?:#{1,6}|>)\\s+\\S");
    int items = 0;
    for (QStringView line : lines) {
        if (line.trimmed().isEmpty())
            continue;
        if (const QRegularExpressionMatch match = item.match(line); match.hasMatch()) {
            // "- return x" is still code, whatever marks it.
            if (isCodeLikeLine(match.capturedView(1)))
                return false;
            ++items;
        } else if (!headingOrQuote.match(line).hasMatch()) {
            return false;
        }
    }
    return items >= 2;
}

bool looksLikeSQLStatement(QStringView text)
{
    // Keywords end in a space so that a longer word does not match by its beginning. `needs`
    // separates statements from phrases: "update" must be followed somewhere by " set ", and
    // "with" by " as (".
    struct Statement {
        QStringView keyword;
        // A further word the statement cannot do without (lower case, with its spaces).
        QStringView needs;
    };
    static constexpr std::array<Statement, 9> statements { {
        { u"select ", {} }, { u"insert into ", {} }, { u"update ", u" set " }, { u"delete from ", {} },
        { u"create table ", {} }, { u"create index ", {} }, { u"create view ", {} }, { u"alter table ", {} },
        { u"with ", u" as (" },
    } };
    static constexpr std::array<QStringView, 7> firstWords { u"select", u"insert", u"update", u"delete", u"create",
        u"alter", u"with" };
    const QStringView trimmed = text.trimmed();
    qsizetype wordEnd = 0;
    while (wordEnd < trimmed.size() && !trimmed.at(wordEnd).isSpace())
        ++wordEnd;
    const QStringView firstWord = trimmed.first(wordEnd);
    // Most texts leave here, before any copy is made or the expression below runs.
    if (std::none_of(firstWords.begin(), firstWords.end(),
            [firstWord](QStringView word) { return firstWord.compare(word, Qt::CaseInsensitive) == 0; }))
        return false;
    // "Select the file from the menu." is a sentence: a statement has its
    // keyword in capitals or ends with a semicolon.
    if (firstWord != firstWord.toString().toUpper() && !trimmed.endsWith(u';'))
        return false;
    // The words may stand on lines of their own.
    static const QRegularExpression space(QStringLiteral("\\s+"));
    // Every run of white space becomes one space, so "SELECT" on one line and its columns on the
    // next still begin with "select ". The cut bounds the work on long texts, and a needed word
    // beyond the first 2000 characters is not seen.
    const QString words = leadingCharacters(trimmed.toString(), 2000).toLower().replace(space, QStringLiteral(" "));
    return std::any_of(statements.begin(), statements.end(), [&words](const Statement& statement) {
        return words.startsWith(statement.keyword) && (statement.needs.isEmpty() || words.contains(statement.needs));
    });
}

// Requires a line break, so a one-line document is left to the token count: {"a":[1]} has five
// distinct tokens and is code by that route.
bool looksLikeJSONDocument(QStringView text)
{
    const QStringView trimmed = text.trimmed();
    const bool object = trimmed.startsWith(u'{') && trimmed.endsWith(u'}');
    const bool array = trimmed.startsWith(u'[') && trimmed.endsWith(u']');
    // Only the shape decides which texts are worth the parse.
    if (!(object || array) || !trimmed.contains(u'\n'))
        return false;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(trimmed.toUtf8(), &error);
    return error.error == QJsonParseError::NoError && (document.isObject() || document.isArray());
}

// Takes a single line in one of two forms: a complete loop or condition, or a chain of at least
// two commands with some sign that only a shell would use. One command by itself, such as "ls
// -la", is not recognised.
bool looksLikeShellCommand(QStringView text)
{
    const QStringView trimmed = text.trimmed();
    if (trimmed.contains(u'\n') || trimmed.size() > 2000)
        return false;
    // Shell keywords are lower case and stand in their places: "do" and
    // "done" after a ";", "then" and "fi" likewise.
    static const QRegularExpression compound = unicodeExpression("^(?:(?:for|while|until|select)\\s.+;\\s*do\\s.+;\\s*done"
                                                                 "|if\\s.+;\\s*then\\s.+;\\s*fi"
                                                                 "|case\\s.+\\sin\\s.+;;\\s*esac)(?:\\s*(?:[;&|<>]|2>).*)?$");
    const QString line = trimmed.toString();
    // A complete compound is enough by itself and must return here, since its "do" and "done"
    // parts would otherwise be judged as links of a chain. A redirection or pipe may follow it, as
    // in "done | sort".
    if (compound.match(line).hasMatch())
        return true;
    // Each command of a chain starts with a program's name (after "sudo",
    // "env" or variable assignments); sentences start otherwise often enough.
    static const QRegularExpression joint = unicodeExpression("\\s*(?:\\|\\||&&|\\||;)\\s*");
    static const QRegularExpression command = unicodeExpression(
        "^(?:(?:sudo|env)\\s+)?(?:[A-Za-z_][A-Za-z0-9_]*=\\S*\\s+)*[a-z0-9][a-z0-9._+-]*(?:\\s|$)");
    const QStringList commands = line.split(joint);
    // In the separator "||" is tried before "|"; the other way round, "a || b" would split twice
    // and leave an empty command between.
    if (commands.size() < 2)
        return false;
    // An empty part fails as well, so a chain that ends in ";" is rejected here.
    for (const QString& each : commands) {
        if (!command.match(each).hasMatch())
            return false;
    }
    // "$5" is money, "$HOME" and "$(date)" are not.
    static const QRegularExpression shellOnly = unicodeExpression("(?:^|\\s)--?[A-Za-z0-9]"
                                                                  "|\\$[A-Za-z_{(?#@*]"
                                                                  "|(?:^|\\s)(?:[0-9]?>>?|<|&>)\\s*\\S|2>&1"
                                                                  "|\\|\\s*(?:grep|egrep|sed|awk|sort|uniq|head|tail|wc"
                                                                  "|xargs|tee|cut|tr|less|jq)\\b");
    // "milk; bread; eggs" passes the name test above, as each part could be a program, but has no
    // option, variable, redirection or known filter. "cat notes | wc -l" has two of these signs
    // and passes.
    return shellOnly.match(line).hasMatch();
}

// ---------------------------------------------------------------------------
// Paths, map links, phone numbers, placeholders, hosts

bool looksLikePath(ClipKind kind, const QString& text)
{
    if (kind != ClipKind::text && kind != ClipKind::file)
        return false;
    // Judged by the first characters alone: the path need not exist, and anything may follow the
    // slash.
    return text.startsWith(QLatin1Char('/')) || text.startsWith(QLatin1String("~/")) || looksLikeWindowsPath(text);
}

bool looksLikeWindowsPath(const QString& text)
{
    // The size test must come first, as at() may not be called beyond the end. The separator has
    // to be a backslash: "C:\x" matches and "C:/x" does not.
    return text.size() >= 3 && text.at(0).isLetter() && text.at(1) == QLatin1Char(':') && text.at(2) == QLatin1Char('\\');
}

bool isMapLink(ClipKind kind, const QString& text)
{
    return kind == ClipKind::link && containsAny(text, mapLinkMarkers, Qt::CaseInsensitive);
}

bool isGoogleMapLink(ClipKind kind, const QString& text)
{
    // All three markers are also in mapLinkMarkers, so a link accepted here is accepted by
    // isMapLink() too. Keep that true when adding one.
    return kind == ClipKind::link && containsAny(text, googleMapMarkers, Qt::CaseInsensitive);
}

std::optional<MapCoordinate> mapCoordinate(const QString& text)
{
    // Tried in order, from the most explicit form to the least: "@lat,lon", a query field, "geo:",
    // then any bare pair. The bare pair needs three decimals on both sides, so that "1.5, 2.5" in
    // a text is not taken for a place. With "?q=48.8584,2.2945" the first fails and the second
    // gives 48.8584 and 2.2945.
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
    // Text with a broken escape is searched as it stands; for that case the query expression also
    // accepts "%2C" as the comma.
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
        // The expressions admit two-digit latitudes up to 99 and three-digit longitudes up to 999,
        // so the range is checked here. A pair outside it does not end the search: the next
        // expression is tried.
        if (std::fabs(latitude) <= 90 && std::fabs(longitude) <= 180)
            return MapCoordinate { latitude, longitude };
    }
    return std::nullopt;
}

bool looksLikePhoneNumber(const QString& text)
{
    const QString trimmed = trimmedText(text);
    // The expression wants a plus sign or a digit first: most texts end here.
    if (trimmed.isEmpty() || !(trimmed.front() == u'+' || (trimmed.front() >= u'0' && trimmed.front() <= u'9')))
        return false;
    // Counting digits apart from the expression keeps spaces and brackets out of the limits: "12
    // 34 56" is eight characters long but has six digits and fails.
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
    // The spaces between the fields keep the end of one and the start of the next from forming the
    // name together.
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
    // An address without a host falls through to the clip's title, just as a missing address does.
    if (linkAddress) {
        const QString host = urlHost(*linkAddress);
        if (!host.isEmpty())
            return host;
    }
    return trimmedText(clip.previewTitle());
}

// ---------------------------------------------------------------------------
// Code rows and language

QList<CodePreviewRow> codePreviewLines(const QString& text)
{
    constexpr qsizetype rowLimit = 9;
    QList<CodePreviewRow> rows;
    int number = 0;
    // Only the first lines can reach the card: the rest is never split.
    forEachLine(text, [&rows, &number](QStringView line) {
        ++number;
        QString expanded = line.toString();
        // Has to happen before wrapping: wrapCodeLine() measures indentation in spaces alone. A
        // tab becomes four spaces wherever it stands, without aligning to a column.
        expanded.replace(QLatin1Char('\t'), QLatin1String("    "));
        const QStringList segments = wrapCodeLine(expanded);
        for (qsizetype index = 0; index < segments.size(); ++index) {
            rows.append(CodePreviewRow { index == 0 ? std::optional<int>(number) : std::nullopt, segments.at(index) });
            // Checked after every row, so a wrapped line may be cut off in the middle when the
            // limit falls inside it.
            if (rows.size() == rowLimit)
                return false;
        }
        return true;
    });
    return rows;
}

QStringList wrapCodeLine(const QString& line)
{
    constexpr qsizetype width = 34;
    // Deep indentation is shown up to this far, so a wrapped line keeps room for its words.
    constexpr qsizetype shownIndentLimit = 12;
    constexpr qsizetype hangingIndent = 2;
    constexpr QStringView breaks = u" .,()[]";
    // A line that fits keeps its full indentation, even beyond shownIndentLimit; the shortening
    // below applies only to lines that wrap.
    if (TextCharacters(line).count() <= width)
        return { line };
    qsizetype indent = 0;
    while (indent < line.size() && line.at(indent) == u' ')
        ++indent;
    const QString content = line.mid(indent);
    // With 20 leading spaces, 12 are shown and the first row has 34 - 12 = 22 characters for its
    // words. Later rows are indented by 14 and have 20.
    const QString firstIndent(std::min(indent, shownIndentLimit), u' ');
    const QString restIndent = firstIndent + QString(hangingIndent, u' ');
    const QStringList first = softWrap(content, { width - firstIndent.size(), 1, breaks, true });
    // A long run of white space: what fits, and a sign that the line goes on.
    if (first.isEmpty() || first.first().isEmpty())
        return { leadingCharacters(line, width) + QStringLiteral("...") };
    QStringList rows { firstIndent + first.first() };
    // The first row is a prefix of the content, less the spaces it ended on.
    QString rest = content.mid(content.indexOf(first.first()) + first.first().size());
    // Spaces at the break would otherwise add to the hanging indent and push the next row out of
    // line.
    while (rest.startsWith(u' '))
        rest.remove(0, 1);
    // Nothing but spaces was left over, so no further row is due.
    if (rest.isEmpty())
        return rows;
    for (const QString& row : softWrap(rest, { width - restIndent.size(), 3, breaks, true }))
        rows.append(restIndent + row);
    return rows;
}

// The order of the tests is the ranking: the first that fits names the language, and a text often
// fits several. Moving one changes the answer for mixed texts; an XML prologue, for example, wins
// over a closing html tag further down.
std::optional<QString> languageLabel(const QString& text)
{
    const QString head = leadingCharacters(text, 2000);
    // The names index the bits that occurring() returns in table order, so each must stand at the
    // same position as its string in `markers`. The same holds for LoweredMarker and
    // `loweredMarkers`.
    enum Marker { func, let, var, def, colon, arrow, constant, function, include, scope, standard, brace, semicolon };
    static constexpr std::array<QStringView, 13> markers { u"func ", u"let ", u"var ", u"def ", u":", u"=>", u"const ",
        u"function ", u"#include", u"::", u"std::", u"{", u";" };
    enum LoweredMarker { html, select, from };
    static constexpr std::array<QStringView, 3> loweredMarkers { u"</html>", u"select ", u" from " };
    const std::bitset<13> has = occurring(head, markers, Qt::CaseSensitive);
    const std::bitset<3> lowered = occurring(head, loweredMarkers, Qt::CaseInsensitive);

    if (head.startsWith(u"<?xml", Qt::CaseInsensitive))
        return QStringLiteral("XML");
    if (head.startsWith(u"<!doctype html", Qt::CaseInsensitive) || lowered[html])
        return QStringLiteral("HTML");
    if (head.startsWith(QLatin1Char('{')) || head.startsWith(QLatin1Char('['))) {
        QJsonParseError error;
        // Parses the whole text and not `head`, as a document cut at 2000 characters would not
        // parse.
        const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
        if (error.error == QJsonParseError::NoError && (document.isObject() || document.isArray()))
            return QStringLiteral("JSON");
    }
    if (has[func] && (has[let] || has[var]))
        return QStringLiteral("Swift");
    if (has[def] && has[colon])
        return QStringLiteral("Python");
    // C++ has "const" too; these two JavaScript never writes.
    if (has[include] || has[standard])
        return QStringLiteral("C++");
    if (has[arrow] || has[constant] || has[function])
        return QStringLiteral("JavaScript");
    if ((lowered[select] && lowered[from]) || looksLikeSQLStatement(head))
        return QStringLiteral("SQL");
    // A bare "::" counts only now, after the JavaScript and SQL tests have passed the text over.
    if (has[include] || has[scope])
        return QStringLiteral("C++");
    // "p { color: red; }" is labelled CSS. Braces and semicolons without a colon fit too many
    // languages, so they get no label.
    if (has[brace] && has[semicolon])
        return has[colon] ? std::optional<QString>(QStringLiteral("CSS")) : std::nullopt;
    return std::nullopt;
}

// ---------------------------------------------------------------------------
// Files

FolderContentIdentity fileKind(const std::optional<QUrl>& url)
{
    if (!url)
        return { QStringLiteral("File"), QStringLiteral("Document"), QStringLiteral("doc") };
    const FilePathParts parts = filePathParts(*url);
    // Comes before the extension is looked at, so a folder whose name has a dot in it is still a
    // folder.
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

    // The sets hold lower-case names, so the extension is lowered before any lookup;
    // fileKindText() raises it again for display, which turns "png" into "PNG file".
    const QString extension = parts.extension.toLower();
    const QString detail = fileKindText(extension);
    // The desktop's MIME database speaks first, as the platform's type
    // database does elsewhere: where the two disagree about an extension
    // (".ts" is an MPEG stream to it), its answer holds.
    QMimeType type;
    // The made-up name "x." and MatchExtension let the database judge by the name alone, so no
    // file has to exist or be opened.
    if (!extension.isEmpty())
        type = QMimeDatabase().mimeTypeForFile(QStringLiteral("x.") + extension, QMimeDatabase::MatchExtension);
    const auto identity = [&detail](const char* title, const char* symbol) {
        return FolderContentIdentity { QLatin1String(title), detail, QLatin1String(symbol) };
    };
    // The first match wins, so these tests are a ranking as well. Video, audio, PDF and image ask
    // the database and then the extension; the groups after them go by the extension lists alone.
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
    // An unlisted extension still shows in the detail: "xyz" gives the title "File" with "XYZ
    // file" below it.
    return identity("File", "doc");
}

QString fileDisplayName(const ClipItem& clip, const std::optional<QUrl>& url)
{
    if (url) {
        const FilePathParts parts = filePathParts(*url);
        // The test reads the name without its extension, but the full name is what gets shown. A
        // token-like name gives way to the clip's title.
        if (!isTokenLike(parts.baseName))
            return parts.lastComponent;
    }
    return clip.previewTitle().isEmpty() ? QStringLiteral("File") : clip.previewTitle();
}

QString filePreviewDetail(const ClipItem& clip, const std::optional<QUrl>& url)
{
    if (url) {
        const FilePathParts parts = filePathParts(*url);
        // Here the folder's name is tested, not the file's. "/srv/docs/a.pdf" gives "PDF file",
        // the middle dot and "docs"; a token-like folder sends the whole detail back to the clip's
        // subtitle.
        if (!isTokenLike(parts.folderName)) {
            const QString kind = fileKindText(parts.extension);
            return parts.folderName.isEmpty() ? kind : kind + QStringLiteral(" \u00B7 ") + parts.folderName;
        }
    }
    return clip.previewSubtitle().isEmpty() ? QStringLiteral("File") : clip.previewSubtitle();
}

// Decodes the whole text or nothing, so a caller never receives a half-decoded one. Text without a
// percent sign comes back unchanged.
std::optional<QString> removingPercentEncoding(const QString& text)
{
    if (!text.contains(QLatin1Char('%')))
        return text;
    // QByteArray::fromPercentEncoding reports no errors, so the escapes are checked beforehand:
    // "50% off" has no hex digits after the sign and gives nothing. Stepping by 3 passes over the
    // two digits just checked.
    for (qsizetype index = text.indexOf(QLatin1Char('%')); index >= 0; index = text.indexOf(QLatin1Char('%'), index + 3)) {
        if (index + 2 >= text.size() || !isHexDigit(text.at(index + 1)) || !isHexDigit(text.at(index + 2)))
            return std::nullopt;
    }
    // Stateless makes a sequence that breaks off at the end an error instead of something kept for
    // a next call: "%C3%A9" decodes to one letter, "%C3" alone gives nothing.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = decoder(QByteArray::fromPercentEncoding(text.toUtf8()));
    if (decoder.hasError())
        return std::nullopt;
    return decoded;
}

} // namespace vorlen::CardContentClassifier
