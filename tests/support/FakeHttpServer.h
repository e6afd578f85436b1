#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QTcpServer>
#include <QUrl>

#include <functional>

namespace vorlen::test {

// A tiny HTTP/1.1 server on 127.0.0.1 for tests: each path answers with a
// fixed status and body (or a responder decides), every connection is closed
// after one answer. A response can be held back, so a test sees what the
// client does with a request still waiting, and the server can stop
// listening, so connections are refused.
class FakeHttpServer final : public QObject {
    Q_OBJECT
public:
    struct Request {
        QByteArray method;
        QString path;
        QByteArray body;
    };

    struct Response {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/json";
        // Never answered: the connection stays open until the client closes it.
        bool hold = false;
    };

    explicit FakeHttpServer(QObject* parent = nullptr);
    ~FakeHttpServer() override;

    // False when no loopback port could be bound.
    bool isListening() const { return m_server.isListening(); }
    // http://127.0.0.1:<port><path>
    QUrl url(const QString& path) const;
    void setResponse(const QString& path, Response response) { m_responses.insert(path, std::move(response)); }
    // Decides the answer to every request a fixed response does not cover.
    void setResponder(std::function<Response(const Request&)> responder) { m_responder = std::move(responder); }
    // Paths requested so far, in order.
    const QStringList& requestedPaths() const { return m_requested; }
    const QList<Request>& requests() const { return m_requests; }
    // Requests whose connection the client closed before they were answered.
    int unansweredClosedCount() const { return m_unansweredClosed; }
    // From now on connections to the port are refused.
    void stopListening() { m_server.close(); }

signals:
    void requestServed(const QString& path);
    void unansweredConnectionClosed(const QString& path);

private:
    void serve(QTcpSocket* socket);
    Response responseFor(const Request& request) const;

    QTcpServer m_server;
    QHash<QString, Response> m_responses;
    std::function<Response(const Request&)> m_responder;
    QStringList m_requested;
    QList<Request> m_requests;
    int m_unansweredClosed = 0;
};

} // namespace vorlen::test
