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
    m_server.listen(address, 0);
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            ++m_connections;
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
        }
    });
}

QUrl FakeHttpServer::url(const QString& path) const
{
    const QHostAddress address = m_server.serverAddress();
    const QString host = address.protocol() == QAbstractSocket::IPv6Protocol ? u'[' + address.toString() + u']' : address.toString();
    return QUrl(QStringLiteral("http://%1:%2%3").arg(host).arg(m_server.serverPort()).arg(path));
}

QByteArray FakeHttpServer::Request::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

void FakeHttpServer::serve(QTcpSocket* socket)
{
    // Wait for the whole request head; tests send no bodies.
    QByteArray head = socket->property("head").toByteArray() + socket->readAll();
    socket->setProperty("head", head);
    if (!head.contains("\r\n\r\n") || socket->property("answered").toBool())
        return;
    socket->setProperty("answered", true);

    const QList<QByteArray> lines = head.left(head.indexOf("\r\n\r\n")).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    const QString path = requestLine.size() >= 2 ? QString::fromLatin1(requestLine.at(1)) : QString();
    m_requested.append(path);
    Request request { requestLine.value(0), path, {} };
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines.at(i).indexOf(':');
        if (colon > 0)
            request.headers.append({ lines.at(i).left(colon).trimmed(), lines.at(i).mid(colon + 1).trimmed() });
    }
    m_requests.append(request);
    const Response notFound { 404, "not found", "text/plain" };
    const Response response = m_responses.value(path, m_responses.value(path.section(u'?', 0, 0), notFound));

    QByteArray reason = response.status == 200 ? "OK" : "Status";
    QByteArray answer = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reason + "\r\n";
    answer += "Content-Type: " + response.contentType + "\r\n";
    for (const auto& [name, value] : response.headers)
        answer += name + ": " + value + "\r\n";
    if (response.delivery != Response::Delivery::whole) {
        answer += "Connection: close\r\n\r\n";
        socket->write(answer);
        stream(socket, response);
        emit requestServed(path);
        return;
    }
    const qint64 length = response.declaredLength >= 0 ? response.declaredLength : response.body.size();
    answer += "Content-Length: " + QByteArray::number(length) + "\r\n";
    answer += "Connection: close\r\n\r\n";
    answer += response.body;
    socket->write(answer);
    socket->disconnectFromHost();
    emit requestServed(path);
}

void FakeHttpServer::stream(QTcpSocket* socket, const Response& response)
{
    const QByteArray chunk = response.body.isEmpty() ? QByteArray(64 * 1024, 'x') : response.body;
    if (response.delivery == Response::Delivery::drip) {
        auto* timer = new QTimer(socket);
        connect(timer, &QTimer::timeout, socket, [socket, chunk] { socket->write(chunk); });
        timer->start(response.intervalMs);
        return;
    }
    // Keep a little queued and top it up as the client reads, so that neither
    // side's memory grows however long the client keeps reading.
    const auto topUp = [socket, chunk] {
        while (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < 4 * chunk.size())
            socket->write(chunk);
    };
    connect(socket, &QTcpSocket::bytesWritten, socket, topUp);
    topUp();
}

} // namespace vorlen::test
