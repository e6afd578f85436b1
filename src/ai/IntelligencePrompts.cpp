/*
 * Assembles what the language model is told from fixed sentences, the detail level, the action and
 * the content. instructionsText gives the rules for a whole session, while prompt builds a single
 * request around its content. For a long document, partContent prepares that content for each part
 * and mergeContent prepares it for the closing call over the partial answers. The functions keep
 * no state, so each result depends on the arguments alone.
 */
#include "ai/IntelligencePrompts.h"

#include <algorithm>

namespace vorlen {

QString instructionsText(AIResponseDetail detail)
{
    // Ends in a line break, and the closing block starts with one, so the detail sentence added
    // between them stands on its own line.
    QString text = QStringLiteral(
        "You help people transform clipboard content. Keep the output useful, concise, and faithful to the provided "
        "content.\nDo not add facts that are not present in the content.\nOptimize for a compact desktop popover.\n");
    switch (detail) {
    case AIResponseDetail::concise:
        text += QStringLiteral(
            "Keep the answer very short. Prefer 1 to 2 bullets or one compact paragraph when the action allows it.");
        break;
    case AIResponseDetail::balanced:
        text += QStringLiteral(
            "Keep the answer compact but complete. Prefer the default length requested by the action.");
        break;
    case AIResponseDetail::detailed:
        text += QStringLiteral("Include a little more useful detail while staying readable in a popover. Do not add "
                               "unsupported facts.");
        break;
    }
    text += QStringLiteral(
        "\nReturn only the answer, not an intro, title, recap, or closing line."
        "\nDo not write filler like \"Here is\", \"Certainly\", or \"Let me know if you need anything else.\""
        "\nUse plain text only."
        "\nUse bullets only when the task asks for bullets or a list."
        "\nDo not insert blank lines between bullet items. Avoid empty lines unless they are necessary."
        "\nDo not use Markdown headings, bold markers, or code fences unless the task explicitly needs them.");
    return text;
}

QString formattingRule(IntelligenceAnswerFormat format)
{
    switch (format) {
    case IntelligenceAnswerFormat::bullets:
        return QStringLiteral("Use one item per line. Start every item with `\u2022 ` exactly. Do not use `-`, `*`, or "
                              "numbered lists. Do not insert blank lines between items.");
    case IntelligenceAnswerFormat::singleLine:
        return QStringLiteral(
            "Return a single line only. Do not use bullets, labels, quotes, or extra commentary.");
    case IntelligenceAnswerFormat::paragraphs:
        return QStringLiteral("Return compact plain text paragraphs only. Do not use bullets. Do not insert empty "
                              "lines unless a paragraph break is necessary.");
    case IntelligenceAnswerFormat::tags:
        return QStringLiteral("Return only 3 to 6 short comma-separated tags.");
    case IntelligenceAnswerFormat::palette:
        return QStringLiteral("Keep the requested palette structure exactly. Preserve readable line breaks.");
    case IntelligenceAnswerFormat::css:
        return QStringLiteral(
            "Return plain CSS only, followed by at most one short `Note:` line if needed. Do not use Markdown fences.");
    }
    // Every listed format returns above; this empty rule is left for a value outside the enum.
    return {};
}

QString prompt(IntelligenceAction action, const QString& content)
{
    QString text = instructions(action);
    // Extracted text never reaches the model, so it has no formatting rule.
    if (const std::optional<IntelligenceAnswerFormat> format = answerFormat(action))
        text += QStringLiteral("\n\nFormatting rules:\n") + formattingRule(*format);
    // The content comes last and is appended, not put in through arg, so percent signs in a clip
    // stay as they are.
    return text + QStringLiteral("\n\nContent:\n") + content;
}

double clampedTemperature(double temperature)
{
    // Written as a negated test so that NaN, which fails every comparison, also gives 0. Examples:
    // -0.5 gives 0, 0.7 stays 0.7 and 3.5 gives 2.
    if (!(temperature > 0))
        return 0;
    return std::min(temperature, 2.0);
}

QString partContent(qsizetype part, qsizetype partCount, const QString& chunk)
{
    // The chunk is added after both numbers are filled in; inside the arg chain, a chunk
    // containing %1 could be altered. Part 2 of 3 opens with "Document part 2 of 3." The numbers
    // are not checked against each other.
    return QStringLiteral("Document part %1 of %2.\nAnalyze only this part. Preserve names, numbers, dates, "
                          "decisions, and action items.\n\n")
               .arg(part)
               .arg(partCount)
        + chunk;
}

QString mergeContent(const QStringList& partAnswers)
{
    // The answers are joined in list order with a blank line between them, so the caller must pass
    // them in document order for "later parts" to hold true. An empty list leaves the instruction
    // alone with nothing to combine.
    return QStringLiteral("These are partial analyses from a longer document.\nCombine them into one final "
                          "answer.\nRemove duplicates, preserve important details from later parts, and do not "
                          "mention that the document was chunked.\n\n")
        + partAnswers.join(QStringLiteral("\n\n"));
}

} // namespace vorlen
