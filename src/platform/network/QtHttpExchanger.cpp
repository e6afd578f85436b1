// Part of the module vorlen-network: only Qt and what headers define inline.
#include "platform/HttpExchange.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QCoro/QCoroNetworkReply>

#include <memory>

namespace vorlen {

namespace {

using Failure = HttpExchangeReply::Failure;

// Errors below 100 are about the connection itself: nothing that speaks HTTP
// answered, or the transfer stopped (timed out, aborted) before it ended.
Failure failureOf(QNetworkReply::NetworkError error)
{
    if (error == QNetworkReply::NoError)
        return Failure::none;
    if (error == QNetworkReply::TimeoutError || error == QNetworkReply::OperationCanceledError)
        return Failure::timedOut;
    if (error < QNetworkReply::ProxyConnectionRefusedError)
        return Failure::connection;
    return Failure::failed;
}

class QtHttpExchanger final : public HttpExchanger {
public:
    QCoro::Task<HttpExchangeReply> exchange(HttpExchangeRequest request, Cancellation cancellation) override
    {
        if (cancellation.isCancelled())
            co_return HttpExchangeReply { .failure = Failure::cancelled, .errorString = QStringLiteral("cancelled") };
        QNetworkRequest networkRequest(request.url);
        networkRequest.setTransferTimeout(int(request.transferTimeout.count()));
        networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
            request.followsRedirects ? QNetworkRequest::NoLessSafeRedirectPolicy : QNetworkRequest::ManualRedirectPolicy);
        for (const auto& [name, value] : request.headers)
            networkRequest.setRawHeader(name, value);
        QNetworkAccessManager& network = manager(request.direct);
        std::unique_ptr<QNetworkReply, DeleteLater> reply(
            network.sendCustomRequest(networkRequest, request.method, request.body));
        QPointer<QNetworkReply> guard(reply.get());
        // Cancelling aborts on the next turn of the event loop, so the waiting
        // caller resumes from the loop and not inside whoever cancelled.
        cancellation.onCancel([guard] {
            if (guard)
                QMetaObject::invokeMethod(guard.data(), [reply = guard.data()] { reply->abort(); }, Qt::QueuedConnection);
        });
        const auto tooLarge = std::make_shared<bool>(false);
        QObject::connect(reply.get(), &QNetworkReply::downloadProgress, reply.get(),
            [reply = reply.get(), maximum = request.maximumBytes, tooLarge](qint64 received, qint64) {
                if (received > maximum && !*tooLarge) {
                    *tooLarge = true;
                    reply->abort();
                }
            });
        co_await reply.get();

        HttpExchangeReply answer;
        answer.statusCode = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        answer.failure = failureOf(reply->error());
        if (*tooLarge)
            answer.failure = Failure::tooLarge;
        else if (cancellation.isCancelled() && answer.failure != Failure::none)
            answer.failure = Failure::cancelled;
        if (answer.failure != Failure::none)
            answer.errorString = reply->errorString();
        if (!*tooLarge)
            answer.body = reply->readAll();
        co_return answer;
    }

private:
    struct DeleteLater {
        void operator()(QNetworkReply* reply) const { reply->deleteLater(); }
    };

    QNetworkAccessManager& manager(bool direct)
    {
        std::unique_ptr<QNetworkAccessManager>& slot = direct ? m_direct : m_proxied;
        if (!slot) {
            slot = std::make_unique<QNetworkAccessManager>();
            // A proxy from the environment would carry what is sent off the computer.
            if (direct)
                slot->setProxy(QNetworkProxy::NoProxy);
        }
        return *slot;
    }

    std::unique_ptr<QNetworkAccessManager> m_direct;
    std::unique_ptr<QNetworkAccessManager> m_proxied;
};

} // namespace

} // namespace vorlen

extern "C" Q_DECL_EXPORT vorlen::HttpExchanger* vorlenMakeHttpExchanger()
{
    return new vorlen::QtHttpExchanger;
}
