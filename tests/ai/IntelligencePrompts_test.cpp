/*
 * Pins the exact wording sent to the model and the catalogue of actions behind it. The
 * instructions for each detail level and the prompt for each action are compared with sections of
 * a golden file, so a change of wording has to be made there too. The remaining tests cover raw
 * values, titles and formats of the actions, and the phrases by which a model's error message is
 * recognised as a context overflow.
 */
#include "ai/IntelligenceError.h"
#include "ai/IntelligencePrompts.h"

#include <QFile>
#include <QMap>
#include "support/NamedCase.h"

#include <gtest/gtest.h>

using namespace vorlen;
using Action = IntelligenceAction;

namespace {

// Sections of the golden file: "=== <name>" on a line of its own, then the
// text, which ends before the line feed that precedes the next section.
QMap<QString, QString> goldenSections()
{
    QFile file(QStringLiteral(VORLEN_SOURCE_DIR "/tests/ai/fixtures/prompts.golden"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    const QString golden = QString::fromUtf8(file.readAll());
    QMap<QString, QString> sections;
    // The marker is found anywhere in the file, not just at line starts, so no prompt text may
    // contain "=== ". The empty part before the first marker is skipped.
    for (const QString& section : golden.split(QStringLiteral("=== "), Qt::SkipEmptyParts)) {
        const qsizetype nameEnd = section.indexOf(u'\n');
        // chopped(1) removes exactly one line feed, the one before the next marker or the one
        // ending the file; further ones belong to the text.
        sections.insert(section.left(nameEnd), section.mid(nameEnd + 1).chopped(1));
    }
    return sections;
}

} // namespace

TEST(IntelligencePrompts, InstructionsAndPromptsMatchTheGoldenTextByteForByte)
{
    const QMap<QString, QString> golden = goldenSections();
    // Three detail levels and 21 actions. A missing section, or two with the same name, which the
    // map would merge, changes this count.
    ASSERT_EQ(golden.size(), 3 + 21);
    for (AIResponseDetail detail : allAIResponseDetails())
        EXPECT_EQ(instructionsText(detail).toUtf8(),
            golden.value(QStringLiteral("instructions ") + rawValue(detail)).toUtf8())
            << rawValue(detail).toStdString();
    for (Action action : allIntelligenceActions())
        EXPECT_EQ(prompt(action, QStringLiteral("CONTENT")).toUtf8(),
            golden.value(QStringLiteral("prompt ") + rawValue(action)).toUtf8())
            << rawValue(action).toStdString();
    // Each action that answers in a format carries that format's rule, and only that one.
    for (Action action : allIntelligenceActions()) {
        // An action without an answer format compares false with all six formats, so its prompt
        // must carry none of the rules.
        const QString text = prompt(action, QStringLiteral("CONTENT"));
        for (IntelligenceAnswerFormat format : { IntelligenceAnswerFormat::bullets, IntelligenceAnswerFormat::singleLine,
                 IntelligenceAnswerFormat::paragraphs, IntelligenceAnswerFormat::tags, IntelligenceAnswerFormat::palette,
                 IntelligenceAnswerFormat::css })
            EXPECT_EQ(text.contains(formattingRule(format)), answerFormat(action) == format) << rawValue(action).toStdString();
    }
}

TEST(IntelligencePrompts, ContentGoesInExactlyAsGiven)
{
    // These look like placeholders of QString::arg and of pattern replacement, so inserting the
    // content by substitution could change them. The blanks and line ends must survive too.
    const QString content = QStringLiteral("  %1 \\1 $1\r\n\n");
    EXPECT_TRUE(prompt(Action::rewrite, content).endsWith(QStringLiteral("\n\nContent:\n") + content));
}

TEST(IntelligenceActionCatalogue, RawValuesRoundTripInCatalogueOrder)
{
    ASSERT_EQ(allIntelligenceActions().size(), 21);
    for (qsizetype i = 0; i < allIntelligenceActions().size(); ++i) {
        const Action action = allIntelligenceActions()[i];
        // The enum value equals the position in the list, so inserting or moving an action has to
        // be done in both places alike.
        EXPECT_EQ(int(action), i);
        EXPECT_EQ(intelligenceActionFromRaw(rawValue(action)), action);
    }
    EXPECT_EQ(rawValue(Action::accessibilityContrastNotes), QStringLiteral("accessibilityContrastNotes"));
    EXPECT_EQ(title(Action::generateLinkTags), title(Action::generateTags));
    EXPECT_EQ(systemImage(Action::suggestColorPairings), QStringLiteral("circle.grid.3x3.fill"));
    EXPECT_EQ(resultTitle(Action::extractLinksOrCodes), QStringLiteral("AI Links and Codes"));
    // Raw values are matched by exact case.
    EXPECT_FALSE(intelligenceActionFromRaw(QStringLiteral("Summarize")));
    EXPECT_FALSE(answerFormat(Action::extractText));
}

TEST(IntelligenceErrors, ContextWindowMessagesAreRecognised)
{
    for (const char* message : { "Exceeded Model Context Window Size", "the context window was exceeded",
             "Context length exceeded", "TOKEN LIMIT reached" })
        EXPECT_TRUE(IntelligenceError::isContextWindowError(QString::fromUtf8(message))) << message;
    // Each of these has just part of a phrase: a context window without "exceeded", or a limit
    // without "token".
    for (const char* message : { "context window is small", "model not found", "limit reached" })
        EXPECT_FALSE(IntelligenceError::isContextWindowError(QString::fromUtf8(message))) << message;
}
