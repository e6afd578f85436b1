// Part of the module vorlen-network: only Qt, NetworkPolicy and what headers
// define inline.
#include "previews/HttpClient.h"

#include <QDeadlineTimer>
#include <QHostInfo>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QCoro/QCoroSignal>

#include <memory>
#include <optional>

namespace vorlen {

namespace {

using std::chrono::milliseconds;

// Neither takes cookies in nor hands any out: a preview request must not be
// recognisable as coming from the same user as the last one.
class NoCookieJar final : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    QList<QNetworkCookie> cookiesForUrl(const QUrl&) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie>&, const QUrl&) override { return false; }
};

std::unexpected<Error> httpError(const QString& code, const QString& message)
{
    return makeError(HttpClient::errorDomain, code, message);
}

milliseconds remaining(const QDeadlineTimer& deadline)
{
    return milliseconds(std::max<qint64>(0, deadline.remainingTime()));
}

bool isRedirectStatus(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Errors that still leave an HTTP answer to read: the body of a 404 is judged
// like any other. Errors of the connection or the protocol leave none.
bool carriesAnswer(QNetworkReply::NetworkError error)
{
    return error == QNetworkReply::NoError || (error >= 201 && error <= 299) || (error >= 401 && error <= 499);
}

} // namespace

// One GET without redirects: the reply streamed into the cap, under the idle
// and total time limits, until it completes, redirects or fails.
class HttpTransfer final : public QObject {
    Q_OBJECT
public:
    enum class Outcome { pending, answered, redirected, failed };

    // With `address`, the connection goes to that address and no other: the
    // URL's host is sent as the Host header and, over TLS, as the server name
    // the certificate must match.
    HttpTransfer(QNetworkAccessManager& network, const HttpRequest& request, const QUrl& url,
        const std::optional<QHostAddress>& address, const QDeadlineTimer& deadline)
        : m_request(request)
    {
        m_response.url = url;
        QNetworkRequest networkRequest(url);
        if (address) {
            QUrl pinned = url;
            pinned.setHost(address->toString());
            networkRequest.setUrl(pinned);
            QByteArray host = QUrl::toAce(url.host());
            if (url.port() != -1)
                host += ':' + QByteArray::number(url.port());
            networkRequest.setRawHeader("Host", host);
            networkRequest.setPeerVerifyName(url.host());
            // HTTP/2 names the server from the URL, which now holds the address.
            networkRequest.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
        }
        for (const auto& [name, value] : request.headers)
            networkRequest.setRawHeader(name, value);
        networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        networkRequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        networkRequest.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
        networkRequest.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
        networkRequest.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
        networkRequest.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
        m_reply = network.get(networkRequest);
        // Without a bound the network layer buffers all it receives, whether or not we read it.
        m_reply->setReadBufferSize(64 * 1024);
        connect(m_reply, &QNetworkReply::metaDataChanged, this, &HttpTransfer::readHead);
        connect(m_reply, &QNetworkReply::readyRead, this, &HttpTransfer::readBody);
        connect(m_reply, &QNetworkReply::finished, this, &HttpTransfer::finishReply);

        m_idle.setSingleShot(true);
        connect(&m_idle, &QTimer::timeout, this, [this] { fail(HttpClient::timedOut, QStringLiteral("no data for %1 ms").arg(m_request.idleTimeout.count())); });
        m_idle.start(std::min(m_request.idleTimeout, remaining(deadline)));
        m_deadline.setSingleShot(true);
        connect(&m_deadline, &QTimer::timeout, this, [this] { fail(HttpClient::timedOut, QStringLiteral("not finished within %1 ms").arg(m_request.deadline.count())); });
        m_deadline.start(remaining(deadline));
    }

    ~HttpTransfer() override { dropReply(); }

