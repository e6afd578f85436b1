/*
 * Feeds raw model answers to IntelligenceService::cleanAnswer and compares the complete cleaned
 * string. The action passed with an answer decides its shape, so similar markup ends up
 * differently: a list mark is dropped in a rewrite but becomes a bullet in a summary. Markdown
 * fences are removed in the prose, bullet and CSS cases alike, and an answer that holds nothing
 * else becomes an empty string. The cases are plain data run through one parameterized test, so a
 * new rule needs a new row and no new code.
 */
#include "ai/IntelligenceService.h"

#include "support/NamedCase.h"

#include <gtest/gtest.h>

using namespace vorlen;
using Action = IntelligenceAction;

struct CleanupCase {
    const char* name;
    Action action;
    // Both strings are compared exactly, so blank lines, the two spaces between tags and the line
    // break style are part of what a case fixes.
    QString answer;
    QString expected;
};

class CleanAnswerTest : public ::testing::TestWithParam<CleanupCase> { };

TEST_P(CleanAnswerTest, GivesEachFormatItsShape)
{
    EXPECT_EQ(IntelligenceService::cleanAnswer(GetParam().answer, GetParam().action), GetParam().expected);
}

// Cleaning runs in steps whose order shows in the results. A "# " at a line start goes as a
// heading mark before tags are built, so "# word" gives "#word" there but "#-word" after a comma.
// Repeated tags are dropped by exact case: the second "alpha" goes, "Kotlin" stays beside
// "kotlin", and "###" yields no tag. In the run-together palette, "#1E90FF1." is divided after six
// hex digits into the colour and the entry number "1.", "hsl:" becomes "HSL: " and "Fits headers"
// becomes "Use: headers".
INSTANTIATE_TEST_SUITE_P(Answers, CleanAnswerTest,
    ::testing::Values(
        CleanupCase { "fenced_block_with_language", Action::rewrite,
            QStringLiteral("```swift\nlet x = 1\nprint(x)\n```"), QStringLiteral("let x = 1\nprint(x)") },
        CleanupCase { "bold_markers", Action::rewrite, QStringLiteral("This is **very** important."),
            QStringLiteral("This is very important.") },
        CleanupCase { "heading_marks", Action::rewrite, QStringLiteral("## Summary\nText here"),
            QStringLiteral("Summary\nText here") },
        CleanupCase { "rewrite_drops_marks_and_extra_blank_lines", Action::rewrite,
            QStringLiteral("- First paragraph\n\n\n\n* Second paragraph"),
            QStringLiteral("First paragraph\n\nSecond paragraph") },
        CleanupCase { "tags_repeated_and_hashed", Action::generateTags,
            QStringLiteral("alpha, beta, alpha, #gamma, delta"), QStringLiteral("#alpha  #beta  #gamma  #delta") },
        CleanupCase { "tags_words_hashes_case_and_a_spaced_hash", Action::generateTags,
            QStringLiteral("machine learning, ###, kotlin, Kotlin, # word"),
            QStringLiteral("#machine-learning  #kotlin  #Kotlin  #-word") },
        CleanupCase { "tag_with_spaced_hash_at_a_line_start", Action::generateLinkTags, QStringLiteral("# word\nother"),
            QStringLiteral("#word  #other") },
        CleanupCase { "title_first_line_without_straight_quotes", Action::generateTitle,
            QStringLiteral("\"Quarterly  Plan\"\n\"Another\""), QStringLiteral("Quarterly Plan") },
        CleanupCase { "title_keeps_typographic_quotes", Action::suggestLinkTitle,
            QStringLiteral("\n\u201cQuarterly Plan\u201d '"), QStringLiteral("\u201cQuarterly Plan\u201d") },
        CleanupCase { "hex_at_a_line_start_reads_as_a_heading", Action::nameColor,
            QStringLiteral("#1E90FF Dodger Blue"), QStringLiteral("1E90FF Dodger Blue") },
        CleanupCase { "numbered_lines_become_bullets", Action::summarize,
            QStringLiteral("1. First point\n2) Second point"), QStringLiteral("• First point\n• Second point") },
        CleanupCase { "unmarked_lines_join_unless_after_a_colon", Action::explainCode,
            QStringLiteral("Overview:\nplain line\n- item\nwrapped"),
            QStringLiteral("• Overview:\n• plain line\n• item wrapped") },
        CleanupCase { "small_square_and_triangle_marks_continue", Action::summarize,
            QStringLiteral("• one\n▪ two\n‣ three\n◦ four"), QStringLiteral("• one two three\n• four") },
        CleanupCase { "bullets_lose_blank_lines_and_line_end_blanks", Action::summarizeLink,
            QStringLiteral("\n\n• a  \r\n\r\n• b\u2028• c\n\n"), QStringLiteral("• a\n• b\n• c") },
        CleanupCase { "css_keeps_single_blank_lines", Action::createCSSVariables,
            QStringLiteral("```css\n:root {\n  --brand: #1E90FF;\n}\n\n\n\nNote: pairs with white.\n```"),
            QStringLiteral(":root {\n  --brand: #1E90FF;\n}\n\nNote: pairs with white.") },
        CleanupCase { "palette_run_together", Action::generatePalette,
            QStringLiteral("Palette for #1E90FF1. Sky Blue - #87CEEB HSL: 197, 71%, 73% Use: calm backgrounds.2. Navy - "
                           "#000080 hsl:240, 100%, 25% Fits headers"),
            QStringLiteral("Palette for #1E90FF\n\n1. Sky Blue - #87CEEB\nHSL: 197, 71%, 73%\nUse: calm backgrounds.\n\n"
                           "2. Navy - #000080\nHSL: 240, 100%, 25%\nUse: headers") },
        CleanupCase { "palette_color_name_after_a_sentence", Action::generatePalette,
            QStringLiteral("Palette for #1E90FF\n\nA calm base.Color Name - #87CEEB"),
            QStringLiteral("Palette for #1E90FF\n\nA calm base.\n\nColor Name - #87CEEB") },
        CleanupCase { "empty_after_cleaning", Action::summarize, QStringLiteral("```\n```"), QString() }),
    test::caseName);
