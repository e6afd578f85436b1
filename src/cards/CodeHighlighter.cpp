/*
 * Splits one line of code into coloured runs by looking only at its characters. highlightCode
 * walks the line once, finds where each token ends and takes its colour from tokenColor;
 * highlightedLine puts a cache in front of that for painting. codePreviewRows comes earlier in the
 * path: it expands tabs, splits the text and wraps it into rows. No state passes from one line to
 * the next, so a string or comment that wraps is coloured afresh on the row where it continues.
 */
#include "cards/CodeHighlighter.h"

#include "cards/TextCharacters.h"
#include "ui/look/SystemColors.h"

#include <QCache>
#include <QSet>

namespace vorlen::CodeHighlighter {

namespace {

// The length counts UTF-16 units, 1 or 2, so adding it to an index lands on the next code point.
struct CodePoint {
    char32_t value;
    qsizetype length;
};

CodePoint codePointAt(const QString& text, qsizetype index)
{
    const QChar c = text.at(index);
    // A surrogate without its partner falls through and counts as one unit, so a walk still moves
    // on over malformed text.
    if (c.isHighSurrogate() && index + 1 < text.size() && text.at(index + 1).isLowSurrogate())
        return { QChar::surrogateToUcs4(c, text.at(index + 1)), 2 };
    return { c.unicode(), 1 };
}

// Marks, joiners and variation selectors belong to the character before them.
bool joinsPrevious(char32_t u)
{
    switch (QChar::category(u)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
        return true;
    default:
        // The zero width joiner is a format character and not a mark, so the categories above miss
        // it.
        return u == 0x200D || (u >= 0xFE00 && u <= 0xFE0F) || (u >= 0xE0100 && u <= 0xE01EF);
    }
}

// The end of a run that starts at `from` and goes on while `continues` holds.
template <class Continues>
qsizetype runEnd(const QString& line, qsizetype from, Continues continues)
{
    qsizetype index = from;
    while (index < line.size()) {
        const CodePoint next = codePointAt(line, index);
        // A mark goes on with the run even where the predicate refuses it, which keeps a letter
        // and its accent in one run.
        if (!continues(next.value) && !joinsPrevious(next.value))
            break;
        index += next.length;
    }
    return index;
}

// The end of a string literal opened by the quote at `from`: through the next
// unescaped quote of the same kind, or the end of the line.
qsizetype stringEnd(const QString& line, qsizetype from)
{
    const QChar quote = line.at(from);
    qsizetype index = from + 1;
    while (index < line.size()) {
        const QChar c = line.at(index);
        // Skips the backslash and the unit after it. In "a\"b" the quote at index 3 is jumped over
        // and the one at 5 closes, giving 6. A backslash that ends the line pushes the index one
        // past the size, hence the clamp on return.
        if (c == u'\\') {
            index += 2;
            continue;
        }
        ++index;
        if (c == quote)
            break;
    }
    return std::min(index, line.size());
}

bool isPunctuation(char32_t u)
{
    // The range test has to come first: the cast to char keeps only the low byte, so U+012E would
    // otherwise pass for a full stop.
    return u < 0x80 && QLatin1String("{}()[]<>.,:;=+-*/!&|?").contains(QLatin1Char(char(u)));
}

QColor darkRgb(double red, double green, double blue)
{
    return QColor::fromRgbF(float(red), float(green), float(blue), 1.0f);
}

} // namespace

QColor tokenColor(CodeTokenKind kind, ColorScheme scheme)
{
    const bool dark = scheme == ColorScheme::dark;
    // Light colours are the named system colours; the dark ones are tuned
    // for the code canvas and not the system's dark variants.
    const auto light = [](SystemColor name, double opacity) {
        return withOpacity(SystemColors::color(name, ColorScheme::light), opacity);
    };
    switch (kind) {
    case CodeTokenKind::keyword:
        return dark ? darkRgb(0.78, 0.58, 1.0) : light(SystemColor::purple, 0.95);
    case CodeTokenKind::typeLike:
        return dark ? darkRgb(0.48, 0.86, 0.95) : light(SystemColor::cyan, 0.82);
    case CodeTokenKind::string:
        return dark ? darkRgb(0.48, 0.84, 0.5) : light(SystemColor::green, 0.74);
    case CodeTokenKind::number:
        return dark ? darkRgb(1.0, 0.68, 0.34) : light(SystemColor::orange, 0.9);
    case CodeTokenKind::punctuation:
        return dark ? darkRgb(0.52, 0.72, 1.0) : light(SystemColor::blue, 0.8);
    case CodeTokenKind::comment:
        // Comments take the label colour of the scheme itself, not the light palette used by the
        // lambda above.
        return withOpacity(SystemColors::color(SystemColor::secondaryLabel, scheme), dark ? 0.66 : 0.7);
    case CodeTokenKind::word:
    case CodeTokenKind::plain:
        break;
    }
    return withOpacity(SystemColors::color(SystemColor::label, scheme), dark ? 0.9 : 0.88);
}

CodeTokenKind codeWordKind(const QString& word)
{
    // Built on the first call and kept. Matching is exact and case-sensitive against the whole
    // word, so "self" is a keyword but "self.name" is not.
    static const QSet<QString> keywords = [] {
        QSet<QString> set;
        for (const char* keyword : { "associatedtype", "async", "await", "break", "case", "catch", "class", "const",
                 "continue", "default", "defer", "def", "do", "else", "enum", "extension", "false", "final", "for",
                 "func", "function", "guard", "if", "import", "in", "init", "let", "nil", "private", "protocol",
                 "public", "return", "self", "static", "struct", "switch", "throw", "throws", "true", "try", "var",
                 "while" })
            set.insert(QLatin1String(keyword));
        return set;
    }();
    if (keywords.contains(word))
        return CodeTokenKind::keyword;
    // The empty check guards the read of the first character.
    if (!word.isEmpty() && (word.startsWith(QLatin1Char('@')) || QChar::isUpper(codePointAt(word, 0).value)))
        return CodeTokenKind::typeLike;
    return CodeTokenKind::word;
}

QColor codeWordColor(const QString& word, ColorScheme scheme)
{
    return tokenColor(codeWordKind(word), scheme);
}

HighlightedCodeLine highlightCode(const QString& line, ColorScheme scheme)
{
    HighlightedCodeLine runs;
    const auto append = [&](qsizetype from, qsizetype to, CodeTokenKind kind) {
        runs.append(CodeRun { line.mid(from, to - from), tokenColor(kind, scheme), kind });
    };
    qsizetype index = 0;
    while (index < line.size()) {
        // Tested only where a token starts. In a quoted "a//b" the string branch has already
        // consumed the slashes, while a bare a//b turns into a comment after the a.
        if (QStringView(line).mid(index).startsWith(QLatin1String("//"))) {
            append(index, line.size(), CodeTokenKind::comment);
            break;
        }
        const CodePoint start = codePointAt(line, index);
        const char32_t u = start.value;
        // Each branch below sets this at least one unit past index, which is what ends the loop.
        qsizetype end = 0;
        if (u == '"' || u == '\'') {
            end = stringEnd(line, index);
            append(index, end, CodeTokenKind::string);
        } else if (QChar::isNumber(u)) {
            // Dots count as part of the number, so 3.14 is one run; 0xFF gives the number 0 and
            // the word xFF.
            end = runEnd(line, index + start.length, [](char32_t next) { return QChar::isNumber(next) || next == '.'; });
            append(index, end, CodeTokenKind::number);
        } else if (QChar::isLetter(u) || u == '_' || u == '@') {
            // "@" can open a word but not continue it, so a@b splits into a and @b.
            end = runEnd(line, index + start.length, [](char32_t next) {
                return QChar::isLetter(next) || QChar::isNumber(next) || next == '_' || next == '.';
            });
            const QString word = line.mid(index, end - index);
            runs.append(CodeRun { word, codeWordColor(word, scheme), codeWordKind(word) });
        } else {
            // The predicate refuses everything, so only joining marks are added to the character.
            // An operator such as == becomes two runs.
            end = runEnd(line, index + start.length, [](char32_t) { return false; });
            append(index, end, isPunctuation(u) ? CodeTokenKind::punctuation : CodeTokenKind::plain);
        }
        index = end;
    }
    return runs;
}

HighlightedCodeLine highlightedLine(const QString& line, ColorScheme scheme)
{
    // Highlighting allocates per token; the canvas and the popover redraw
    // from here instead. Keys carry the scheme: its colours differ.
    static QCache<QString, HighlightedCodeLine> cache(1024);
    const QString key = (scheme == ColorScheme::dark ? QLatin1Char('D') : QLatin1Char('L')) + line;
    // The cache owns the stored list and may delete it on a later insert, so callers get a copy
    // and not the pointer.
    if (const HighlightedCodeLine* cached = cache.object(key))
        return *cached;
    HighlightedCodeLine highlighted = highlightCode(line, scheme);
    // The cache takes ownership of the new list. Each entry has the default cost of 1, so the
    // limit of 1024 counts entries of both schemes together.
    cache.insert(key, new HighlightedCodeLine(highlighted));
    return highlighted;
}

QStringList wrapCodeLine(const QString& line)
{
    return softWrap(line, { 48, 0, u" .,:()[]{}/-", false });
}

QList<CodePreviewRow> codePreviewRows(const QString& previewText)
{
    QString expanded = previewText;
    // Done before wrapping, so that the wrap measures the widened text. A tab becomes four spaces
    // wherever it stands, not a jump to the next tab stop.
    expanded.replace(QLatin1Char('\t'), QLatin1String("    "));
    QList<CodePreviewRow> rows;
    int number = 0;
    for (QStringView line : splitLines(expanded)) {
        ++number;
        const QStringList segments = wrapCodeLine(line.toString());
        for (qsizetype index = 0; index < segments.size(); ++index)
            rows.append(CodePreviewRow { index == 0 ? std::optional<int>(number) : std::nullopt, segments.at(index) });
    }
    return rows;
}

} // namespace vorlen::CodeHighlighter
