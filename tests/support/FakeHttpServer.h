#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QStringList>
#include <QTcpServer>
#include <QUrl>

namespace vorlen::test {

// A tiny HTTP/1.1 server on 127.0.0.1 for tests: each path answers with a
// fixed status and body, every connection is closed after one answer.
class FakeHttpServer final : public QObject {
    Q_OBJECT
public:
    struct Response {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/json";
    };

    explicit FakeHttpServer(QObject* parent = nullptr);

    // False when no loopback port could be bound.
    bool isListening() const { return m_server.isListening(); }
    // http://127.0.0.1:<port><path>
    QUrl url(const QString& path) const;
    void setResponse(const QString& path, Response response) { m_responses.insert(path, std::move(response)); }
    // Paths requested so far, in order.
    const QStringList& requestedPaths() const { return m_requested; }

signals:
    void requestServed(const QString& path);

private:
    void serve(QTcpSocket* socket);

    QTcpServer m_server;
    QHash<QString, Response> m_responses;
    QStringList m_requested;
};

} // namespace vorlen::test
