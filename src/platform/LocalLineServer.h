#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>

class QSocketNotifier;

namespace vorlen {

// A Unix socket that reads one request per line and writes one answer line
// for each, watched by the event loop. Qt's local sockets live in its network
// library, which the program loads only when something goes out to the
// network; a second start or a test driving the program must not pull it in.
// Only this user may connect: the socket is made for the owner alone, and a
// peer running as anyone else is hung up on. A server may bound how many
// connections it holds and how long one may sit idle, so that peers that
// connect and say nothing cannot hold its descriptors.
class LocalLineServer final : public QObject {
    Q_OBJECT
public:
    struct Options {
        // A request line longer than this hangs the connection up; 0 for no limit.
        qsizetype maximumLineLength = 0;
        // The connection is closed once the first answer is written.
        bool oneRequestPerConnection = false;
        // A connection that neither asks nor takes its answer for this long
        // is closed; 0 keeps it however long it waits.
        int idleMilliseconds = 0;
        // At most this many connections are held at once: a new one takes
        // the place of the one idle longest. 0 for no limit.
        int maximumConnections = 0;
    };
    // The answer to one line (without its newline); none hangs up.
    using Answer = std::function<std::optional<QByteArray>(const QByteArray& line)>;

    ~LocalLineServer() override;

    // Listens on `path`, replacing a socket file left there; null (and
    // logged under `what`) when it cannot.
    static LocalLineServer* listen(const QString& path, Options options, Answer answer, const char* what,
        QObject* parent = nullptr);

private:
    struct Connection;

    LocalLineServer(Options options, Answer answer, QObject* parent);
    bool bind(const QString& path, const char* what);
    void accept();
    void read(int descriptor);
    void write(int descriptor);
    void close(int descriptor);
    void noteActivity(Connection& connection);
    void makeRoom();

    Options m_options;
    Answer m_answer;
    QString m_path;
    int m_listener = -1;
    std::map<int, std::unique_ptr<Connection>> m_connections;
    // Counts the connections' activity, to tell which one is idle longest.
    quint64 m_activity = 0;
};

} // namespace vorlen
