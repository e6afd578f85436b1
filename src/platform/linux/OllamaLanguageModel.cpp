#include "platform/linux/OllamaLanguageModel.h"

#include "platform/NetworkAddress.h"

#include <QCoro/QCoroNetworkReply>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

namespace vorlen {

namespace {

struct DeleteLater {
    void operator()(QNetworkReply* reply) const { reply->deleteLater(); }
};
using ReplyPointer = std::unique_ptr<QNetworkReply, DeleteLater>;

std::unexpected<Error> modelError(const QString& code, const QString& message)
{
    return makeError(LanguageModel::errorDomain, code, message);
}

std::unexpected<Error> cancelledError()
{
    return modelError(QStringLiteral("cancelled"), QStringLiteral("The AI action was cancelled."));
}

// Cancelling aborts the reply on the next turn of the event loop, so the
// waiting caller resumes from the loop and not inside whoever cancelled.
void abortOnCancel(Cancellation& cancellation, QNetworkReply* reply)
{
    QPointer<QNetworkReply> guard(reply);
    cancellation.onCancel([guard] {
        if (guard)
            QMetaObject::invokeMethod(guard.data(), [reply = guard.data()] { reply->abort(); }, Qt::QueuedConnection);
    });
}

int httpStatus(const QNetworkReply& reply)
{
    return reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

// Errors below 100 are about the connection itself: refused, closed, no such
// host, timed out. Nothing that speaks HTTP answered.
bool isConnectionFailure(QNetworkReply::NetworkError error)
{
    return error != QNetworkReply::NoError && error < QNetworkReply::ProxyConnectionRefusedError;
}

} // namespace

OllamaLanguageModel::OllamaLanguageModel() = default;
OllamaLanguageModel::~OllamaLanguageModel()
{
    // The last caller may let go of the model while one of its replies is
    // still announcing that it finished: the replies go with the manager, later.
    if (m_network)
        m_network.release()->deleteLater();
}

QNetworkRequest OllamaLanguageModel::makeRequest(const LanguageModelEndpoint& endpoint, const QString& apiPath,
    int timeoutMilliseconds)
{
    if (!m_network) {
        m_network = std::make_unique<QNetworkAccessManager>();
        // A proxy from the environment would carry clipboard content off the computer.
        m_network->setProxy(QNetworkProxy::NoProxy);
    }
    QUrl url = endpoint.serverURL;
    QString path = url.path();
    while (path.endsWith(u'/'))
        path.chop(1);
    url.setPath(path + apiPath);
    url.setQuery(QString());
    url.setFragment(QString());
    QNetworkRequest request(url);
    request.setTransferTimeout(timeoutMilliseconds);
    // A redirect could point anywhere, also off this computer.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    return request;
}

QCoro::Task<LanguageModelAvailability> OllamaLanguageModel::availability(LanguageModelEndpoint endpoint,
    Cancellation cancellation)
{
    if (!isLoopbackURL(endpoint.serverURL))
        co_return LanguageModelAvailability::notEligible;
    if (cancellation.isCancelled())
        co_return LanguageModelAvailability::unavailable;

    const QNetworkRequest tags = makeRequest(endpoint, QStringLiteral("/api/tags"), availabilityTimeoutMilliseconds);
    ReplyPointer reply(m_network->get(tags));
    abortOnCancel(cancellation, reply.get());
    co_await reply.get();

    const int status = httpStatus(*reply);
    if (status == 0 && isConnectionFailure(reply->error()))
        co_return cancellation.isCancelled() ? LanguageModelAvailability::unavailable
                                             : LanguageModelAvailability::notTurnedOn;
    if (status == 503)
        co_return LanguageModelAvailability::modelLoading;
    if (status != 200 || reply->error() != QNetworkReply::NoError)
        co_return LanguageModelAvailability::unavailable;
    const QByteArray body = reply->readAll();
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

    const QNetworkRequest chat = makeRequest(endpoint, QStringLiteral("/api/chat"), answerTimeoutMilliseconds);
    ReplyPointer reply(m_network->post(chat, chatRequestBody(endpoint.modelName, request)));
    abortOnCancel(cancellation, reply.get());
    co_await reply.get();

    if (cancellation.isCancelled())
        co_return cancelledError();
    const QByteArray body = reply->readAll();
    QJsonParseError parsed;
    const QJsonObject object = QJsonDocument::fromJson(body, &parsed).object();
    // The server explains its failures in an "error" text.
    const QJsonValue errorText = object.value(QStringLiteral("error"));
    if (errorText.isString())
        co_return modelError(QStringLiteral("failed"), errorText.toString());
    const int status = httpStatus(*reply);
    const QNetworkReply::NetworkError failure = reply->error();
    // Nothing here cancelled the call, so a cancelled transfer ran out of time.
    const bool timedOut = failure == QNetworkReply::OperationCanceledError || failure == QNetworkReply::TimeoutError;
    if (timedOut)
        co_return modelError(QStringLiteral("timedOut"),
            QStringLiteral("The local AI model did not finish its answer within %1 minutes.").arg(answerTimeoutMilliseconds / 60'000));
    // The answer began (the status came) and then broke off: the connection
    // closed, or what arrived is not the whole document.
    if (status == 200 && (failure != QNetworkReply::NoError || parsed.error != QJsonParseError::NoError))
        co_return modelError(QStringLiteral("incomplete"),
            QStringLiteral("The local AI model stopped before its answer was complete. Try again."));
    if (status == 0)
        co_return modelError(QStringLiteral("unreachable"),
            QStringLiteral("The local model server at %1 stopped answering (%2).")
                .arg(endpoint.serverURL.toDisplayString(QUrl::StripTrailingSlash), reply->errorString()));
    if (failure != QNetworkReply::NoError || status != 200)
        co_return modelError(QStringLiteral("failed"), QStringLiteral("The local AI model failed (status %1).").arg(status));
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
    if (wanted.isEmpty())
        return false;
    // "llama3.2" is the server's shorthand for "llama3.2:latest".
    const bool hasTag = wanted.section(u'/', -1).contains(u':');
    const QString tagged = hasTag ? wanted : wanted + QStringLiteral(":latest");
    const QJsonArray models = QJsonDocument::fromJson(tagsBody).object().value(QStringLiteral("models")).toArray();
    for (const QJsonValue& entry : models) {
        const QJsonObject model = entry.toObject();
        for (const QString& key : { QStringLiteral("name"), QStringLiteral("model") }) {
            const QString listed = model.value(key).toString();
            if (listed.compare(wanted, Qt::CaseInsensitive) == 0 || listed.compare(tagged, Qt::CaseInsensitive) == 0)
                return true;
        }
    }
    return false;
}

} // namespace vorlen
