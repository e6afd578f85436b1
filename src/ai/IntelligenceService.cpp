/*
 * Runs one AI action on a text and turns the model's reply into a result or an error. A run
 * rejects blank input, returns recognised text as it stands, asks whether the model can be used,
 * then makes either one call on the leading characters or one call per chunk plus a merging call.
 * Single calls, parts and merge all pass through respond, which builds the request and normalises
 * the answer; run alone applies the final clean-up. Failures travel back as Expected errors, and
 * the same m_cancellation goes to each model call.
 */
#include "ai/IntelligenceService.h"

#include "ai/AnswerCleanup.h"
#include "ai/DocumentChunking.h"
#include "ai/IntelligenceError.h"
#include "ai/IntelligencePrompts.h"
#include "model/TextDecoding.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

namespace vorlen {

namespace {

const QString unavailableRightNow = QStringLiteral("The local AI model is unavailable right now.");

// Only these actions are split into parts; another action on a long input gets just its leading
// characters.
bool isLongDocumentAction(IntelligenceAction action)
{
    return action == IntelligenceAction::summarizeDocument || action == IntelligenceAction::extractKeyPoints
        || action == IntelligenceAction::extractActionItems;
}

// None when the model can be used, else what the user is told.
std::optional<QString> availabilityMessage(LanguageModelAvailability availability, const LanguageModelEndpoint& endpoint)
{
    // There is no default case: unavailable and a value outside the enumeration both reach the
    // general message after the switch.
    switch (availability) {
    case LanguageModelAvailability::available:
        return std::nullopt;
    case LanguageModelAvailability::notEligible:
        return QStringLiteral("The local AI model is not supported outside this computer.");
    case LanguageModelAvailability::notTurnedOn:
        return QStringLiteral("Turn on the local model server at %1 to use this action.")
            .arg(endpoint.serverURL.toDisplayString(QUrl::StripTrailingSlash));
    case LanguageModelAvailability::modelNotInstalled:
        return QStringLiteral("The local AI model %1 is not installed on this computer yet.").arg(endpoint.modelName);
    case LanguageModelAvailability::modelLoading:
        return QStringLiteral("The local AI model is still preparing on this computer.");
    case LanguageModelAvailability::unavailable:
        break;
    }
    return unavailableRightNow;
}

} // namespace

// The temperature is taken over as stored; respond clamps it before it goes into a request.
IntelligenceGenerationSettings IntelligenceGenerationSettings::fromPreferences(const UserPreferences& preferences)
{
    return IntelligenceGenerationSettings {
        .responseDetail = preferences.aiResponseDetail(),
        .temperature = preferences.aiTemperature(),
        .analyzeFullDocuments = preferences.aiAnalyzeFullDocuments(),
        .endpoint = preferences.aiModelEndpoint(),
    };
}

IntelligenceService::IntelligenceService(std::shared_ptr<LanguageModel> model, Cancellation cancellation)
    : m_model(std::move(model))
    , m_cancellation(std::move(cancellation))
{
}

// The coroutines below copy the service before they first wait: the caller's
// object may be gone when they resume.

QCoro::Task<Expected<IntelligenceResult>> IntelligenceService::run(IntelligenceAction action, QString input,
    QUuid clipID, IntelligenceGenerationSettings settings) const
{
    const IntelligenceService self = *this;
    // All later steps use the trimmed text, so input of white space alone counts as empty and
    // surrounding blanks do not make a text long.
    const QString trimmed = input.trimmed();
    if (trimmed.isEmpty())
        co_return std::unexpected(IntelligenceError::emptyInput());
    // Recognised text is the answer itself: no model, no limit, no clean-up.
    if (action == IntelligenceAction::extractText)
        co_return IntelligenceResult { QUuid::createUuid(), action, clipID, resultTitle(action), trimmed };

    const std::optional<QString> firstMessage = co_await self.userMessage(settings.endpoint);
    if (firstMessage) {
        // The state may have changed meanwhile; the latest word is shown.
        const std::optional<QString> message = co_await self.userMessage(settings.endpoint);
        // The run fails even if the second check finds the model usable: message is then empty and
        // the general text is shown.
        co_return std::unexpected(IntelligenceError::unavailable(message.value_or(unavailableRightNow)));
    }

    const QString head = leadingCharacters(trimmed, singleCallCharacterLimit);
    // Comparing sizes tells whether head was cut: a text within the limit comes back whole, so the
    // sizes match and one call is enough even with full analysis turned on.
    const bool analyzeInParts = settings.analyzeFullDocuments && isLongDocumentAction(action) && head.size() < trimmed.size();
    Expected<QString> answer;
    if (analyzeInParts)
        answer = co_await self.respondToLongDocument(action, trimmed, settings);
    else
        answer = co_await self.respond(action, head, settings);
    if (!answer)
        co_return std::unexpected(answer.error());
    // The closure is named: a temporary with a destructor inside a co_await
    // expression is destroyed twice by the compiler this project builds with.
    const auto clean = [text = *answer, action] { return cleanAnswer(text, action); };
    const QString cleaned = co_await QtConcurrent::run(clean);
    co_return IntelligenceResult { QUuid::createUuid(), action, clipID, resultTitle(action), cleaned };
}

QCoro::Task<std::optional<QString>> IntelligenceService::userMessage(LanguageModelEndpoint endpoint) const
{
    const IntelligenceService self = *this;
    const LanguageModelAvailability availability = co_await self.m_model->availability(endpoint, self.m_cancellation);
    co_return availabilityMessage(availability, endpoint);
}

QCoro::Task<Expected<QString>> IntelligenceService::respond(IntelligenceAction action, QString content,
    IntelligenceGenerationSettings settings) const
{
    const IntelligenceService self = *this;
    LanguageModelRequest request {
        .instructions = instructionsText(settings.responseDetail),
        .prompt = prompt(action, content),
        .temperature = clampedTemperature(settings.temperature),
    };
    const Expected<QString> answer = co_await self.m_model->respond(settings.endpoint, std::move(request), self.m_cancellation);
    if (!answer)
        co_return answer;
    // Parts of a long document are normalised here too, so the merging prompt is built from
    // normalised answers.
    co_return normalizeAnswer(*answer, action);
}

QCoro::Task<Expected<QString>> IntelligenceService::respondToLongDocument(IntelligenceAction action, QString input,
    IntelligenceGenerationSettings settings) const
{
    const IntelligenceService self = *this;
    // The closure holds its own copy of the text and is named for the same reason as the one in
    // run.
    const auto chunk = [input] { return chunkDocument(input); };
    const QStringList chunks = co_await QtConcurrent::run(chunk);
    // With fewer than two chunks there is nothing to merge, so one call does.
    if (chunks.size() < 2)
        co_return co_await self.respond(action, leadingCharacters(input, singleCallCharacterLimit), settings);

    // Parts go one after another; the first failure ends the analysis.
    QStringList partAnswers;
    // Three chunks make four model calls: three here and one to merge.
    for (qsizetype index = 0; index < chunks.size(); ++index) {
        const Expected<QString> answer
            = co_await self.respond(action, partContent(index + 1, chunks.size(), chunks[index]), settings);
        if (!answer)
            co_return answer;
        // A blank answer is left out but the numbering keeps its gap: if part 2 of 3 is blank, the
        // merge sees Part 1 and Part 3.
        const QString trimmed = answer->trimmed();
        if (!trimmed.isEmpty())
            partAnswers.append(QStringLiteral("Part %1:\n").arg(index + 1) + trimmed);
    }
    // The merge is sent as the same action, so that action's prompt is built around the partial
    // answers.
    co_return co_await self.respond(action, mergeContent(partAnswers), settings);
}

} // namespace vorlen
