#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <memory>

class QSocketNotifier;

namespace vorlen {

// A remote control for the program's own end-to-end tests. It does nothing
// unless VORLEN_TEST_CONTROL names a local socket: then the program listens
// there, reads one command per line and answers each with one line.
//
// A plain Unix socket watched by the event loop: the program's network
// library is loaded only when something goes out to the network, and a run
// under its own tests must start as light as a user's.
class TestControl final : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<QString(const QString& command, const QString& argument)>;

    ~TestControl() override;

    // The socket VORLEN_TEST_CONTROL names, empty when the program does not
    // run under its own end-to-end tests.
    static QString requestedSocketName();
    // Listens on `path`; returns null when it is empty or cannot be listened on.
    static TestControl* listenOn(const QString& path, Handler handler, QObject* parent = nullptr);

private:
    struct Connection;

    TestControl(Handler handler, QObject* parent);
    bool listen(const QString& path);
    void accept();
    void read(int descriptor);
    void write(int descriptor);
    void close(int descriptor);

    Handler m_handler;
    QString m_path;
    int m_listener = -1;
    QSocketNotifier* m_accepting = nullptr;
    std::map<int, std::unique_ptr<Connection>> m_connections;
};

} // namespace vorlen
