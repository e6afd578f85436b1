/*
 * Pins down how model answers are tidied, with one table of cases for cleanAnswer and one for
 * normalizeAnswer. Each row hands an answer and its action to the function and compares the whole
 * result, so spaces, line breaks and bullet characters count. The action picks the rules, which is
 * why similar text comes out differently from row to row.
 */
#include "ai/AnswerCleanup.h"

#include "support/NamedCase.h"

#include <gtest/gtest.h>

using namespace vorlen;
using Action = IntelligenceAction;

// An answer as the model gave it and as the step under test leaves it.
struct AnswerCase {
    // Kept to letters, digits and underscores, the characters gtest accepts in a test name, and
    // unique within its table.
    const char* name;
    Action action;
    QString answer;
    // An empty QString() here matches a null or an empty result, since Qt compares the two as
    // equal.
    QString expected;
};

class CleanAnswerTest : public ::testing::TestWithParam<AnswerCase> { };

TEST_P(CleanAnswerTest, GivesEachFormatItsShape)
{
    EXPECT_EQ(cleanAnswer(GetParam().answer, GetParam().action), GetParam().expected);
}

// Several rows depend on the order of the steps or on one character. A hash at a line start goes
// as a heading mark, so "# word" there ends as "#word", while after a comma it becomes "#-word".
// Tags repeat only when their case matches too: kotlin and Kotlin both stay, the second alpha
// goes. In bullets, ▪ and ‣ lines run into the bullet before them but ◦ opens a new one, and an
// unmarked line joins the previous unless that ends in a colon. The palette row splits "#1E90FF1.
// Sky Blue" before the entry number.
INSTANTIATE_TEST_SUITE_P(Answers, CleanAnswerTest,
    ::testing::Values(
        AnswerCase { "fenced_block_with_language", Action::rewrite,
            QStringLiteral("```swift\nlet x = 1\nprint(x)\n```"), QStringLiteral("let x = 1\nprint(x)") },
        AnswerCase { "bold_markers", Action::rewrite, QStringLiteral("This is **very** important."),
            QStringLiteral("This is very important.") },
        AnswerCase { "heading_marks", Action::rewrite, QStringLiteral("## Summary\nText here"),
            QStringLiteral("Summary\nText here") },
        AnswerCase { "rewrite_drops_marks_and_extra_blank_lines", Action::rewrite,
            QStringLiteral("- First paragraph\n\n\n\n* Second paragraph"),
            QStringLiteral("First paragraph\n\nSecond paragraph") },
        AnswerCase { "tags_repeated_and_hashed", Action::generateTags,
            QStringLiteral("alpha, beta, alpha, #gamma, delta"), QStringLiteral("#alpha  #beta  #gamma  #delta") },
        AnswerCase { "tags_words_hashes_case_and_a_spaced_hash", Action::generateTags,
            QStringLiteral("machine learning, ###, kotlin, Kotlin, # word"),
            QStringLiteral("#machine-learning  #kotlin  #Kotlin  #-word") },
        AnswerCase { "tag_with_spaced_hash_at_a_line_start", Action::generateLinkTags, QStringLiteral("# word\nother"),
            QStringLiteral("#word  #other") },
        AnswerCase { "title_first_line_without_straight_quotes", Action::generateTitle,
            QStringLiteral("\"Quarterly  Plan\"\n\"Another\""), QStringLiteral("Quarterly Plan") },
        AnswerCase { "title_keeps_typographic_quotes", Action::suggestLinkTitle,
            QStringLiteral("\n\u201cQuarterly Plan\u201d '"), QStringLiteral("\u201cQuarterly Plan\u201d") },
        AnswerCase { "hex_at_a_line_start_reads_as_a_heading", Action::nameColor,
            QStringLiteral("#1E90FF Dodger Blue"), QStringLiteral("1E90FF Dodger Blue") },
        AnswerCase { "numbered_lines_become_bullets", Action::summarize,
            QStringLiteral("1. First point\n2) Second point"), QStringLiteral("• First point\n• Second point") },
        AnswerCase { "unmarked_lines_join_unless_after_a_colon", Action::explainCode,
            QStringLiteral("Overview:\nplain line\n- item\nwrapped"),
            QStringLiteral("• Overview:\n• plain line\n• item wrapped") },
        AnswerCase { "small_square_and_triangle_marks_continue", Action::summarize,
            QStringLiteral("• one\n▪ two\n‣ three\n◦ four"), QStringLiteral("• one two three\n• four") },
        AnswerCase { "bullets_lose_blank_lines_and_line_end_blanks", Action::summarizeLink,
            QStringLiteral("\n\n• a  \r\n\r\n• b\u2028• c\n\n"), QStringLiteral("• a\n• b\n• c") },
        AnswerCase { "css_keeps_single_blank_lines", Action::createCSSVariables,
            QStringLiteral("```css\n:root {\n  --brand: #1E90FF;\n}\n\n\n\nNote: pairs with white.\n```"),
            QStringLiteral(":root {\n  --brand: #1E90FF;\n}\n\nNote: pairs with white.") },
        AnswerCase { "palette_run_together", Action::generatePalette,
            QStringLiteral("Palette for #1E90FF1. Sky Blue - #87CEEB HSL: 197, 71%, 73% Use: calm backgrounds.2. Navy - "
                           "#000080 hsl:240, 100%, 25% Fits headers"),
            QStringLiteral("Palette for #1E90FF\n\n1. Sky Blue - #87CEEB\nHSL: 197, 71%, 73%\nUse: calm backgrounds.\n\n"
                           "2. Navy - #000080\nHSL: 240, 100%, 25%\nUse: headers") },
        AnswerCase { "palette_color_name_after_a_sentence", Action::generatePalette,
            QStringLiteral("Palette for #1E90FF\n\nA calm base.Color Name - #87CEEB"),
            QStringLiteral("Palette for #1E90FF\n\nA calm base.\n\nColor Name - #87CEEB") },
        AnswerCase { "empty_after_cleaning", Action::summarize, QStringLiteral("```\n```"), QString() }),
    test::caseName);

// A fixture of its own keeps this table away from cleanAnswer: a TEST_P runs with every row
// instantiated for its fixture.
class NormalizeAnswerTest : public ::testing::TestWithParam<AnswerCase> { };

TEST_P(NormalizeAnswerTest, RemovesBlankLinesExceptWherePaletteAndCSSNeedThem)
{
    EXPECT_EQ(normalizeAnswer(GetParam().answer, GetParam().action), GetParam().expected);
}

// The same bulleted input runs under two actions: summarize loses the blank lines between bullets,
// while the palette keeps both of them, not just one. Blank space at the outer ends goes in all
// three rows.
INSTANTIATE_TEST_SUITE_P(Answers, NormalizeAnswerTest,
    ::testing::Values(
        AnswerCase { "summarize", Action::summarize, QStringLiteral("\n\n• a\n\n\n• b\n\n"), QStringLiteral("• a\n• b") },
        AnswerCase { "palette", Action::generatePalette, QStringLiteral("\n\n• a\n\n\n• b\n\n"),
            QStringLiteral("• a\n\n\n• b") },
        AnswerCase { "css", Action::createCSSVariables, QStringLiteral(" a {}\n\nNote: x \n"),
            QStringLiteral("a {}\n\nNote: x") }),
    test::caseName);
