#include "app/TestControl.h"

#include "platform/Log.h"

#include <QFile>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace vorlen {

struct TestControl::Connection {
    QByteArray input;
    QByteArray output;
    std::unique_ptr<QSocketNotifier> reading;
    std::unique_ptr<QSocketNotifier> writing;
};

QString TestControl::requestedSocketName()
{
    return qEnvironmentVariable("VORLEN_TEST_CONTROL");
}

TestControl* TestControl::listenOn(const QString& path, Handler handler, QObject* parent)
{
    if (path.isEmpty())
        return nullptr;
    auto* control = new TestControl(std::move(handler), parent);
    if (!control->listen(path)) {
        delete control;
        return nullptr;
    }
    return control;
}

TestControl::TestControl(Handler handler, QObject* parent)
    : QObject(parent)
    , m_handler(std::move(handler))
{
}

TestControl::~TestControl()
{
    while (!m_connections.empty())
        close(m_connections.begin()->first);
    if (m_listener >= 0) {
        ::close(m_listener);
        QFile::remove(m_path);
    }
}

bool TestControl::listen(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    if (name.size() >= qsizetype(sizeof address.sun_path)) {
        qCWarning(lcApp) << "Test control could not listen on" << path << "(the path is too long)";
        return false;
    }
    std::memcpy(address.sun_path, name.constData(), name.size());
    m_listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (m_listener < 0) {
        qCWarning(lcApp) << "Test control has no socket:" << std::strerror(errno);
        return false;
    }
    // Only this user may drive the program.
    const mode_t mask = ::umask(0077);
    ::unlink(name.constData());
    const bool bound = ::bind(m_listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    const int bindError = errno;
    ::umask(mask);
    if (!bound || ::listen(m_listener, 8) != 0) {
        qCWarning(lcApp) << "Test control could not listen on" << path << std::strerror(bound ? errno : bindError);
        ::close(m_listener);
        m_listener = -1;
        return false;
    }
    m_path = path;
    m_accepting = new QSocketNotifier(m_listener, QSocketNotifier::Read, this);
    connect(m_accepting, &QSocketNotifier::activated, this, &TestControl::accept);
    return true;
}

void TestControl::accept()
{
    for (;;) {
        const int descriptor = ::accept4(m_listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (descriptor < 0)
            return;
        auto connection = std::make_unique<Connection>();
        connection->reading = std::make_unique<QSocketNotifier>(descriptor, QSocketNotifier::Read);
        connect(connection->reading.get(), &QSocketNotifier::activated, this, [this, descriptor] { read(descriptor); });
        connection->writing = std::make_unique<QSocketNotifier>(descriptor, QSocketNotifier::Write);
        connection->writing->setEnabled(false);
        connect(connection->writing.get(), &QSocketNotifier::activated, this, [this, descriptor] { write(descriptor); });
        m_connections[descriptor] = std::move(connection);
    }
}

void TestControl::read(int descriptor)
{
    const auto found = m_connections.find(descriptor);
    if (found == m_connections.end())
        return;
    Connection& connection = *found->second;
    char buffer[4096];
    bool ended = false;
    for (;;) {
        const ssize_t count = ::recv(descriptor, buffer, sizeof buffer, 0);
        if (count > 0) {
            connection.input.append(buffer, count);
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        // Zero: the test hung up; it may still have asked something first.
        ended = count == 0 || errno != EAGAIN;
        break;
    }
    // A command may run a nested event loop: this socket is not read again
    // until its answer is on the way, so answers keep the order of the questions.
    connection.reading->setEnabled(false);
    for (;;) {
        const auto current = m_connections.find(descriptor);
        if (current == m_connections.end())
            return;
        QByteArray& input = current->second->input;
        const qsizetype end = input.indexOf('\n');
        if (end < 0)
            break;
        const QString line = QString::fromUtf8(input.left(end)).trimmed();
        input.remove(0, end + 1);
        const qsizetype space = line.indexOf(u' ');
        const QString command = space < 0 ? line : line.left(space);
        const QString argument = space < 0 ? QString() : line.mid(space + 1);
        QString answer = m_handler(command, argument);
        answer.replace(u'\n', u' ');
        // The handler may have quit the program or closed this connection.
        const auto still = m_connections.find(descriptor);
        if (still == m_connections.end())
            return;
        still->second->output += answer.toUtf8() + '\n';
        write(descriptor);
        if (m_connections.find(descriptor) == m_connections.end())
            return;
    }
    if (ended)
        close(descriptor);
    else if (const auto still = m_connections.find(descriptor); still != m_connections.end())
        still->second->reading->setEnabled(true);
}

void TestControl::write(int descriptor)
{
    const auto found = m_connections.find(descriptor);
    if (found == m_connections.end())
        return;
    Connection& connection = *found->second;
    while (!connection.output.isEmpty()) {
        const ssize_t count = ::send(descriptor, connection.output.constData(), connection.output.size(), MSG_NOSIGNAL);
        if (count > 0) {
            connection.output.remove(0, count);
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 && errno == EAGAIN)
            break;
        close(descriptor);
        return;
    }
    connection.writing->setEnabled(!connection.output.isEmpty());
}

void TestControl::close(int descriptor)
{
    const auto found = m_connections.find(descriptor);
    if (found == m_connections.end())
        return;
    // The notifiers stop watching before the descriptor goes; one of them may
    // be the sender of the signal this runs in, so they are deleted later.
    std::unique_ptr<Connection> connection = std::move(found->second);
    m_connections.erase(found);
    for (QSocketNotifier* notifier : { connection->reading.release(), connection->writing.release() }) {
        notifier->setEnabled(false);
        notifier->deleteLater();
    }
    ::close(descriptor);
}

} // namespace vorlen
