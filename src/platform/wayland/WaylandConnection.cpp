#include "platform/wayland/WaylandConnection.h"

#include "platform/Log.h"

#include <QAbstractEventDispatcher>
#include <QDeadlineTimer>
#include <QSocketNotifier>

#include <wayland-client.h>

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace vorlen {

namespace {

// The newest wl_seat this program speaks: it only names the seat in requests.
constexpr std::uint32_t seatVersion = 1;
constexpr int connectTimeoutMs = 15000;

} // namespace

std::shared_ptr<WaylandConnection> WaylandConnection::open(const QString& socket)
{
    const QByteArray name = socket.toLocal8Bit();
    wl_display* display = wl_display_connect(name.isEmpty() ? nullptr : name.constData());
    if (!display)
        return nullptr;
    std::shared_ptr<WaylandConnection> connection(new WaylandConnection);
    connection->m_display = display;
    connection->m_registry = wl_display_get_registry(display);
    static const wl_registry_listener registryListener { &WaylandConnection::handleGlobal, &WaylandConnection::handleGlobalRemove };
    wl_registry_add_listener(connection->m_registry, &registryListener, connection.get());
    // KWin answers a new client only once it has looked up the client's
    // desktop entry, which after a change of the entries means rebuilding
    // its database of them: seconds on a busy machine.
    if (!connection->roundtrip(connectTimeoutMs)) {
        qCWarning(lcPlatform) << "Wayland: the compositor did not list its globals";
        return nullptr;
    }
    connection->m_seat = connection->bind<wl_seat>(wl_seat_interface, seatVersion);

    WaylandConnection* self = connection.get();
    connection->m_notifier = std::make_unique<QSocketNotifier>(wl_display_get_fd(display), QSocketNotifier::Read);
    QObject::connect(connection->m_notifier.get(), &QSocketNotifier::activated, self, [self] { self->dispatchIncoming(); });
    // Events read while waiting for a reply stay queued with the socket
    // quiet, and requests wait in the buffer: both are seen to before the
    // event loop sleeps.
    if (auto* dispatcher = QAbstractEventDispatcher::instance(self->thread()))
        connection->m_aboutToBlock = QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, self, [self] { self->dispatchQueued(); });
    connection->flush();
    return connection;
}

WaylandConnection::~WaylandConnection()
{
    QObject::disconnect(m_aboutToBlock);
    m_notifier.reset();
    if (m_seat)
        wl_proxy_destroy(reinterpret_cast<wl_proxy*>(m_seat));
    if (m_registry)
        wl_registry_destroy(m_registry);
    if (m_display)
        wl_display_disconnect(m_display);
}

bool WaylandConnection::isValid() const
{
    return m_display && wl_display_get_error(m_display) == 0;
}

std::optional<WaylandConnection::Global> WaylandConnection::global(const char* interface) const
{
    const auto found = m_globals.find(QByteArray(interface));
    if (found == m_globals.end())
        return std::nullopt;
    return found->second;
}

void* WaylandConnection::bindGlobal(const wl_interface& interface, std::uint32_t highestVersion, std::uint32_t* boundVersion)
{
    const std::optional<Global> offered = global(interface.name);
    if (!offered || !isValid())
        return nullptr;
    const std::uint32_t version = std::min(offered->version, highestVersion);
    if (boundVersion)
        *boundVersion = version;
    return wl_registry_bind(m_registry, offered->name, &interface, version);
}

void WaylandConnection::handleGlobal(void* data, wl_registry*, std::uint32_t name, const char* interface, std::uint32_t version)
{
    auto* self = static_cast<WaylandConnection*>(data);
    const QByteArray key(interface);
    // Several outputs or seats share a name: the first one stands for them.
    if (!self->m_globals.contains(key))
        self->m_globals.emplace(key, Global { name, key, version });
}

void WaylandConnection::handleGlobalRemove(void* data, wl_registry*, std::uint32_t name)
{
    auto* self = static_cast<WaylandConnection*>(data);
    std::erase_if(self->m_globals, [name](const auto& entry) { return entry.second.name == name; });
}

