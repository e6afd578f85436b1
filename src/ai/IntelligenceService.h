#pragma once

#include "ai/IntelligenceAction.h"
#include "ai/IntelligenceResult.h"
#include "model/UserPreferences.h"
#include "platform/Cancellation.h"
#include "platform/Error.h"
#include "platform/LanguageModel.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <memory>
#include <optional>

namespace vorlen {

class ClipItem;

// The settings of one run, copied from the preferences when it starts: a run
// never sees later changes.
struct IntelligenceGenerationSettings {
    AIResponseDetail responseDetail = AIResponseDetail::balanced;
    double temperature = 0.7;
    bool analyzeFullDocuments = true;
    // The model server and model the run talks to.
    LanguageModelEndpoint endpoint;

    static IntelligenceGenerationSettings fromPreferences(const UserPreferences& preferences);
};

// The AI actions' work apart from the application state: which actions suit a
// clip, whether the model can be used, the prompts, long documents in parts
// and the clean-up of answers. A small value; each run makes one with its own
// cancellation. Model calls wait on the server without blocking the main
// thread; chunking and clean-up run on the thread pool.
class IntelligenceService final {
public:
    // Limits in user-perceived characters (extended grapheme clusters).
    static constexpr qsizetype singleCallCharacterLimit = 12'000;
    static constexpr qsizetype chunkCharacterLimit = 9'000;
    static constexpr int chunkCountLimit = 10;

    explicit IntelligenceService(std::shared_ptr<LanguageModel> model, Cancellation cancellation = {});

    // --- Running ------------------------------------------------------------
    // One run on an input: checks, availability, the model call (or the calls
    // of a long document) and the clean-up.
    QCoro::Task<Expected<IntelligenceResult>> run(IntelligenceAction action, QString input, QUuid clipID,
        IntelligenceGenerationSettings settings) const;
    // None when the model can be used, else what the user is told.
    QCoro::Task<std::optional<QString>> userMessage(LanguageModelEndpoint endpoint) const;
    static std::optional<QString> userMessage(LanguageModelAvailability availability,
        const LanguageModelEndpoint& endpoint);
    // One call with a fresh session; the answer normalised.
    QCoro::Task<Expected<QString>> respond(IntelligenceAction action, QString content,
        IntelligenceGenerationSettings settings) const;
    // A document in parts, one call per part and one to merge them.
    QCoro::Task<Expected<QString>> respondToLongDocument(IntelligenceAction action, QString input,
        IntelligenceGenerationSettings settings) const;
    static bool isContextWindowError(const QString& message);

    // --- Which actions suit a clip -------------------------------------------
    static bool isDocumentClip(const ClipItem& clip);
    static bool isImageFileClip(const ClipItem& clip);
    static bool isPasswordSourceClip(const ClipItem& clip);
    static bool isImageTypeIdentifier(const QString& typeIdentifier);

    // --- Prompts (IntelligenceServicePrompts.cpp) ----------------------------------
    // The session's instructions for a detail level.
    static QString instructionsText(AIResponseDetail detail);
    static QString formattingRule(IntelligenceAnswerFormat format);
    // The action's sentence, its formatting rule and the content.
    static QString prompt(IntelligenceAction action, const QString& content);
    // Into 0...2.
    static double clampedTemperature(double temperature);
    static QString normalizeAnswer(const QString& answer, IntelligenceAction action);

    // --- Long documents (IntelligenceServiceChunking.cpp) --------------------
    static QStringList chunkDocument(const QString& text);
    static QStringList splitText(qsizetype maximumLength, const QString& text);
    // Counts and cuts in user-perceived characters.
    static qsizetype characterCount(const QString& text);
    static QString prefix(const QString& text, qsizetype characters);
    static QString partContent(qsizetype part, qsizetype partCount, const QString& chunk);
    static QString mergeContent(const QStringList& partAnswers);

    // --- Clean-up (IntelligenceServiceCleanup.cpp) ---------------------------
    static QString cleanAnswer(const QString& answer, IntelligenceAction action);
    static QString cleanBulletAnswer(const QString& text);
    static QString cleanSingleLineAnswer(const QString& text);
    static QString cleanParagraphAnswer(const QString& text);
    static QString cleanTagsAnswer(const QString& text);
    static QString cleanPaletteAnswer(const QString& text);
    static QString cleanCSSAnswer(const QString& text);

private:
    std::shared_ptr<LanguageModel> m_model;
    Cancellation m_cancellation;
};

} // namespace vorlen
