/*
 * Answers text lines over a Unix stream socket, one reply line for each request line, driven by
 * the event loop through socket notifiers. listen() makes and binds the server, accept() registers
 * each connection in m_connections under its descriptor, read() splits the input into lines and
 * calls the answer function, and write() sends what the socket will take. close() is the one way
 * out for a connection. Since answering or writing may close it, code looks the descriptor up
 * again afterwards instead of keeping a reference.
 */
#include "platform/LocalLineServer.h"

#include "platform/Log.h"

#include <QFile>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace vorlen {

// What one client has in progress: `input` holds bytes not yet taken as a line, `output` the reply
// bytes not yet sent.
struct LocalLineServer::Connection {
    QByteArray input;
    QByteArray output;
    std::unique_ptr<QSocketNotifier> reading;
    std::unique_ptr<QSocketNotifier> writing;
    std::unique_ptr<QTimer> idle;
    // When it last asked or took part of an answer: the one idle longest
    // makes room for a new connection.
    quint64 activeAt = 0;
    // Answered what it may ask: closed once the answer is out.
    bool closesWhenWritten = false;
};

namespace {

// Asks the kernel who is at the other end, so the client has no say in the result. If the
// credentials cannot be read, the peer counts as another user.
bool isSameUser(int descriptor)
{
    ucred credentials {};
    socklen_t length = sizeof credentials;
    if (::getsockopt(descriptor, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return false;
    return credentials.uid == ::getuid();
}

} // namespace

// Gives null for an empty path or a failed bind; otherwise the server belongs to `parent`.
LocalLineServer* LocalLineServer::listen(const QString& path, Options options, Answer answer, const char* what,
    QObject* parent)
{
    if (path.isEmpty())
        return nullptr;
    auto* server = new LocalLineServer(options, std::move(answer), parent);
    if (!server->bind(path, what)) {
        delete server;
        return nullptr;
    }
    return server;
}

LocalLineServer::LocalLineServer(Options options, Answer answer, QObject* parent)
    : QObject(parent)
    , m_options(options)
    , m_answer(std::move(answer))
{
}

LocalLineServer::~LocalLineServer()
{
    // close() erases the entry it is given, so the first one is taken anew each time.
    while (!m_connections.empty())
        close(m_connections.begin()->first);
    // After a failed bind m_listener is -1, and the file at the path is left alone.
    if (m_listener >= 0) {
        ::close(m_listener);
        QFile::remove(m_path);
    }
}

bool LocalLineServer::bind(const QString& path, const char* what)
{
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // Measured in encoded bytes, not characters, with one byte kept for the terminating zero:
    // where sun_path has 108 bytes, the longest name is 107.
    if (name.size() >= qsizetype(sizeof address.sun_path)) {
        qCWarning(lcPlatform).noquote() << what << "could not listen on" << path << "(the path is too long)";
        return false;
    }
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    m_listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (m_listener < 0) {
        qCWarning(lcPlatform).noquote() << what << "has no socket:" << std::strerror(errno);
        return false;
    }
    // The file is made for the owner alone; a socket left at the path is a
    // crashed run's (the caller holds whatever makes the path its own).
    const mode_t mask = ::umask(0077);
    ::unlink(name.constData());
    const bool bound = ::bind(m_listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    // Saved at once, before a later call can change errno.
    const int bindError = errno;
    ::umask(mask);
    if (!bound || ::listen(m_listener, 8) != 0) {
        qCWarning(lcPlatform).noquote() << what << "could not listen on" << path << std::strerror(bound ? errno : bindError);
        ::close(m_listener);
        m_listener = -1;
        return false;
    }
    m_path = path;
    auto* accepting = new QSocketNotifier(m_listener, QSocketNotifier::Read, this);
    connect(accepting, &QSocketNotifier::activated, this, &LocalLineServer::accept);
    return true;
}

void LocalLineServer::accept()
{
    // Takes all waiting clients in one go; the listener does not block, so accept4() fails once
    // none is left and ends the loop.
    for (;;) {
        const int descriptor = ::accept4(m_listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (descriptor < 0)
            return;
        if (!isSameUser(descriptor)) {
            ::close(descriptor);
            continue;
        }
        // Room is made before the new connection is in the map, so it cannot be the one chosen to
        // go.
        makeRoom();
        auto connection = std::make_unique<Connection>();
        if (m_options.idleMilliseconds > 0) {
            connection->idle = std::make_unique<QTimer>();
            connection->idle->setSingleShot(true);
            connection->idle->setInterval(m_options.idleMilliseconds);
            connect(connection->idle.get(), &QTimer::timeout, this, [this, descriptor] { close(descriptor); });
        }
        noteActivity(*connection);
        connection->reading = std::make_unique<QSocketNotifier>(descriptor, QSocketNotifier::Read);
        connect(connection->reading.get(), &QSocketNotifier::activated, this, [this, descriptor] { read(descriptor); });
        connection->writing = std::make_unique<QSocketNotifier>(descriptor, QSocketNotifier::Write);
        // A socket with free buffer space is always writable, so this notifier would fire without
        // pause; write() enables it only while output is left over.
        connection->writing->setEnabled(false);
        connect(connection->writing.get(), &QSocketNotifier::activated, this, [this, descriptor] { write(descriptor); });
        m_connections[descriptor] = std::move(connection);
    }
}

// Works in two stages: first it empties the socket into `input`, then it answers the complete
// lines one by one. A trailing part without a newline stays in `input` for the next call.
void LocalLineServer::read(int descriptor)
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
            noteActivity(connection);
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        // Zero: the peer hung up; it may still have asked something first.
        ended = count == 0 || errno != EAGAIN;
        break;
    }
    // An answer may run a nested event loop: this socket is not read again
    // until its answer is on the way, so answers keep the order of the questions.
    connection.reading->setEnabled(false);
    for (;;) {
        const auto current = m_connections.find(descriptor);
        if (current == m_connections.end())
            return;
        Connection& asking = *current->second;
        if (asking.closesWhenWritten)
            break;
        QByteArray& input = asking.input;
        const qsizetype end = input.indexOf('\n');
        const qsizetype limit = m_options.maximumLineLength;
        // The limit excludes the newline. With a limit of 10, a line of 10 bytes passes and one of
        // 11 closes the connection; 11 bytes without a newline close it too, so input cannot pile
        // up while waiting for one.
        if (limit > 0 && (end > limit || (end < 0 && input.size() > limit))) {
            close(descriptor);
            return;
        }
        if (end < 0)
            break;
        const QByteArray line = input.left(end);
        input.remove(0, end + 1);
        std::optional<QByteArray> answer = m_answer(line);
        // The answer may have quit the program or closed this connection.
        const auto still = m_connections.find(descriptor);
        if (still == m_connections.end())
            return;
        // No answer means hanging up without a reply.
        if (!answer) {
            close(descriptor);
            return;
        }
        // A newline inside the answer would look like the end of the reply: "a\nb" goes out as "a
        // b" and one newline.
        answer->replace('\n', ' ');
        still->second->output += *answer + '\n';
        still->second->closesWhenWritten = m_options.oneRequestPerConnection;
        // Sent right away instead of waiting for the notifier. This may close the connection,
        // which the lookup at the top of the loop notices.
        write(descriptor);
    }
    if (ended)
        close(descriptor);
    else if (const auto still = m_connections.find(descriptor); still != m_connections.end())
        still->second->reading->setEnabled(!still->second->closesWhenWritten);
}

void LocalLineServer::write(int descriptor)
{
    const auto found = m_connections.find(descriptor);
    if (found == m_connections.end())
        return;
    Connection& connection = *found->second;
    while (!connection.output.isEmpty()) {
        // May take only part of the output; the rest stays queued. MSG_NOSIGNAL turns a vanished
        // peer into an error return, where SIGPIPE would by default end the process.
        const ssize_t count = ::send(descriptor, connection.output.constData(), size_t(connection.output.size()), MSG_NOSIGNAL);
        if (count > 0) {
            connection.output.remove(0, count);
            noteActivity(connection);
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        // The socket's buffer is full: the write notifier calls back when there is room again.
        if (count < 0 && errno == EAGAIN)
            break;
        close(descriptor);
        return;
    }
    if (connection.output.isEmpty() && connection.closesWhenWritten) {
        close(descriptor);
        return;
    }
    connection.writing->setEnabled(!connection.output.isEmpty());
}

void LocalLineServer::noteActivity(Connection& connection)
{
    // A counter instead of a clock: each value is given once, so makeRoom() finds no ties.
    connection.activeAt = ++m_activity;
    // Starting a running timer restarts it, so the idle time counts from the last activity.
    if (connection.idle)
        connection.idle->start();
}

void LocalLineServer::makeRoom()
{
    if (m_options.maximumConnections <= 0)
        return;
    // Leaves a place free for the newcomer: with a maximum of 4 and 4 open, one is closed, and the
    // new one makes 4 again. Zero or less means no limit.
    while (qsizetype(m_connections.size()) >= m_options.maximumConnections) {
        const auto longestIdle = std::min_element(m_connections.cbegin(), m_connections.cend(),
            [](const auto& a, const auto& b) { return a.second->activeAt < b.second->activeAt; });
        close(longestIdle->first);
    }
}

// Harmless for a descriptor that is already gone. The map entry is removed before the descriptor
// is closed, because the system may give the same number to the next client.
void LocalLineServer::close(int descriptor)
{
    const auto found = m_connections.find(descriptor);
    if (found == m_connections.end())
        return;
    // The notifiers and the timer stop before the descriptor goes; one of
    // them may be the sender of the signal this runs in, so they are
    // deleted later.
    std::unique_ptr<Connection> connection = std::move(found->second);
    m_connections.erase(found);
    // release() takes the notifiers out of the connection, whose destruction at the end of this
    // function would otherwise delete them at once.
    for (QSocketNotifier* notifier : { connection->reading.release(), connection->writing.release() }) {
        notifier->setEnabled(false);
        notifier->deleteLater();
    }
    // Null when the options set no idle time.
    if (QTimer* idle = connection->idle.release()) {
        idle->stop();
        idle->deleteLater();
    }
    ::close(descriptor);
}

} // namespace vorlen