void WaylandConnection::flush()
{
    if (isValid())
        wl_display_flush(m_display);
}

void WaylandConnection::dispatchIncoming()
{
    if (!isValid())
        return checkError();
    // Not a read at once: another thread may have read what the notifier
    // saw, and a read with nothing to read waits for the other thread's.
    dispatchAvailable();
}

bool WaylandConnection::prepareRead()
{
    // The queue is emptied first, as the connection asks. The connection
    // may break meanwhile (another thread reading it too finds out): what
    // is queued then stays queued, and there is nothing more to read.
    while (wl_display_prepare_read(m_display) != 0) {
        if (wl_display_dispatch_pending(m_display) < 0)
            return false;
    }
    return true;
}

void WaylandConnection::dispatchSoon()
{
    if (m_dispatchAsked.exchange(true))
        return;
    QMetaObject::invokeMethod(this, [this] {
        m_dispatchAsked = false;
        dispatchQueued();
    }, Qt::QueuedConnection);
}

void WaylandConnection::dispatchAvailable()
{
    if (!isValid())
        return;
    if (!prepareRead())
        return checkError();
    pollfd descriptor { wl_display_get_fd(m_display), POLLIN, 0 };
    if (::poll(&descriptor, 1, 0) > 0) {
        if (wl_display_read_events(m_display) == 0)
            wl_display_dispatch_pending(m_display);
    } else {
        wl_display_cancel_read(m_display);
    }
    wl_display_flush(m_display);
    checkError();
}

void WaylandConnection::dispatchQueued()
{
    if (!isValid())
        return;
    wl_display_dispatch_pending(m_display);
    wl_display_flush(m_display);
    checkError();
}

bool WaylandConnection::roundtrip(int timeoutMs)
{
    if (!isValid())
        return false;
    bool answered = false;
    wl_callback* callback = wl_display_sync(m_display);
    static const wl_callback_listener listener { [](void* data, wl_callback*, std::uint32_t) { *static_cast<bool*>(data) = true; } };
    wl_callback_add_listener(callback, &listener, &answered);
    const QDeadlineTimer deadline(timeoutMs);
    while (!answered && isValid()) {
        if (!prepareRead())
            break;
        if (answered) {
            wl_display_cancel_read(m_display);
            break;
        }
        wl_display_flush(m_display);
        pollfd descriptor { wl_display_get_fd(m_display), POLLIN, 0 };
        const int ready = ::poll(&descriptor, 1, int(std::max<qint64>(deadline.remainingTime(), 0)));
        if (ready <= 0) {
            wl_display_cancel_read(m_display);
            if (ready < 0 && errno == EINTR)
                continue;
            break;
        }
        if (wl_display_read_events(m_display) == 0)
            wl_display_dispatch_pending(m_display);
    }
    wl_callback_destroy(callback);
    checkError();
    if (!answered && isValid())
        qCWarning(lcPlatform) << "Wayland: the compositor did not answer within" << timeoutMs << "ms";
    return answered;
}

void WaylandConnection::checkError()
{
    if (!m_display || m_reportedError)
        return;
    const int error = wl_display_get_error(m_display);
    if (error == 0)
        return;
    m_reportedError = true;
    if (error == EPROTO) {
        const wl_interface* interface = nullptr;
        std::uint32_t id = 0;
        const std::uint32_t code = wl_display_get_protocol_error(m_display, &interface, &id);
        qCWarning(lcPlatform).nospace() << "Wayland: the compositor ended the connection for protocol error " << code
                                        << " on " << (interface ? interface->name : "an unknown interface") << "@" << id;
    } else {
        qCWarning(lcPlatform) << "Wayland: the connection to the compositor broke:" << std::strerror(error);
    }
    if (m_notifier)
        m_notifier->setEnabled(false);
    emit disconnected();
}

} // namespace vorlen
