/*
 * Runs a local HTTP proxy that connects only to addresses the network policy has judged. Each
 * accepted client gets a ProxyConnection, which collects the request head, judges its target,
 * looks up the name if need be, connects, and then relays bytes both ways. Its flags mark the
 * stages: m_judged once the head is complete, m_upstreamReady once connected, m_responseHeadDone
 * once the answer's head is rewritten, and m_refused when it ends early. A connection deletes
 * itself when neither side is open any more.
 */
#include "PolicyProxy.h"

#include "PolicyInterceptor.h"

#include <QHostInfo>
#include <QNetworkProxy>
#include <QPointer>
#include <QTcpSocket>

namespace vorlen {

namespace {

// The limit of 65536 bytes serves for request and response heads alike.
constexpr qsizetype maximumHeadBytes = 64 * 1024;
// Enough in flight to keep a page loading; a side that reads slowly holds the other back.
constexpr qint64 maximumQueuedBytes = 1024 * 1024;
// A socket with a full read buffer stops reading, and TCP then slows the sender down.
constexpr qint64 socketBufferBytes = 256 * 1024;

bool isHopByHopHeader(const QByteArray& line)
{
    const QByteArray name = line.left(line.indexOf(':')).trimmed().toLower();
    return name == "connection" || name == "keep-alive" || name == "proxy-connection" || name == "proxy-authorization";
}

// The head with its connection headers replaced: every exchange through the
// proxy is one request on one connection, so that a reused connection can never
// carry a request for another host to a server judged for this one.
QByteArray closingHead(const QList<QByteArray>& lines, const QByteArray& firstLine)
{
    QByteArray head = firstLine + "\r\n";
    for (qsizetype i = 1; i < lines.size(); ++i)
        if (!lines.at(i).isEmpty() && !isHopByHopHeader(lines.at(i)))
            head += lines.at(i) + "\r\n";
    return head + "Connection: close\r\n\r\n";
}

// Splits at line feeds and drops one carriage return from each line's end. Callers pass the head
// without its closing blank line.
QList<QByteArray> headLines(const QByteArray& head)
{
    QList<QByteArray> lines = head.split('\n');
    for (QByteArray& line : lines)
        if (line.endsWith('\r'))
            line.chop(1);
    return lines;
}

class ProxyConnection final : public QObject {
public:
    ProxyConnection(QTcpSocket* client, const NetworkPolicy& policy, QObject* parent)
        : QObject(parent)
        , m_client(client)
        , m_policy(policy)
    {
        // The socket came as a child of the server; from here on it goes away with this
        // connection.
        m_client->setParent(this);
        m_client->setReadBufferSize(socketBufferBytes);
        connect(m_client, &QTcpSocket::readyRead, this, &ProxyConnection::readClient);
        // Bytes written to the client make room in its queue, so the opposite direction, from
        // upstream to client, may go on.
        connect(m_client, &QTcpSocket::bytesWritten, this, [this] { pump(m_upstream, m_client); });
        connect(m_client, &QTcpSocket::disconnected, this, [this] { sideClosed(m_client, m_upstream); });
    }