    bool isDone() const { return m_outcome != Outcome::pending; }
    Outcome outcome() const { return m_outcome; }
    // Failed before any answer began: another address of the host may do.
    bool failedToConnect() const { return m_outcome == Outcome::failed && m_connectionFailed; }
    const Error& error() const { return m_error; }
    HttpResponse& response() { return m_response; }
    const QUrl& redirectTarget() const { return m_redirectTarget; }

signals:
    void done();

private:
    void readHead()
    {
        if (isDone())
            return;
        m_idle.start(m_request.idleTimeout);
        m_response.statusCode = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QByteArray contentType = m_reply->rawHeader("Content-Type");
        m_response.mimeType = QString::fromLatin1(contentType.left(contentType.indexOf(';'))).trimmed();
        const QByteArray location = m_reply->rawHeader("Location");
        if (isRedirectStatus(m_response.statusCode) && !location.isEmpty()) {
            m_redirectTarget = m_response.url.resolved(QUrl::fromEncoded(location.trimmed()));
            finish(Outcome::redirected);
            return;
        }
        bool known = false;
        const qint64 declared = m_reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        if (known && declared > m_request.maximumBytes && m_request.overflow == HttpRequest::Overflow::refuse)
            fail(HttpClient::tooLarge, QStringLiteral("declares %1 bytes, more than %2").arg(declared).arg(m_request.maximumBytes));
    }

    void readBody()
    {
        if (isDone())
            return;
        m_idle.start(m_request.idleTimeout);
        while (m_reply->bytesAvailable() > 0) {
            const qint64 room = m_request.maximumBytes - m_response.body.size();
            if (room <= 0) {
                if (m_request.overflow == HttpRequest::Overflow::refuse) {
                    fail(HttpClient::tooLarge, QStringLiteral("more than %1 bytes").arg(m_request.maximumBytes));
                } else {
                    m_response.truncated = true;
                    finish(Outcome::answered);
                }
                return;
            }
            m_response.body += m_reply->read(std::min<qint64>(room, 64 * 1024));
        }
    }

    void finishReply()
    {
        if (isDone())
            return;
        readBody();
        if (isDone())
            return;
        if (!carriesAnswer(m_reply->error()) || m_response.statusCode == 0) {
            m_connectionFailed = m_response.statusCode == 0;
            fail(HttpClient::unreachable, m_reply->errorString());
            return;
        }
        finish(Outcome::answered);
    }

    void fail(const QString& code, const QString& message)
    {
        m_error = Error { HttpClient::errorDomain, code, message };
        finish(Outcome::failed);
    }

    void finish(Outcome outcome)
    {
        if (isDone())
            return;
        m_outcome = outcome;
        m_idle.stop();
        m_deadline.stop();
        dropReply();
        // The awaiting coroutine resumes in this signal and may delete us, so
        // it must not run inside one of the reply's callbacks.
        QMetaObject::invokeMethod(this, &HttpTransfer::done, Qt::QueuedConnection);
    }

    void dropReply()
    {
        if (!m_reply)
            return;
        QNetworkReply* reply = m_reply;
        m_reply = nullptr;
        reply->disconnect(this);
        // Aborting inside one of the reply's own signals upsets the network
        // layer; a turn of the event loop later it is safe.
        if (reply->isRunning())
            QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
        reply->deleteLater();
    }

    HttpRequest m_request;
    QPointer<QNetworkReply> m_reply;
    QTimer m_idle;
    QTimer m_deadline;
    Outcome m_outcome = Outcome::pending;
    bool m_connectionFailed = false;
    HttpResponse m_response;
    QUrl m_redirectTarget;
    Error m_error;
};

// QHostInfo's answer as a signal a coroutine can wait for.
class HostLookup final : public QObject {
    Q_OBJECT
public:
    explicit HostLookup(const QString& host)
    {
        m_id = QHostInfo::lookupHost(host, this, [this](const QHostInfo& info) {
            m_id = -1;
            emit finished(info.error() == QHostInfo::NoError ? info.addresses() : QList<QHostAddress> {});
        });
    }
    ~HostLookup() override
    {
        if (m_id >= 0)
            QHostInfo::abortHostLookup(m_id);
    }

signals:
    void finished(QList<QHostAddress> addresses);

private:
    int m_id = -1;
};

