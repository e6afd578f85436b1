/*
 * Lets an outside process drive the program through a local socket. listenOn builds the control
 * and returns it once listen has succeeded; from then on the event loop does the work. Each
 * connection gets its own line reader, and the lines of all connections go to the same handler.
 */
#include "testcontrol/TestControl.h"

#include "platform/Log.h"

#include <QLocalServer>
#include <QLocalSocket>

namespace vorlen {

QString TestControl::requestedSocketName()
{
    return qEnvironmentVariable("VORLEN_TEST_CONTROL");
}

TestControl* TestControl::listenOn(const QString& name, Handler handler, QObject* parent)
{
    if (name.isEmpty())
        return nullptr;
    auto* control = new TestControl(std::move(handler), parent);
    if (!control->listen(name)) {
        delete control;
        return nullptr;
    }
    return control;
}

TestControl::TestControl(Handler handler, QObject* parent)
    : QObject(parent)
    , m_handler(std::move(handler))
    , m_server(new QLocalServer(this))
{
}

bool TestControl::listen(const QString& name)
{
    // Only this user may drive the program.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // On Unix a crashed run leaves its socket file behind, and listen would fail on it.
    QLocalServer::removeServer(name);
    if (!m_server->listen(name)) {
        qCWarning(lcApp) << "Test control could not listen on" << name << m_server->errorString();
        return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
                // One readyRead may bring half a line or several; an unfinished line waits in the
                // socket's buffer.
                while (socket->canReadLine()) {
                    const QString line = QString::fromUtf8(socket->readLine()).trimmed();
                    // Splits at the first space: "widget-rect Save As" gives "widget-rect" and
                    // "Save As".
                    const qsizetype space = line.indexOf(u' ');
                    const QString command = space < 0 ? line : line.left(space);
                    const QString argument = space < 0 ? QString() : line.mid(space + 1);
                    QString answer = m_handler(command, argument);
                    // A line break inside the answer would end it early for the other side.
                    answer.replace(u'\n', u' ');
                    socket->write(answer.toUtf8() + '\n');
                    socket->flush();
                }
            });
        }
    });
    return true;
}

} // namespace vorlen
