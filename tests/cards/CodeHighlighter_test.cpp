/*
 * Checks how a line of code is split into coloured runs and how a whole text is cut into the
 * popover's numbered rows. The token test turns runs into a readable string and compares that,
 * leaving colours to a test of their own. That one also compares highlightedLine() with a fresh
 * highlightCode() in both schemes. The row test covers wrapping, tabs and empty lines.
 */
#include "cards/CodeHighlighter.h"

#include "CardTestSupport.h"
#include "ui/look/SystemColors.h"

namespace vorlen {

// Declared in vorlen, beside the row type, so that GoogleTest's argument-dependent lookup finds
// it. A continuation row has no number and prints as "-".
inline void PrintTo(const CodePreviewRow& row, std::ostream* os)
{
    *os << (row.lineNumber ? std::to_string(*row.lineNumber) : std::string("-")) << " [" << row.text.toStdString() << "]";
}

namespace {

using namespace CodeHighlighter;

// "keyword[let] plain[ ] word[x]": the runs of a line, each with its class.
QString describeRuns(const HighlightedCodeLine& runs)
{
    // Indexed by the numeric value of CodeTokenKind, so the names must stay in the order of its
    // enumerators and cover them all; a kind beyond the end would read past the array.
    static const char* names[] { "keyword", "type", "word", "string", "number", "punct", "plain", "comment" };
    QStringList parts;
    for (const CodeRun& run : runs)
        parts << QString::fromLatin1(names[int(run.kind)]) + "[" + run.text + "]";
    return parts.join(' ');
}

TEST(CodeHighlighter, Tokens)
{
    // An unclosed quote runs to the end of the line, so the apostrophe in "don't stop" opens a
    // string. A backslash shields the character after it: an escaped quote stays inside the
    // string, while after an escaped backslash the quote closes it. A dot directly after a word's
    // letters belongs to the word, as in view.frame, but after "?" it is punctuation. Neighbouring
    // runs of one kind are not merged, as the two brackets and the emoji after a space show.
    const std::pair<QString, QString> cases[] {
        { "let url = \"http://x\" // note",
            "keyword[let] plain[ ] word[url] plain[ ] punct[=] plain[ ] string[\"http://x\"] plain[ ] comment[// note]" },
        { "say \"hello", "word[say] plain[ ] string[\"hello]" },
        { "don't stop", "word[don] string['t stop]" },
        { "\"a\\\"b\" c", "string[\"a\\\"b\"] plain[ ] word[c]" },
        { "\"a\\\\\" c", "string[\"a\\\\\"] plain[ ] word[c]" },
        { "3.14 x2 2x", "number[3.14] plain[ ] word[x2] plain[ ] number[2] word[x]" },
        { "@State var _count", "type[@State] plain[ ] keyword[var] plain[ ] word[_count]" },
        { "#if self Self", "plain[#] keyword[if] plain[ ] keyword[self] plain[ ] type[Self]" },
        { "view.frame(width: 10)", "word[view.frame] punct[(] word[width] punct[:] plain[ ] number[10] punct[)]" },
        { "a%b?.c", "word[a] plain[%] word[b] punct[?] punct[.] word[c]" },
        { "caf\u00E9 = gro\u00DFe", "word[caf\u00E9] plain[ ] punct[=] plain[ ] word[gro\u00DFe]" },
        { "cafe\u0301()", "word[cafe\u0301] punct[(] punct[)]" },
        { "x // a \"q\"", "word[x] plain[ ] comment[// a \"q\"]" },
        { "\u0661\u0662 \U0001F600!", "number[\u0661\u0662] plain[ ] plain[\U0001F600] punct[!]" },
        { "", "" },
    };
    for (const auto& [line, expected] : cases) {
        // Either scheme would do here, since describeRuns() leaves the colours out.
        const HighlightedCodeLine runs = highlightCode(line, ColorScheme::light);
        EXPECT_EQ(describeRuns(runs), expected) << line.toStdString();
        QString joined;
        for (const CodeRun& run : runs)
            joined += run.text;
        // The runs must add up to the line exactly, with no character lost, repeated or replaced.
        EXPECT_EQ(joined, line);
    }
}

TEST(CodeHighlighter, ColoursAndSchemes)
{
    // Light tokens take the named system colours the other views draw with.
    const std::pair<CodeTokenKind, QColor> light[] {
        { CodeTokenKind::keyword, withOpacity(SystemColors::color(SystemColor::purple, ColorScheme::light), 0.95) },
        { CodeTokenKind::typeLike, withOpacity(SystemColors::color(SystemColor::cyan, ColorScheme::light), 0.82) },
        { CodeTokenKind::string, withOpacity(SystemColors::color(SystemColor::green, ColorScheme::light), 0.74) },
        { CodeTokenKind::number, withOpacity(SystemColors::color(SystemColor::orange, ColorScheme::light), 0.9) },
        { CodeTokenKind::punctuation, withOpacity(SystemColors::color(SystemColor::blue, ColorScheme::light), 0.8) },
        { CodeTokenKind::word, withOpacity(SystemColors::color(SystemColor::label, ColorScheme::light), 0.88) },
    };
    for (const auto& [kind, colour] : light)
        EXPECT_EQ(tokenColor(kind, ColorScheme::light), colour) << int(kind);

    const std::pair<CodeTokenKind, QColor> dark[] {
        { CodeTokenKind::keyword, QColor::fromRgbF(0.78f, 0.58f, 1.0f) },
        { CodeTokenKind::typeLike, QColor::fromRgbF(0.48f, 0.86f, 0.95f) },
        { CodeTokenKind::string, QColor::fromRgbF(0.48f, 0.84f, 0.5f) },
        { CodeTokenKind::number, QColor::fromRgbF(1.0f, 0.68f, 0.34f) },
        { CodeTokenKind::punctuation, QColor::fromRgbF(0.52f, 0.72f, 1.0f) },
    };
    for (const auto& [kind, colour] : dark)
        EXPECT_EQ(tokenColor(kind, ColorScheme::dark), colour) << int(kind);
    // Letter case alone separates the two words: self is a keyword and Self a type, as in the
    // token table.
    EXPECT_EQ(codeWordColor("self", ColorScheme::dark), tokenColor(CodeTokenKind::keyword, ColorScheme::dark));
    EXPECT_EQ(codeWordColor("Self", ColorScheme::dark), tokenColor(CodeTokenKind::typeLike, ColorScheme::dark));

    // One line, two schemes: two entries, each with its own colours.
    const QString line = QStringLiteral("return value // done");
    const HighlightedCodeLine lightLine = highlightedLine(line, ColorScheme::light);
    const HighlightedCodeLine darkLine = highlightedLine(line, ColorScheme::dark);
    EXPECT_EQ(lightLine, highlightCode(line, ColorScheme::light));
    EXPECT_EQ(darkLine, highlightCode(line, ColorScheme::dark));
    // The first run is the keyword "return", whose colour differs between the schemes. If the
    // scheme were ignored, the second lookup would give back the light colours.
    EXPECT_NE(lightLine.first().color, darkLine.first().color);
    // Asked again after the dark lookup, to show that the dark entry has not replaced the light
    // one.
    EXPECT_EQ(highlightedLine(line, ColorScheme::light), lightLine);
}

TEST(CodeHighlighter, PopoverRows)
{
    using Row = CodePreviewRow;
    // The text up to and including "gammaValue," is 46 characters long and fits the 48 of a row.
    // All 57 do not, so the break falls after that comma.
    const QString call = QStringLiteral("callSomething(alphaValue,betaValue,gammaValue,deltaValue)");
    struct Case {
        const char* label;
        QString text;
        QList<CodePreviewRow> rows;
    };
    // A row holds up to 48 characters, so 120 without a place to break become 48, 48 and 24. With
    // a space at position 40 the first row ends there, and the space goes to neither row. A tab
    // becomes four spaces, and an empty text still gives one numbered row.
    const Case cases[] {
        { "no break character", QString(120, 'x'),
            { Row { 1, QString(48, 'x') }, Row { std::nullopt, QString(48, 'x') }, Row { std::nullopt, QString(24, 'x') } } },
        { "after the last comma in reach", call,
            { Row { 1, "callSomething(alphaValue,betaValue,gammaValue," }, Row { std::nullopt, "deltaValue)" } } },
        { "before a space, which is dropped", QString(40, 'a') + " " + QString(20, 'b'),
            { Row { 1, QString(40, 'a') }, Row { std::nullopt, QString(20, 'b') } } },
        { "48 characters fit", QString(48, 'y'), { Row { 1, QString(48, 'y') } } },
        { "49 do not", QString(49, 'y'), { Row { 1, QString(48, 'y') }, Row { std::nullopt, "y" } } },
        { "tabs", "\tx\n\ty", { Row { 1, "    x" }, Row { 2, "    y" } } },
        { "empty text", "", { Row { 1, "" } } },
        { "empty lines keep their numbers", "a\n\nb", { Row { 1, "a" }, Row { 2, "" }, Row { 3, "b" } } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(codePreviewRows(c.text), c.rows) << c.label;
}

} // namespace
} // namespace vorlen
