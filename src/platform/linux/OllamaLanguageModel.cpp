/*
 * Asks a model server on this computer whether it can serve a given model, and sends it a prompt
 * for one complete answer. Both coroutines first refuse an address that is not loopback, then look
 * for a cancellation, and only then build a request with makeRequest() and wait for
 * exchangeHttp(). availability() reduces the reply to a single state, while respond() gives either
 * the answer's text or an error whose code names the kind of failure. Nothing is kept in the
 * object between calls.
 */
#include "platform/linux/OllamaLanguageModel.h"

#include "platform/NetworkAddress.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace vorlen {

namespace {

using Failure = HttpExchangeReply::Failure;

std::unexpected<Error> modelError(const QString& code, const QString& message)
{
    return makeError(LanguageModel::errorDomain, code, message);
}

// Used both before sending and after the wait, so a cancellation looks the same to the caller
// whenever it comes.
std::unexpected<Error> cancelledError()
{
    return modelError(QStringLiteral("cancelled"), QStringLiteral("The AI action was cancelled."));
}

} // namespace

HttpExchangeRequest OllamaLanguageModel::makeRequest(const LanguageModelEndpoint& endpoint, const QString& apiPath,
    int timeoutMilliseconds)
{
    QUrl url = endpoint.serverURL;
    QString path = url.path();
    // A path already in the configured address is kept: "/base//" with "/api/tags" becomes
    // "/base/api/tags", without doubled slashes.
    while (path.endsWith(u'/'))
        path.chop(1);
    url.setPath(path + apiPath);
    url.setQuery(QString());
    url.setFragment(QString());
    HttpExchangeRequest request;
    request.url = url;
    request.transferTimeout = std::chrono::milliseconds(timeoutMilliseconds);
    // A proxy from the environment would carry clipboard content off the computer.
    request.direct = true;
    // A redirect could point anywhere, also off this computer.
    request.followsRedirects = false;
    request.headers = { { "Content-Type", "application/json" } };
    return request;
}

// The parameters are taken by value because the coroutine still uses them after it has been
// suspended, when references to the caller's objects could dangle.
QCoro::Task<LanguageModelAvailability> OllamaLanguageModel::availability(LanguageModelEndpoint endpoint,
    Cancellation cancellation)
{
    if (!isLoopbackURL(endpoint.serverURL))
        co_return LanguageModelAvailability::notEligible;
    if (cancellation.isCancelled())
        co_return LanguageModelAvailability::unavailable;

    HttpExchangeRequest tags = makeRequest(endpoint, QStringLiteral("/api/tags"), availabilityTimeoutMilliseconds);
    const HttpExchangeReply reply = co_await exchangeHttp(std::move(tags), cancellation);

    const int status = reply.statusCode;
    const bool nothingAnswered = reply.failure == Failure::connection || reply.failure == Failure::timedOut
        || reply.failure == Failure::cancelled;
    // Status 0 means that no HTTP status arrived. That counts as a server not running, unless the
    // caller cancelled, which tells nothing about the server. A failure after a status came falls
    // through to the checks below.
    if (status == 0 && nothingAnswered)
        co_return cancellation.isCancelled() ? LanguageModelAvailability::unavailable
                                             : LanguageModelAvailability::notTurnedOn;
    // Tested ahead of the general status check, which would turn it into plain unavailability.
    if (status == 503)
        co_return LanguageModelAvailability::modelLoading;
    if (status != 200 || reply.failure != Failure::none)
        co_return LanguageModelAvailability::unavailable;
    const QByteArray& body = reply.body;
    // listsModel() reads a malformed body as an empty list, so without this check a broken reply
    // would be reported as a model not installed.
    if (!QJsonDocument::fromJson(body).isObject())
        co_return LanguageModelAvailability::unavailable;
    co_return listsModel(body, endpoint.modelName) ? LanguageModelAvailability::available
                                                   : LanguageModelAvailability::modelNotInstalled;
}

