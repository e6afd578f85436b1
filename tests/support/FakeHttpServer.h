#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QTcpServer>
#include <QUrl>

#include <functional>
#include <utility>

namespace vorlen::test {

// A tiny HTTP/1.1 server on 127.0.0.1 (or another loopback address) for
// tests: each path answers with a fixed status and body (or a responder
// decides), every connection is closed after one answer. A path registered
// without a query also answers requests for it with any query. Bodies can
// trickle or never end, a response can be held back (so a test sees what the
// client does with a request still waiting), the server can stop listening
// (so connections are refused), and every request is logged with its headers.
class FakeHttpServer final : public QObject {
    Q_OBJECT
public:
    using Headers = QList<std::pair<QByteArray, QByteArray>>;

    struct Response {
        // How the body goes out.
        enum class Delivery {
            whole,    // at once, with its Content-Length
            drip,     // `body` again every `intervalMs`, without end or length
            endless,  // `body` again as fast as the client reads, without end or length
        };

        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/json";
        // Further header lines (Location, Set-Cookie, ...), in order.
        Headers headers = {};
        Delivery delivery = Delivery::whole;
        int intervalMs = 100;
        // Sent as Content-Length in place of the body's size when not negative.
        qint64 declaredLength = -1;
        // Never answered: the connection stays open until the client closes it.
        bool hold = false;
    };

    struct Request {
        QByteArray method;
        QString path; // the request target, with its query
        Headers headers;
        QByteArray body;

        QByteArray header(const QByteArray& name) const;
    };

    explicit FakeHttpServer(QObject* parent = nullptr);
    // Listens on `address` (a loopback address) instead of 127.0.0.1.
    explicit FakeHttpServer(const QHostAddress& address, QObject* parent = nullptr);
    ~FakeHttpServer() override;

    // False when no loopback port could be bound.
    bool isListening() const { return m_server.isListening(); }
    // http://127.0.0.1:<port><path>
    QUrl url(const QString& path) const;
    QHostAddress address() const { return m_server.serverAddress(); }
    quint16 port() const { return m_server.serverPort(); }
    void setResponse(const QString& path, Response response) { m_responses.insert(path, std::move(response)); }
    // Decides the answer to every request a fixed response does not cover.
    void setResponder(std::function<Response(const Request&)> responder) { m_responder = std::move(responder); }
    // Paths requested so far, in order.
    const QStringList& requestedPaths() const { return m_requested; }
    // Requests so far, in order, with their headers.
    const QList<Request>& requests() const { return m_requests; }
    // Connections accepted so far, whether or not they sent a request.
    int connectionCount() const { return m_connections; }
    // Requests whose connection the client closed before they were answered.
    int unansweredClosedCount() const { return m_unansweredClosed; }
    // From now on connections to the port are refused.
    void stopListening() { m_server.close(); }

signals:
    void requestServed(const QString& path);
    void unansweredConnectionClosed(const QString& path);

private:
    void serve(QTcpSocket* socket);
    void stream(QTcpSocket* socket, const Response& response);
    Response responseFor(const Request& request) const;

    QTcpServer m_server;
    QHash<QString, Response> m_responses;
    std::function<Response(const Request&)> m_responder;
    QStringList m_requested;
    QList<Request> m_requests;
    int m_connections = 0;
    int m_unansweredClosed = 0;
};

} // namespace vorlen::test
