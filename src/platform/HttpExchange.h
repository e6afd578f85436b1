#pragma once

#include "platform/Cancellation.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>
#include <QCoro/QCoroTask>

#include <chrono>
#include <utility>

namespace vorlen {

class LateLibrary;

// One request to a server the program was told of by its own settings (the
// local model server, the release feed), answered whole.
struct HttpExchangeRequest {
    QByteArray method = "GET";
    QUrl url;
    // Sent in this order.
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // No byte for this long ends the exchange as timed out.
    std::chrono::milliseconds transferTimeout { 30'000 };
    // Never through a proxy, even one the environment names.
    bool direct = false;
    // Redirects are followed unless one leads from https to plain http;
    // without this a redirect is itself the answer.
    bool followsRedirects = false;
    // A longer answer is dropped and the exchange fails as too large.
    qint64 maximumBytes = 64 * 1024 * 1024;
};

struct HttpExchangeReply {
    enum class Failure {
        none,
        // Nothing that speaks HTTP answered: refused, closed, no such host.
        connection,
        timedOut,
        // The caller's cancellation stopped it.
        cancelled,
        tooLarge,
        // The server answered with an error status, or the answer broke off.
        failed,
    };

    // 0 when no answer began.
    int statusCode = 0;
    // Also the body of an error status.
    QByteArray body;
    Failure failure = Failure::none;
    // The network layer's own words on a failure.
    QString errorString;
};

// Qt Network, and the Kerberos, proxy and resolver libraries it pulls in,
// are the module "vorlen-network", loaded at the first exchange: a run that
// sends nothing never maps them. Main thread only. Without the module every
// exchange fails as a connection failure.
QCoro::Task<HttpExchangeReply> exchangeHttp(HttpExchangeRequest request, Cancellation cancellation = {});

// The module, for the other entry points it holds (the link previews' client).
LateLibrary& networkModule();

// What the module implements.
class HttpExchanger {
public:
    virtual ~HttpExchanger() = default;
    virtual QCoro::Task<HttpExchangeReply> exchange(HttpExchangeRequest request, Cancellation cancellation) = 0;
};

} // namespace vorlen
