#pragma once

#include "platform/Error.h"
#include "previews/network/NetworkPolicy.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>
#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <utility>

namespace vorlen {

struct HttpRequest {
    enum class Overflow {
        // Keep the first `maximumBytes` and stop reading: a page is read for its head.
        truncate,
        // Refuse the answer: an image cut short is no image. A declared length
        // beyond the cap refuses it before any of the body is read.
        refuse,
    };

    QUrl url;
    // Sent in this order on the request and on every redirect hop.
    QList<std::pair<QByteArray, QByteArray>> headers;
    qint64 maximumBytes = 16 * 1024 * 1024;
    Overflow overflow = Overflow::refuse;
    // No byte for this long ends the request, and so does the deadline,
    // counted from the call over name lookups and every redirect hop.
    std::chrono::milliseconds idleTimeout { 8000 };
    std::chrono::milliseconds deadline { 8000 };
};

struct HttpResponse {
    // The status is reported, not judged: an error page's body is an answer too.
    int statusCode = 0;
    QByteArray body;
    // The URL that answered, after redirects.
    QUrl url;
    // The declared type without its parameters, as sent; empty when none was declared.
    QString mimeType;
    bool truncated = false;
};

// GET over the network with nothing remembered between requests (no cookies,
// no HTTP cache) and nothing unbounded: the body is streamed into a byte cap,
// every request ends by its deadline, and the network policy judges the URL and
// every redirect hop before a connection is made. Redirects are followed here,
// one hop at a time, never by the network layer. The connection goes straight
// to an address the policy judged: never through a proxy, and never to a
// second lookup's answer for the same name.
//
// The work is done in the module "vorlen-network" (platform/HttpExchange),
// loaded at the first request: a run that shows no link preview and no map
// never maps the network libraries.
class HttpClient final {
public:
    static inline const QString errorDomain = QStringLiteral("HttpClient");
    // Error codes.
    static inline const QString refused = QStringLiteral("refused");
    static inline const QString unreachable = QStringLiteral("unreachable");
    static inline const QString timedOut = QStringLiteral("timedOut");
    static inline const QString tooLarge = QStringLiteral("tooLarge");

    // Looks up a host name; gives no addresses when it cannot within the time.
    using Resolver = std::function<QCoro::Task<QList<QHostAddress>>(QString host, std::chrono::milliseconds timeout)>;

    // What the module makes: the client's work over Qt Network.
    class Engine {
    public:
        virtual ~Engine() = default;
        virtual QCoro::Task<Expected<HttpResponse>> get(HttpRequest request) = 0;
    };

    explicit HttpClient(NetworkPolicy policy = {});
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    const NetworkPolicy& policy() const { return m_policy; }
    // Tests answer name lookups themselves, so that no test asks a real
    // resolver; without one the system's answers. Set before the first get().
    void setResolver(Resolver resolver) { m_resolver = std::move(resolver); }

    QCoro::Task<Expected<HttpResponse>> get(HttpRequest request);

private:
    NetworkPolicy m_policy;
    Resolver m_resolver;
    std::unique_ptr<Engine> m_engine;
};

} // namespace vorlen