    ~ProxyConnection() override
    {
        if (m_lookupId >= 0)
            QHostInfo::abortHostLookup(m_lookupId);
    }

private:
    // The order of the tests matters: m_judged stays set once the upstream is ready, so readiness
    // has to be tested before it.
    void readClient()
    {
        if (m_refused) {
            m_client->readAll();
            return;
        }
        if (m_upstreamReady) {
            pump(m_client, m_upstream);
            return;
        }
        if (m_judged) {
            // A body that arrives while the upstream connection is being made waits for it.
            m_pendingToUpstream += m_client->readAll();
            return;
        }
        // The head may arrive in pieces. Searching all that has been collected also finds a blank
        // line split between two reads.
        m_head += m_client->readAll();
        const qsizetype end = m_head.indexOf("\r\n\r\n");
        if (end < 0) {
            if (m_head.size() > maximumHeadBytes)
                refuse("431 Request Header Fields Too Large");
            return;
        }
        // Set before judging, so that bytes arriving during the lookup are queued as body and not
        // taken for another head.
        m_judged = true;
        const QList<QByteArray> lines = headLines(m_head.left(end));
        const QByteArray rest = m_head.mid(end + 4);
        const QList<QByteArray> requestLine = lines.value(0).split(' ');
        if (requestLine.size() != 3) {
            refuse("400 Bad Request");
            return;
        }
        const QByteArray& method = requestLine.at(0);
        const QByteArray& target = requestLine.at(1);
        QUrl url;
        if (method == "CONNECT") {
            m_tunnel = true;
            // CONNECT names just a host and port, so it is dressed as an https URL for the policy
            // to judge. Its head is meant for the proxy and is not passed on; only bytes after it
            // are.
            url = QUrl(QStringLiteral("https://") + QString::fromLatin1(target) + u'/', QUrl::StrictMode);
            m_pendingToUpstream = rest;
        } else {
            url = QUrl(QString::fromLatin1(target), QUrl::StrictMode);
            // Outside a tunnel the target must be a full http URL. A bare path has no scheme and
            // gets a 400.
            if (url.scheme() != u"http") {
                refuse("400 Bad Request");
                return;
            }
            // The server expects the path alone: a target with path /a and query b=1 is sent as
            // /a?b=1, and an empty path as /.
            QByteArray originForm = url.path(QUrl::FullyEncoded).toLatin1();
            if (originForm.isEmpty())
                originForm = "/";
            if (url.hasQuery())
                originForm += '?' + url.query(QUrl::FullyEncoded).toLatin1();
            m_pendingToUpstream = closingHead(lines, method + ' ' + originForm + ' ' + requestLine.at(2)) + rest;
        }
        m_target = url.toString(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery);

        const NetworkPolicy::Verdict verdict = m_policy.judgeURL(url);
        if (verdict.kind == NetworkPolicy::Verdict::Kind::refused) {
            refuse("403 Forbidden", verdict.reason);
            return;
        }
        m_port = verdict.port;
        if (verdict.kind == NetworkPolicy::Verdict::Kind::allowed) {
            connectUpstream({ *NetworkPolicy::literalAddress(url.host()) });
            return;
        }
        // The lookup runs in the background. The addresses judged in its callback are the very
        // ones connected to, with no second lookup that could give another answer. A failed lookup
        // is judged as an empty list.
        m_lookupId = QHostInfo::lookupHost(verdict.host, this, [this](const QHostInfo& info) {
            m_lookupId = -1;
            const QList<QHostAddress> addresses = info.error() == QHostInfo::NoError ? info.addresses() : QList<QHostAddress> {};
            if (const auto reason = m_policy.judgeAddresses(addresses, m_port)) {
                refuse("403 Forbidden", *reason);
                return;
            }
            connectUpstream(addresses);
        });
    }

    // Needs at least one address, as the first is taken at once. The rest are tried in turn: with
    // two, a failure of the first leads to the second, and a failure of that one to a 502.
    void connectUpstream(QList<QHostAddress> addresses)
    {
        m_addresses = std::move(addresses);
        m_upstream = new QTcpSocket(this);
        // A proxy from the environment would be handed the judged address and
        // the traffic both; the engine's one way out is this socket, direct.
        m_upstream->setProxy(QNetworkProxy::NoProxy);
        m_upstream->setReadBufferSize(socketBufferBytes);
        connect(m_upstream, &QTcpSocket::connected, this, &ProxyConnection::upstreamConnected);
        connect(m_upstream, &QTcpSocket::errorOccurred, this, [this] {
            if (m_upstreamReady || m_refused)
                return;
            if (m_addresses.isEmpty()) {
                refuse("502 Bad Gateway");
                return;
            }
            m_upstream->abort();
            m_upstream->connectToHost(m_addresses.takeFirst(), m_port);
        });
        connect(m_upstream, &QTcpSocket::readyRead, this, &ProxyConnection::readUpstream);
        connect(m_upstream, &QTcpSocket::bytesWritten, this, [this] { pump(m_client, m_upstream); });
        connect(m_upstream, &QTcpSocket::disconnected, this, [this] { sideClosed(m_upstream, m_client); });
        // Only the addresses judged above are ever connected to.
        m_upstream->connectToHost(m_addresses.takeFirst(), m_port);
    }

    void upstreamConnected()
    {
        // Set first, since pump does nothing before it. The queued bytes are then written ahead of
        // what still waits in the client's socket, which keeps the body in order.
        m_upstreamReady = true;
        if (m_tunnel)
            m_client->write("HTTP/1.1 200 Connection established\r\n\r\n");
        m_upstream->write(m_pendingToUpstream);
        m_pendingToUpstream.clear();
        pump(m_client, m_upstream);
    }

