/*
 * Turns a model's raw answer into text fit for display, in two stages that callers use separately.
 * normalizeAnswer only trims and closes up blank lines, while cleanAnswer strips Markdown, unifies
 * line ends and then hands the text to one shaper picked by the action's format. The shapers for
 * bullets and single lines work line by line, the tag shaper part by part, and the rest run
 * patterns over the whole text. The only lasting state is compiled patterns and a fixed list of
 * bullet marks, so threads can clean answers side by side.
 */
#include "ai/AnswerCleanup.h"

#include <QRegularExpression>
#include <QSet>

namespace vorlen {

namespace {

// Patterns follow the conventions the answers' formats were written for: \s,
// \w, \d and \b know Unicode, and ^ after (?m) starts a line after any line
// break, not only a line feed.
QRegularExpression pattern(const QString& source)
{
    // The newline option counts only at the very start of a pattern, so it goes before the source,
    // ahead of any (?m) or (?i) there.
    return QRegularExpression(QStringLiteral("(*ANY)") + source, QRegularExpression::UseUnicodePropertiesOption);
}

// Compiled once per thread: clean-up runs on the thread pool.
#define VORLEN_PATTERN(name, source) static thread_local const QRegularExpression name = pattern(QStringLiteral(source))

// Line feed, vertical tab, form feed, carriage return, next line, line separator, paragraph separator.
QStringList splitLines(const QString& text)
{
    // Each break character separates on its own, so a carriage return plus line feed yields an
    // empty part between them. Both callers skip blank lines, which hides it.
    VORLEN_PATTERN(newline, "[\\n\\x{000B}\\x{000C}\\r\\x{0085}\\x{2028}\\x{2029}]");
    return text.split(newline);
}

// Takes its text by value and leaves the caller's string as it was; cleanBulletAnswer still needs
// the unstripped line afterwards.
QString replaced(QString text, const QRegularExpression& expression, const QString& replacement)
{
    return text.replace(expression, replacement);
}

} // namespace

QString normalizeAnswer(const QString& answer, IntelligenceAction action)
{
    QString text = answer.trimmed();
    // The palette and CSS clean-ups rely on their blank lines.
    if (action != IntelligenceAction::generatePalette && action != IntelligenceAction::createCSSVariables) {
        // Only directly adjacent line feeds count: "a\n\n\nb" becomes "a\nb", but a line holding a
        // space keeps its place.
        static thread_local const QRegularExpression blankLines(QStringLiteral("\n{2,}"));
        text.replace(blankLines, QStringLiteral("\n"));
    }
    return text;
}

QString cleanAnswer(const QString& answer, IntelligenceAction action)
{
    VORLEN_PATTERN(headingMarks, "(?m)^#{1,6}\\s*");
    VORLEN_PATTERN(fencedBlock, "(?s)```(?:\\w+)?\\s*(.*?)\\s*```");
    VORLEN_PATTERN(carriageReturns, "\\r\\n?");
    VORLEN_PATTERN(lineEndBlanks, "[ \\t]+\\n");

    QString text = answer;
    // Bold marks go first so that a heading wrapped in them starts its line with hashes: "**##
    // Plan**" becomes "## Plan", then "Plan".
    text.remove(QStringLiteral("**"));
    text.replace(headingMarks, QString());
    // Keeps the body and drops the fence with its language word: "```css\na{}\n```" gives "a{}".
    // An opening fence with no closing one is left alone.
    text.replace(fencedBlock, QStringLiteral("\\1"));
    // Must come before the next step, which finds blanks only in front of a line feed: "a \r\n"
    // turns into "a \n", then "a\n".
    text.replace(carriageReturns, QStringLiteral("\n"));
    text.replace(lineEndBlanks, QStringLiteral("\n"));
    text = text.trimmed();

    // An action without a format, such as extractText, keeps the general clean-up and no more.
    if (const std::optional<IntelligenceAnswerFormat> format = answerFormat(action)) {
        switch (*format) {
        case IntelligenceAnswerFormat::bullets:
            text = cleanBulletAnswer(text);
            break;
        case IntelligenceAnswerFormat::singleLine:
            text = cleanSingleLineAnswer(text);
            break;
        case IntelligenceAnswerFormat::paragraphs:
            text = cleanParagraphAnswer(text);
            break;
        case IntelligenceAnswerFormat::tags:
            text = cleanTagsAnswer(text);
            break;
        case IntelligenceAnswerFormat::palette:
            text = cleanPaletteAnswer(text);
            break;
        case IntelligenceAnswerFormat::css:
            text = cleanCSSAnswer(text);
            break;
        }
    }
    return text.trimmed();
}

QString cleanBulletAnswer(const QString& text)
{
    VORLEN_PATTERN(listMark, "^(?:[-*•●◦▪‣]\\s+|\\d+[\\.\\)]\\s+)");
    VORLEN_PATTERN(numberMark, "^\\d+[\\.\\)]\\s+");
    // ▪ and ‣ are taken off but do not start a new item.
    static const QStringList itemStarts { QStringLiteral("- "), QStringLiteral("* "), QStringLiteral("• "),
        QStringLiteral("● "), QStringLiteral("◦ ") };

    // Rebuilds items the model wrapped over several lines: "- Alpha\nbeta\n2. Gamma" gives "•
    // Alpha beta" and "• Gamma".
    QStringList items;
    for (const QString& rawLine : splitLines(text)) {
        const QString line = rawLine.trimmed();
        if (line.isEmpty())
            continue;
        const QString item = replaced(line, listMark, QString()).trimmed();
        if (item.isEmpty())
            continue;
        // Tests the line as it came, since the mark is already gone from `item`.
        const bool startsItem = std::any_of(itemStarts.cbegin(), itemStarts.cend(),
                                    [&line](const QString& start) { return line.startsWith(start); })
            || numberMark.match(line).hasMatch();
        // An unmarked line continues the item above unless that one ends with a colon, so
        // "Steps:\nOpen it" stays two items. The first line has nothing to join and opens an item,
        // marked or not.
        if (!items.isEmpty() && !startsItem && !items.last().endsWith(u':'))
            items.last() += u' ' + item;
        else
            items.append(item);
    }
    for (QString& item : items)
        item.prepend(QStringLiteral("• "));
    return items.join(u'\n');
}

QString cleanSingleLineAnswer(const QString& text)
{
    VORLEN_PATTERN(repeatedSpace, "\\s{2,}");
    for (const QString& rawLine : splitLines(text)) {
        const QString line = rawLine.trimmed();
        if (line.isEmpty())
            continue;
        QString result = replaced(line, repeatedSpace, QStringLiteral(" "));
        // Straight quotes and spaces only: typographic quotes are the model's wording.
        const auto isTrimmed = [](QChar c) { return c == u'"' || c == u'\'' || c == u' '; };
        qsizetype begin = 0, end = result.size();
        while (begin < end && isTrimmed(result.at(begin)))
            ++begin;
        while (end > begin && isTrimmed(result.at(end - 1)))
            --end;
        // The first non-blank line decides and later ones are dropped. A line of nothing but
        // quotes gives an empty string, not the next line.
        return result.mid(begin, end - begin);
    }
    return {};
}

QString cleanParagraphAnswer(const QString& text)
{
    VORLEN_PATTERN(blankLines, "\\n{3,}");
    // White space after the mark is required, so a line starting with "-5" keeps its minus.
    // Numbers such as "1. " stay, unlike in cleanBulletAnswer.
    VORLEN_PATTERN(lineMarks, "(?m)^[•*\\-]\\s+");
    QString result = replaced(text, blankLines, QStringLiteral("\n\n"));
    result.replace(lineMarks, QString());
    return result.trimmed();
}

QString cleanCSSAnswer(const QString& text)
{
    // Line marks are not removed here: the paragraph clean-up would take the "*" off a "* {" rule.
    VORLEN_PATTERN(blankLines, "\\n{3,}");
    return replaced(text, blankLines, QStringLiteral("\n\n")).trimmed();
}

QString cleanTagsAnswer(const QString& text)
{
    VORLEN_PATTERN(separators, "[,\\n]");
    VORLEN_PATTERN(leadingHashes, "^#+");
    VORLEN_PATTERN(whitespace, "\\s+");
    QStringList tags;
    QSet<QString> seen;
    for (const QString& part : text.split(separators)) {
        QString tag = part.trimmed();
        tag.replace(leadingHashes, QString());
        tag.replace(whitespace, QStringLiteral("-"));
        // Compared after hashes and spaces are settled, so "#big idea" and "big-idea" count as one
        // tag, while "Work" and "work" remain two. "Work, ##big idea, Work" gives "#Work
        // #big-idea".
        if (tag.isEmpty() || seen.contains(tag))
            continue;
        seen.insert(tag);
        tags.append(u'#' + tag);
    }
    return tags.join(QStringLiteral("  "));
}

QString cleanPaletteAnswer(const QString& text)
{
    // Restores the layout the palette instruction asks for when the model runs lines together.
    struct Step {
        QRegularExpression expression;
        QString replacement;
    };
    // Applied in order, each step working on the result of the one before. "Palette for #3366CC1.
    // Sea - #3366CCHSL: 220, 60%, 50%Use: links" gets a blank line after the first code, a line
    // break before "HSL:" and another before "Use:". The last two steps close up surplus blanks
    // and line feeds, so new steps belong above them.
    static thread_local const std::vector<Step> steps = [] {
        const auto step = [](const char* source, const char* replacement) {
            // Read as UTF-8 because one pattern holds an en dash.
            return Step { pattern(QString::fromUtf8(source)), QString::fromUtf8(replacement) };
        };
        return std::vector<Step> {
            step("(?i)(palette for\\s+#[0-9a-f]{6})(?=\\S)", "\\1\n\n"),
            step("(?i)(#[0-9a-f]{6})(?=Color\\s+Name\\b)", "\\1\n\n"),
            step("(?<!\\n)(?=Color\\s+Name\\s*[-–]\\s*#[0-9A-Fa-f]{6})", "\n\n"),
            step("(?i)(#[0-9a-f]{6})\\s*HSL:", "\\1\nHSL:"),
            step("(?i)\\bHSL:\\s*", "HSL: "),
            step("(?i)\\s+Use:\\s*", "\nUse: "),
            step("\\)\\s*HSL:", ")\nHSL:"),
            step("%\\s*(Use|Fits|Complements|Contrasts|Enhances):?\\s*", "%\nUse: "),
            step("(?<=[.!?])(?=Color\\s+Name\\b)", "\n\n"),
            step("(?<!\\n)(?=\\b[1-5][\\.)]\\s+)", "\n\n"),
            step("[ \\t]{2,}", " "),
            step("\\n{3,}", "\n\n"),
        };
    }();
    QString result = text;
    for (const Step& step : steps)
        result.replace(step.expression, step.replacement);
    return result.trimmed();
}

#undef VORLEN_PATTERN

} // namespace vorlen
