#pragma once

#include <QObject>

#include <atomic>
#include <functional>
#include <memory>

namespace vorlen {

// Tells the program when to end although its main thread may be held by a
// call that waits on the user for as long as the user likes (the keyring's
// unlock prompt, which a start can meet before its main loop runs): a
// termination signal (SIGINT, SIGTERM, SIGHUP), the display's connection
// closing, or the session bus going away. A thread of its own watches for
// them; at the first it cuts such waits short (`interruptWaits`, on that
// thread) and then says so on the main thread (`ended`), once. A wait that
// does not end when asked (an unlock prompt whose keyring daemon lost its
// display or bus never answers the dismissal) would keep the main thread
// from hearing it: when it has not within `unansweredGraceMilliseconds`, the
// watch ends the process itself, as a kill would (everything the program
// saves is committed whole or not at all).
//
// One per process: it takes the three signals over while it lives.
class DesktopSessionWatch final : public QObject {
    Q_OBJECT
public:
    enum class Reason { none, terminationSignal, displayGone, sessionBusGone };
    static constexpr int unansweredGraceMilliseconds = 750;

    explicit DesktopSessionWatch(std::function<void()> interruptWaits, QObject* parent = nullptr);
    ~DesktopSessionWatch() override;
    DesktopSessionWatch(const DesktopSessionWatch&) = delete;
    DesktopSessionWatch& operator=(const DesktopSessionWatch&) = delete;

    // Watches the socket of the connection to the display server for its
    // other end closing. Call once, before or after the session bus.
    void watchDisplay(int socket);
    // Connects to the session bus (of DBUS_SESSION_BUS_ADDRESS) to learn when it goes.
    void watchSessionBus();

    // The start failed: an end the watch forces from now on reports a
    // failure, whatever asked for it.
    void noteFailedStart() { m_failedStart = true; }

    // The first reason to end, as soon as the watch's thread has seen it.
    Reason reason() const { return m_reason.load(); }

signals:
    void ended(vorlen::DesktopSessionWatch::Reason reason);

private:
    struct Loop;

    void end(Reason reason);

    std::function<void()> m_interruptWaits;
    std::atomic<Reason> m_reason = Reason::none;
    // The main thread took the news.
    std::atomic<bool> m_heard = false;
    std::atomic<bool> m_failedStart = false;
    std::unique_ptr<Loop> m_loop;
};

} // namespace vorlen