QCoro::Task<Expected<QString>> OllamaLanguageModel::respond(LanguageModelEndpoint endpoint,
    LanguageModelRequest request, Cancellation cancellation)
{
    if (!isLoopbackURL(endpoint.serverURL))
        co_return modelError(QStringLiteral("notEligible"),
            QStringLiteral("The local AI model is not supported outside this computer."));
    if (cancellation.isCancelled())
        co_return cancelledError();

    HttpExchangeRequest chat = makeRequest(endpoint, QStringLiteral("/api/chat"), answerTimeoutMilliseconds);
    chat.method = "POST";
    chat.body = chatRequestBody(endpoint.modelName, request);
    const HttpExchangeReply reply = co_await exchangeHttp(std::move(chat), cancellation);

    // Comes before the reply is looked at: a cancelled exchange would otherwise be reported as a
    // failure of the server. An answer that arrived in full is dropped too.
    if (cancellation.isCancelled())
        co_return cancelledError();
    const QByteArray& body = reply.body;
    QJsonParseError parsed;
    // A body that does not parse gives an empty object, so the lookups below find nothing; the
    // parse error is kept to tell a broken answer from other failures.
    const QJsonObject object = QJsonDocument::fromJson(body, &parsed).object();
    // The server explains its failures in an "error" text.
    const QJsonValue errorText = object.value(QStringLiteral("error"));
    // The server's own text wins over the messages below, whatever the status.
    if (errorText.isString())
        co_return modelError(QStringLiteral("failed"), errorText.toString());
    const int status = reply.statusCode;
    const Failure failure = reply.failure;
    // Has to precede the next two checks: a time-out after status 200 would otherwise count as
    // incomplete, and one before a status as unreachable.
    if (failure == Failure::timedOut)
        co_return modelError(QStringLiteral("timedOut"),
            QStringLiteral("The local AI model did not finish its answer within %1 minutes.").arg(answerTimeoutMilliseconds / 60'000));
    // The answer began (the status came) and then broke off: the connection
    // closed, or what arrived is not the whole document.
    if (status == 200 && (failure != Failure::none || parsed.error != QJsonParseError::NoError))
        co_return modelError(QStringLiteral("incomplete"),
            QStringLiteral("The local AI model stopped before its answer was complete. Try again."));
    if (status == 0)
        co_return modelError(QStringLiteral("unreachable"),
            QStringLiteral("The local model server at %1 stopped answering (%2).")
                .arg(endpoint.serverURL.toDisplayString(QUrl::StripTrailingSlash), reply.errorString));
    // What is left is a status other than 200 whose body held no error text.
    if (failure != Failure::none || status != 200)
        co_return modelError(QStringLiteral("failed"), QStringLiteral("The local AI model failed (status %1).").arg(status));
    // A missing or mistyped member on the way gives an empty object or an undefined value, so the
    // one string check covers them all. An empty string still passes as an answer.
    const QJsonValue content = object.value(QStringLiteral("message")).toObject().value(QStringLiteral("content"));
    if (!content.isString())
        co_return modelError(QStringLiteral("failed"), QStringLiteral("The local AI model sent no answer."));
    co_return content.toString();
}

QByteArray OllamaLanguageModel::chatRequestBody(const QString& modelName, const LanguageModelRequest& request)
{
    const QJsonArray messages {
        QJsonObject { { QStringLiteral("role"), QStringLiteral("system") }, { QStringLiteral("content"), request.instructions } },
        QJsonObject { { QStringLiteral("role"), QStringLiteral("user") }, { QStringLiteral("content"), request.prompt } },
    };
    // With "stream" false the answer comes as one JSON document, which respond() relies on when it
    // parses the body in one go.
    const QJsonObject body {
        { QStringLiteral("model"), modelName },
        { QStringLiteral("messages"), messages },
        { QStringLiteral("stream"), false },
        { QStringLiteral("options"), QJsonObject { { QStringLiteral("temperature"), request.temperature } } },
    };
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

bool OllamaLanguageModel::listsModel(const QByteArray& tagsBody, const QString& modelName)
{
    const QString wanted = modelName.trimmed();
    // An entry without a "name" or "model" reads as an empty string below, so an empty wanted name
    // would match it.
    if (wanted.isEmpty())
        return false;
    // "llama3.2" is the server's shorthand for "llama3.2:latest".
    const bool hasTag = wanted.section(u'/', -1).contains(u':');
    // Only the part after the last slash decides whether there is a tag, since an earlier colon
    // may belong to a port: "host:5000/m" has no tag and becomes "host:5000/m:latest".
    const QString tagged = hasTag ? wanted : wanted + QStringLiteral(":latest");
    const QJsonArray models = QJsonDocument::fromJson(tagsBody).object().value(QStringLiteral("models")).toArray();
    for (const QJsonValue& entry : models) {
        const QJsonObject model = entry.toObject();
        for (const QString& key : { QStringLiteral("name"), QStringLiteral("model") }) {
            const QString listed = model.value(key).toString();
            // The name as given is compared as well, so a listing that leaves out the tag still
            // matches "llama3.2".
            if (listed.compare(wanted, Qt::CaseInsensitive) == 0 || listed.compare(tagged, Qt::CaseInsensitive) == 0)
                return true;
        }
    }
    return false;
}

} // namespace vorlen
