#pragma once

#include "platform/HttpExchange.h"
#include "platform/LanguageModel.h"

namespace vorlen {

// The language model of a local server speaking the Ollama HTTP API:
// GET /api/tags tells whether the server runs and has the model, POST
// /api/chat (not streamed) answers. Only loopback addresses are ever contacted,
// directly (no proxy) and without following redirects, so clipboard content
// never leaves the computer. The requests go through the network module
// (platform/HttpExchange), loaded at the first AI action.
class OllamaLanguageModel final : public LanguageModel {
public:
    // Availability is asked before every run: a server that does not answer
    // quickly counts as not running.
    static constexpr int availabilityTimeoutMilliseconds = 3'000;
    // A small model on a laptop's processor may think for minutes; a server
    // silent for this long has stalled.
    static constexpr int answerTimeoutMilliseconds = 10 * 60 * 1'000;

    QCoro::Task<LanguageModelAvailability> availability(LanguageModelEndpoint endpoint,
        Cancellation cancellation) override;
    QCoro::Task<Expected<QString>> respond(LanguageModelEndpoint endpoint, LanguageModelRequest request,
        Cancellation cancellation) override;

    // The body of a chat request.
    static QByteArray chatRequestBody(const QString& modelName, const LanguageModelRequest& request);
    // Whether a /api/tags listing holds the model; a name without a tag means ":latest".
    static bool listsModel(const QByteArray& tagsBody, const QString& modelName);

private:
    static HttpExchangeRequest makeRequest(const LanguageModelEndpoint& endpoint, const QString& apiPath,
        int timeoutMilliseconds);
};

} // namespace vorlen
