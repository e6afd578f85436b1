#include "support/FakeHttpServer.h"

#include <QTcpSocket>

namespace vorlen::test {

FakeHttpServer::FakeHttpServer(QObject* parent)
    : QObject(parent)
{
    m_server.listen(QHostAddress::LocalHost, 0);
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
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

FakeHttpServer::~FakeHttpServer()
{
    // Connections still open go with the listening socket; they report nothing then.
    for (QTcpSocket* socket : m_server.findChildren<QTcpSocket*>())
        socket->disconnect(this);
}

QUrl FakeHttpServer::url(const QString& path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path));
}

FakeHttpServer::Response FakeHttpServer::responseFor(const Request& request) const
{
    if (auto found = m_responses.constFind(request.path); found != m_responses.cend())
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
    for (const QByteArray& line : head.split('\n')) {
        const QByteArray field = line.trimmed();
        if (field.toLower().startsWith("content-length:"))
            bodyLength = field.mid(15).trimmed().toLongLong();
    }
    if (received.size() < headEnd + 4 + bodyLength)
        return;
    socket->setProperty("answered", true);

    const QList<QByteArray> requestLine = head.left(head.indexOf("\r\n")).split(' ');
    Request request;
    request.method = requestLine.value(0);
    request.path = requestLine.size() >= 2 ? QString::fromLatin1(requestLine.at(1)) : QString();
    request.body = received.mid(headEnd + 4, bodyLength);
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
    answer += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    answer += "Connection: close\r\n\r\n";
    answer += response.body;
    socket->write(answer);
    socket->disconnectFromHost();
    emit requestServed(request.path);
}

} // namespace vorlen::test
