#pragma once

#include <QObject>
#include <QString>

#include <functional>

namespace vorlen {

// A remote control for the program's own end-to-end tests. It does nothing
// unless VORLEN_TEST_CONTROL names a local socket: then the program listens
// there, reads one command per line and answers each with one line.
class TestControl final {
public:
    using Handler = std::function<QString(const QString& command, const QString& argument)>;

    // The socket VORLEN_TEST_CONTROL names, empty when the program does not
    // run under its own end-to-end tests.
    static QString requestedSocketName();
    // Listens on `path`; returns null when it is empty or cannot be listened on.
    static QObject* listenOn(const QString& path, Handler handler, QObject* parent = nullptr);
};

} // namespace vorlen
