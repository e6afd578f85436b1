#pragma once

#include <QObject>
#include <QString>

#include <functional>

class QLocalServer;

namespace vorlen {

// A remote control for the program's own end-to-end tests. It does nothing
// unless VORLEN_TEST_CONTROL names a local socket: then the program listens
// there, reads one command per line and answers each with one line.
class TestControl final : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<QString(const QString& command, const QString& argument)>;

    // The socket VORLEN_TEST_CONTROL names, empty when the program does not
    // run under its own end-to-end tests.
    static QString requestedSocketName();
    // Listens on `name`; returns null when it is empty or cannot be listened on.
    static TestControl* listenOn(const QString& name, Handler handler, QObject* parent = nullptr);

private:
    TestControl(Handler handler, QObject* parent);
    bool listen(const QString& name);

    Handler m_handler;
    QLocalServer* m_server = nullptr;
};

} // namespace vorlen
