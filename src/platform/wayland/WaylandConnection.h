#pragma once

#include <QByteArray>
#include <QMetaObject>
#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>

struct wl_display;
struct wl_interface;
struct wl_registry;
struct wl_seat;
class QSocketNotifier;

namespace vorlen {

// The program's own connection to the Wayland compositor, apart from the
// toolkit's (which may not exist: Qt can draw through XWayland). It keeps the
// registry's globals with the versions offered, binds what the services ask
// for, and dispatches events from the Qt event loop of the thread that made it.
//
// The clipboard's content travels through pipes, never through the
// connection, so a client that is slow to answer a read holds up nothing here.
// Another thread may read the connection for an event queue of its own
// (WaylandSourceServer): events it reads for this one are dispatched here.
class WaylandConnection final : public QObject {
    Q_OBJECT
public:
    struct Global {
        std::uint32_t name = 0;
        QByteArray interface;
        std::uint32_t version = 0;
    };

    // Connects to `socket` (a name in $XDG_RUNTIME_DIR or an absolute path),
    // or to $WAYLAND_DISPLAY when empty, and reads the globals. None when no
    // compositor answers.
    static std::shared_ptr<WaylandConnection> open(const QString& socket = {});
    ~WaylandConnection() override;
    WaylandConnection(const WaylandConnection&) = delete;
    WaylandConnection& operator=(const WaylandConnection&) = delete;

    // False once the compositor went away or ended the connection for a
    // protocol error; every request is then dropped.
    bool isValid() const;
    wl_display* display() const { return m_display; }

    // The global of an interface as the compositor offers it, if it does.
    std::optional<Global> global(const char* interface) const;
    bool offers(const char* interface) const { return global(interface).has_value(); }
    // Every global offered, by interface name (the first of each).
    const std::map<QByteArray, Global>& globals() const { return m_globals; }

    // Binds the global of `interface` at the lower of the version offered
    // and `highestVersion`, which is the newest this program speaks. Null
    // when the interface is not offered.
    template <class Proxy>
    Proxy* bind(const wl_interface& interface, std::uint32_t highestVersion, std::uint32_t* boundVersion = nullptr)
    {
        return static_cast<Proxy*>(bindGlobal(interface, highestVersion, boundVersion));
    }

    // The first seat: clipboards, keyboards and activation are per seat.
    wl_seat* seat() const { return m_seat; }

    // Sends what is queued and waits (at most `timeoutMs`) until the
    // compositor has answered everything sent so far, dispatching the events
    // that arrive meanwhile. False on a time-out or a broken connection.
    bool roundtrip(int timeoutMs = 1000);
    // Sends queued requests now rather than when the event loop next sleeps.
    void flush();
    // Dispatches the events the compositor has sent so far, without waiting
    // for more: a reader that polls sees the latest state.
    void dispatchAvailable();
    // Asks the connection's thread to dispatch, soon, what another thread
    // read from the socket for it: the socket is quiet then, and nothing
    // else would wake it. Any thread may ask.
    void dispatchSoon();

signals:
    // The compositor ended the connection (it quit, or answered a protocol
    // error, which the log names). Said once.
    void disconnected();

private:
    WaylandConnection() = default;
    void* bindGlobal(const wl_interface& interface, std::uint32_t highestVersion, std::uint32_t* boundVersion);
    void dispatchIncoming();
    // Says this thread will read (false: the connection broke).
    bool prepareRead();
    void dispatchQueued();
    void checkError();
    static void handleGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version);
    static void handleGlobalRemove(void* data, wl_registry* registry, std::uint32_t name);

    wl_display* m_display = nullptr;
    wl_registry* m_registry = nullptr;
    wl_seat* m_seat = nullptr;
    std::map<QByteArray, Global> m_globals;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QMetaObject::Connection m_aboutToBlock;
    bool m_reportedError = false;
    std::atomic<bool> m_dispatchAsked = false;
};

} // namespace vorlen
