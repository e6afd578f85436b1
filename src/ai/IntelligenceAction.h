#pragma once

#include <QList>
#include <QString>
#include <optional>

namespace vorlen {

// The AI actions a card can offer, in catalogue order. Stored and passed by
// case name: the raw value of every case is its name.
enum class IntelligenceAction {
    summarize,
    summarizeDocument,
    extractKeyPoints,
    extractText,
    summarizeImageText,
    extractLinksOrCodes,
    summarizeLink,
    suggestLinkTitle,
    generateLinkTags,
    makeShorter,
    rewrite,
    makeProfessional,
    extractActionItems,
    generateTitle,
    generateTags,
    explainCode,
    generatePalette,
    nameColor,
    suggestColorPairings,
    createCSSVariables,
    accessibilityContrastNotes,
};

// The shape of an action's answer: it picks the prompt's formatting rule and the answer's cleaner.
enum class IntelligenceAnswerFormat { bullets, singleLine, paragraphs, tags, palette, css };

// Where an action's input comes from.
enum class IntelligenceInputSource { plainText, document, imageText, link, color };

QString rawValue(IntelligenceAction action);
std::optional<IntelligenceAction> intelligenceActionFromRaw(const QString& raw);
const QList<IntelligenceAction>& allIntelligenceActions();

// The menu title and the symbol name of the action's menu row.
QString title(IntelligenceAction action);
QString systemImage(IntelligenceAction action);
// The title of the action's result.
QString resultTitle(IntelligenceAction action);
// The sentence that opens the action's prompt.
QString instructions(IntelligenceAction action);
// None for extractText, which never reaches the model.
std::optional<IntelligenceAnswerFormat> answerFormat(IntelligenceAction action);
IntelligenceInputSource inputSource(IntelligenceAction action);

} // namespace vorlen
