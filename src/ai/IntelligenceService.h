#pragma once

#include "ai/IntelligenceAction.h"
#include "ai/IntelligenceResult.h"
#include "model/UserPreferences.h"
#include "platform/Cancellation.h"
#include "platform/Error.h"
#include "platform/LanguageModel.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>

namespace vorlen {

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

// One AI action's talk with the model: whether the model can be used, the
// call (or the calls of a long document in parts) and the clean-up of the
// answer. A small value; each run makes one with its own cancellation. Model
// calls wait on the server without blocking the main thread; chunking and
// clean-up run on the thread pool. The prompts, the chunking, the clean-up and
// the reading of inputs are free functions beside it (IntelligencePrompts.h,
// DocumentChunking.h, AnswerCleanup.h, InputReading.h).
class IntelligenceService final {
public:
    explicit IntelligenceService(std::shared_ptr<LanguageModel> model, Cancellation cancellation = {});

    // One run on an input: checks, availability, the model call (or the calls
    // of a long document) and the clean-up.
    QCoro::Task<Expected<IntelligenceResult>> run(IntelligenceAction action, QString input, QUuid clipID,
        IntelligenceGenerationSettings settings) const;
    // None when the model can be used, else what the user is told.
    QCoro::Task<std::optional<QString>> userMessage(LanguageModelEndpoint endpoint) const;
    // One call with a fresh session; the answer normalised.
    QCoro::Task<Expected<QString>> respond(IntelligenceAction action, QString content,
        IntelligenceGenerationSettings settings) const;
    // A document in parts, one call per part and one to merge them.
    QCoro::Task<Expected<QString>> respondToLongDocument(IntelligenceAction action, QString input,
        IntelligenceGenerationSettings settings) const;

private:
    std::shared_ptr<LanguageModel> m_model;
    Cancellation m_cancellation;
};

} // namespace vorlen
