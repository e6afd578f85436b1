/*
 * Answers HTTP requests for tests over real loopback sockets, driven by the event loop. Each
 * accepted socket carries its own progress in dynamic properties: the bytes received, whether it
 * was answered, and whether its request is held. Data arriving on a socket goes to serve(), which
 * waits for a complete request, logs it, asks responseFor() for the answer and either writes it
 * whole or hands the body to stream().
 */
#include "support/FakeHttpServer.h"

#include <QTcpSocket>
#include <QTimer>

namespace vorlen::test {

FakeHttpServer::FakeHttpServer(QObject* parent)
    : FakeHttpServer(QHostAddress(QHostAddress::LocalHost), parent)
{
}

FakeHttpServer::FakeHttpServer(const QHostAddress& address, QObject* parent)
    : QObject(parent)
{
    // Port 0 lets the system pick a free port, so url() and port() are meaningful only after this
    // succeeded; isListening() tells.
    m_server.listen(address, 0);
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            ++m_connections;
            connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                // Only a request that serve() held counts here; a client that leaves after half a
                // request is not reported.
                if (socket->property("held").toBool()) {
                    ++m_unansweredClosed;
                    emit unansweredConnectionClosed(socket->property("path").toString());
                }
                socket->deleteLater();
            });
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
        }
    });
}

// Destroying an open socket emits disconnected, and by then the counters and hashes its handler
// uses are already gone, since m_server is declared before them and so destroyed after them.
FakeHttpServer::~FakeHttpServer()
{
    // Connections still open go with the listening socket; they report nothing then.
    for (QTcpSocket* socket : m_server.findChildren<QTcpSocket*>())
        socket->disconnect(this);
}

QUrl FakeHttpServer::url(const QString& path) const
{
    const QHostAddress address = m_server.serverAddress();
    const QString host = address.protocol() == QAbstractSocket::IPv6Protocol ? u'[' + address.toString() + u']' : address.toString();
    return QUrl(QStringLiteral("http://%1:%2%3").arg(host).arg(m_server.serverPort()).arg(path));
}

QByteArray FakeHttpServer::Request::header(const QByteArray& name) const
{
    // The first match wins when a header is repeated; a missing header reads as an empty array.
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

FakeHttpServer::Response FakeHttpServer::responseFor(const Request& request) const
{
    // The most specific answer wins: for "/a?x=1" first that exact key, then "/a", then the
    // responder, and at last a 404.
    if (auto found = m_responses.constFind(request.path); found != m_responses.cend())
        return *found;
    if (auto found = m_responses.constFind(request.path.section(u'?', 0, 0)); found != m_responses.cend())
        return *found;
    if (m_responder)
        return m_responder(request);
    return Response { 404, "not found", "text/plain" };
}

void FakeHttpServer::serve(QTcpSocket* socket)
{
    // Wait for the whole request: the head, then as many body bytes as it announces.
    QByteArray received = socket->property("received").toByteArray() + socket->readAll();
    socket->setProperty("received", received);
    const qsizetype headEnd = received.indexOf("\r\n\r\n");
    if (headEnd < 0 || socket->property("answered").toBool())
        return;
    const QByteArray head = received.left(headEnd);
    qsizetype bodyLength = 0;
    // Without a readable Content-Length the body counts as empty, so a chunked request body would
    // not be collected. 15 is the length of "content-length:".
    for (const QByteArray& line : head.split('\n')) {
        const QByteArray field = line.trimmed();
        if (field.toLower().startsWith("content-length:"))
            bodyLength = field.mid(15).trimmed().toLongLong();
    }
    // The 4 is the blank line's "\r\n\r\n": a head of 60 bytes announcing 10 body bytes is
    // complete at 74.
    if (received.size() < headEnd + 4 + bodyLength)
        return;
    // Set before answering, so bytes that arrive later on this connection never start a second
    // answer.
    socket->setProperty("answered", true);

    const QList<QByteArray> lines = head.split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    Request request;
    request.method = requestLine.value(0);
    request.path = requestLine.size() >= 2 ? QString::fromLatin1(requestLine.at(1)) : QString();
    request.body = received.mid(headEnd + 4, bodyLength);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines.at(i).indexOf(':');
        if (colon > 0)
            request.headers.append({ lines.at(i).left(colon).trimmed(), lines.at(i).mid(colon + 1).trimmed() });
    }
    m_requested.append(request.path);
    m_requests.append(request);
    const Response response = responseFor(request);
    if (response.hold) {
        socket->setProperty("held", true);
        socket->setProperty("path", request.path);
        return;
    }

    QByteArray reason = response.status == 200 ? "OK" : "Status";
    QByteArray answer = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reason + "\r\n";
    answer += "Content-Type: " + response.contentType + "\r\n";
    for (const auto& [name, value] : response.headers)
        answer += name + ": " + value + "\r\n";
    if (response.delivery != Response::Delivery::whole) {
        answer += "Connection: close\r\n\r\n";
        socket->write(answer);
        stream(socket, response);
        emit requestServed(request.path);
        return;
    }
    // A test can announce a false length: 5 body bytes declared as 100 reach the client as a
    // truncated answer.
    const qint64 length = response.declaredLength >= 0 ? response.declaredLength : response.body.size();
    answer += "Content-Length: " + QByteArray::number(length) + "\r\n";
    answer += "Connection: close\r\n\r\n";
    answer += response.body;
    socket->write(answer);
    // This closes only after the queued bytes have been written.
    socket->disconnectFromHost();
    emit requestServed(request.path);
}

void FakeHttpServer::stream(QTcpSocket* socket, const Response& response)
{
    // The filler also keeps topUp working, since with an empty chunk its limit would be 0 and
    // nothing would be sent.
    const QByteArray chunk = response.body.isEmpty() ? QByteArray(64 * 1024, 'x') : response.body;
    if (response.delivery == Response::Delivery::drip) {
        // The timer is the socket's child, so dripping ends when the disconnected socket is
        // deleted. The first chunk goes out after one interval.
        auto* timer = new QTimer(socket);
        connect(timer, &QTimer::timeout, socket, [socket, chunk] { socket->write(chunk); });
        timer->start(response.intervalMs);
        return;
    }
    // Keep a little queued and top it up as the client reads, so that neither
    // side's memory grows however long the client keeps reading.
    const auto topUp = [socket, chunk] {
        // At most about four chunks wait, 256 KiB with the filler. The state check ends the loop
        // once writes can no longer raise the queue.
        while (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < 4 * chunk.size())
            socket->write(chunk);
    };
    connect(socket, &QTcpSocket::bytesWritten, socket, topUp);
    topUp();
}

} // namespace vorlen::test