// The system resolver.
static QCoro::Task<QList<QHostAddress>> lookUpHost(QString host, std::chrono::milliseconds timeout)
{
    HostLookup lookup(host);
    auto addresses = co_await qCoro(&lookup, &HostLookup::finished, timeout);
    co_return addresses.value_or(QList<QHostAddress> {});
}

class HttpEngine final : public HttpClient::Engine {
public:
    HttpEngine(NetworkPolicy policy, HttpClient::Resolver resolver)
        : m_policy(std::move(policy))
        , m_resolver(resolver ? std::move(resolver) : HttpClient::Resolver(&lookUpHost))
    {
        // A proxy from the environment would carry the request to where the
        // policy never looked, and learn every link the user copies.
        m_network.setProxy(QNetworkProxy::NoProxy);
        m_network.setCookieJar(new NoCookieJar(&m_network));
        m_network.setAutoDeleteReplies(false);
        m_network.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    }

    QCoro::Task<Expected<HttpResponse>> get(HttpRequest request) override;

private:
    QNetworkAccessManager m_network;
    NetworkPolicy m_policy;
    HttpClient::Resolver m_resolver;
};

QCoro::Task<Expected<HttpResponse>> HttpEngine::get(HttpRequest request)
{
    const QDeadlineTimer deadline(request.deadline);
    QUrl url = request.url;
    for (int redirects = 0;; ++redirects) {
        const NetworkPolicy::Verdict verdict = m_policy.judgeURL(url, redirects);
        if (verdict.kind == NetworkPolicy::Verdict::Kind::refused)
            co_return httpError(HttpClient::refused, verdict.reason);
        // A name is connected to by the addresses judged here, so that it
        // cannot lead somewhere else when the network layer looks it up again.
        // An address in the URL is connected to as it stands.
        QList<std::optional<QHostAddress>> targets { std::nullopt };
        if (verdict.kind == NetworkPolicy::Verdict::Kind::needsLookup) {
            const QList<QHostAddress> addresses = co_await m_resolver(verdict.host, remaining(deadline));
            if (deadline.hasExpired())
                co_return httpError(HttpClient::timedOut, QStringLiteral("no address for %1 in time").arg(verdict.host));
            if (const auto refusal = m_policy.judgeAddresses(addresses, verdict.port))
                co_return httpError(HttpClient::refused, *refusal);
            targets.clear();
            for (const QHostAddress& address : addresses)
                targets.append(address);
        }

        std::unique_ptr<HttpTransfer> transfer;
        for (const std::optional<QHostAddress>& target : targets) {
            transfer = std::make_unique<HttpTransfer>(m_network, request, url, target, deadline);
            if (!transfer->isDone())
                co_await qCoro(transfer.get(), &HttpTransfer::done);
            if (!transfer->failedToConnect() || deadline.hasExpired())
                break;
        }
        switch (transfer->outcome()) {
        case HttpTransfer::Outcome::answered:
            co_return std::move(transfer->response());
        case HttpTransfer::Outcome::redirected:
            url = transfer->redirectTarget();
            continue;
        case HttpTransfer::Outcome::failed:
        case HttpTransfer::Outcome::pending:
            co_return std::unexpected(transfer->error());
        }
    }
}

} // namespace vorlen

extern "C" Q_DECL_EXPORT vorlen::HttpClient::Engine* vorlenMakeHttpEngine(const vorlen::NetworkPolicy& policy,
    const vorlen::HttpClient::Resolver& resolver)
{
    return new vorlen::HttpEngine(policy, resolver);
}

#include "HttpEngine.moc"