    // Holds back a plain HTTP answer until its head is complete, so that its connection headers
    // can be replaced. Tunnel bytes pass unchanged.
    void readUpstream()
    {
        if (m_tunnel || m_responseHeadDone) {
            pump(m_upstream, m_client);
            return;
        }
        m_responseHead += m_upstream->readAll();
        const qsizetype end = m_responseHead.indexOf("\r\n\r\n");
        if (end < 0 && m_responseHead.size() <= maximumHeadBytes)
            return;
        m_responseHeadDone = true;
        // A head that outgrew the limit without ending is passed on as it came.
        if (end < 0) {
            m_client->write(m_responseHead);
        } else {
            const QList<QByteArray> lines = headLines(m_responseHead.left(end));
            m_client->write(closingHead(lines, lines.value(0)) + m_responseHead.mid(end + 4));
        }
        m_responseHead.clear();
        pump(m_upstream, m_client);
    }

    // Moves bytes until the source is empty or the target has 1 MiB queued. It resumes from
    // readyRead or from the target's bytesWritten; the latter matters because bytes already
    // buffered do not signal again. Upstream bytes wait while the answer's head is unfinished, as
    // readUpstream must see them first.
    void pump(QTcpSocket* from, QTcpSocket* to)
    {
        if (!from || !to || !m_upstreamReady || (from == m_upstream && !m_tunnel && !m_responseHeadDone))
            return;
        while (from->bytesAvailable() > 0 && to->bytesToWrite() < maximumQueuedBytes)
            to->write(from->read(64 * 1024));
    }

    void sideClosed(QTcpSocket* closed, QTcpSocket* other)
    {
        if (!m_refused && other && other->state() != QAbstractSocket::UnconnectedState) {
            if (m_upstreamReady && other->state() == QAbstractSocket::ConnectedState) {
                if (closed == m_upstream && !m_tunnel && !m_responseHeadDone)
                    readUpstream();
                // What the closed side still held is handed over regardless of the queue limit.
                // disconnectFromHost then closes only after the queue is written.
                other->write(closed->readAll());
                other->disconnectFromHost();
            } else {
                other->abort();
            }
        }
        const bool clientOpen = m_client->state() != QAbstractSocket::UnconnectedState;
        const bool upstreamOpen = m_upstream && m_upstream->state() != QAbstractSocket::UnconnectedState;
        // Deferred because this runs inside a signal of one of the sockets. If the other side is
        // still closing, its own disconnected signal leads here again.
        if (!clientOpen && !upstreamOpen)
            deleteLater();
    }

    void refuse(const QByteArray& status, const QString& reason = {})
    {
        if (m_refused)
            return;
        // Set before the upstream is aborted, so that the signals this may raise find the refusal
        // and neither try another address nor touch the client.
        m_refused = true;
        if (!reason.isEmpty())
            reportRefusal(m_target, reason);
        m_client->write("HTTP/1.1 " + status + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        if (m_upstream)
            m_upstream->abort();
        m_client->disconnectFromHost();
        // A client that is already unconnected sends no further disconnected signal, so sideClosed
        // would not do the deleting.
        if (m_client->state() == QAbstractSocket::UnconnectedState)
            deleteLater();
    }

    QTcpSocket* m_client;
    QTcpSocket* m_upstream = nullptr;
    // Refers to the PolicyProxy's own policy, which its connections share.
    const NetworkPolicy& m_policy;
    QByteArray m_head;
    QByteArray m_pendingToUpstream;
    QByteArray m_responseHead;
    QString m_target;
    QList<QHostAddress> m_addresses;
    quint16 m_port = 0;
    // -1 while no lookup is running; the destructor aborts any other.
    int m_lookupId = -1;
    bool m_judged = false;
    bool m_refused = false;
    bool m_tunnel = false;
    bool m_upstreamReady = false;
    bool m_responseHeadDone = false;
};

} // namespace

PolicyProxy::PolicyProxy(NetworkPolicy policy, QObject* parent)
    : QObject(parent)
    , m_policy(std::move(policy))
{
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        // One signal may stand for several waiting clients, so the queue is emptied.
        while (QTcpSocket* client = m_server.nextPendingConnection())
            new ProxyConnection(client, m_policy, this);
    });
}

bool PolicyProxy::listen()
{
    // Port 0 lets the system choose a free port, and the loopback address keeps other machines
    // out.
    return m_server.listen(QHostAddress::LocalHost, 0);
}

} // namespace vorlen
