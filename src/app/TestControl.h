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

    // Whether the program runs under its own end-to-end tests, which must never
    // reach past the machine: link previews then ask only their disk cache.
    static bool isRequested();
    // Starts listening when the variable is set; returns null otherwise.
    static TestControl* startIfRequested(Handler handler, QObject* parent = nullptr);

    QString serverName() const;

private:
    TestControl(Handler handler, QObject* parent);
    bool listen(const QString& name);

    Handler m_handler;
    QLocalServer* m_server = nullptr;
};

} // namespace vorlen
