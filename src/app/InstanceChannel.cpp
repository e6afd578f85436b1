#include "app/InstanceChannel.h"

#include "platform/AppPaths.h"
#include "platform/GlobalShortcuts.h"
#include "platform/LocalLineServer.h"

#include <QDir>
#include <QFile>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vorlen {

namespace {

// No request is longer; a longer line is not one of ours.
constexpr qsizetype maximumRequestLength = 64;
// A second start asks at once and waits for its answer: a connection that
// says nothing for seconds is no second start, and a handful at once are
// all the keys bound to the shortcuts can make.
constexpr int idleMilliseconds = 5000;
constexpr int maximumConnections = 8;

// Waits for `events` on `fd` until the deadline; false on a time-out or error.
bool waitFor(int fd, short events, int timeoutMs)
{
    pollfd descriptor { fd, events, 0 };
    for (;;) {
        const int ready = ::poll(&descriptor, 1, timeoutMs);
        if (ready < 0 && errno == EINTR)
            continue;
        return ready > 0 && (descriptor.revents & events);
    }
}

} // namespace

QString InstanceChannel::socketPath()
{
    const QString folder = AppPaths::runtimeDirectory();
    return folder.isEmpty() ? QString() : QDir(folder).filePath(QStringLiteral("instance.socket"));
}

std::optional<bool> InstanceChannel::send(const QString& option, int timeoutMs)
{
    const QByteArray path = QFile::encodeName(socketPath());
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    if (path.isEmpty() || size_t(path.size()) >= sizeof address.sun_path)
        return std::nullopt;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return std::nullopt;
    std::optional<bool> result;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        const QByteArray line = option.toUtf8() + '\n';
        if (::send(fd, line.constData(), size_t(line.size()), MSG_NOSIGNAL) == line.size()) {
            QByteArray answer;
            char buffer[64];
            while (!answer.contains('\n') && waitFor(fd, POLLIN, timeoutMs)) {
                const ssize_t got = ::read(fd, buffer, sizeof buffer);
                if (got <= 0)
                    break;
                answer.append(buffer, got);
            }
            if (answer.contains('\n'))
                result = answer.trimmed() == "ok";
        }
    }
    ::close(fd);
    return result;
}

QObject* InstanceChannel::listen(std::function<bool(const QString&)> handle, QObject* parent)
{
    // The instance lock is held: a socket left at the path is a crashed run's.
    return LocalLineServer::listen(socketPath(), { .maximumLineLength = maximumRequestLength, .oneRequestPerConnection = true, .idleMilliseconds = idleMilliseconds,
            .maximumConnections = maximumConnections },
        [handle = std::move(handle)](const QByteArray& raw) -> std::optional<QByteArray> {
            const QString line = QString::fromUtf8(raw).trimmed();
            const std::optional<QString> request = GlobalShortcuts::shortcutForCommandLineOption(line);
            const bool taken = request && handle(*request);
            return QByteArray(request ? (taken ? "ok" : "refused") : "unknown");
        },
        "A second start's channel", parent);
}

} // namespace vorlen
