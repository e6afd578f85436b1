/*
 * Splits each line a local socket receives into a command and its argument, and returns the
 * handler's answer as UTF-8.
 */
#include "app/TestControl.h"

#include "platform/LocalLineServer.h"

namespace vorlen {

QString TestControl::requestedSocketName()
{
    return qEnvironmentVariable("VORLEN_TEST_CONTROL");
}

QObject* TestControl::listenOn(const QString& path, Handler handler, QObject* parent)
{
    return LocalLineServer::listen(path, {},
        [handler = std::move(handler)](const QByteArray& raw) -> std::optional<QByteArray> {
            const QString line = QString::fromUtf8(raw).trimmed();
            // Only the first space splits, so "folder-part tab My Notes" gives "folder-part" and
            // "tab My Notes"; without a space the argument is empty.
            const qsizetype space = line.indexOf(u' ');
            const QString command = space < 0 ? line : line.left(space);
            const QString argument = space < 0 ? QString() : line.mid(space + 1);
            return handler(command, argument).toUtf8();
        },
        "Test control", parent);
}

} // namespace vorlen
