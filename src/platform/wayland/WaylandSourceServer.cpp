#include "platform/wayland/WaylandSourceServer.h"

#include "platform/Log.h"
#include "platform/wayland/WaylandConnection.h"

#include <QDeadlineTimer>

#include <wayland-client.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <map>
#include <mutex>
#include <thread>

namespace vorlen {

namespace {

// A reader that takes nothing for this long has stopped reading.
constexpr int stalledReaderMs = 10000;
// Nor is any reader written to for longer than this, however it trickles.
constexpr int longestTransferMs = 60000;
// Readers served at once; past this, the one waiting longest is given up,
// so that a requester opening reads without end costs descriptors only
// up to here and never turns a new paste away.
constexpr size_t mostTransfers = 64;

// A reader that stops reading leaves this program writing into a pipe with
// no reader: that is an error to handle, not a reason to end the program.
void ignoreBrokenPipes()
{
    static const bool ignored = [] {
        struct sigaction action = {};
        action.sa_handler = SIG_IGN;
        sigemptyset(&action.sa_mask);
        return ::sigaction(SIGPIPE, &action, nullptr) == 0;
    }();
    Q_UNUSED(ignored);
}

struct Transfer {
    int fd = -1;
    QByteArray bytes;
    qsizetype offset = 0;
    QDeadlineTimer quiet { stalledReaderMs };
    QDeadlineTimer whole { longestTransferMs };
};

} // namespace

struct WaylandSourceServer::State {
    WaylandConnection& connection;
    wl_display* display = nullptr;
    wl_event_queue* queue = nullptr;
    int wakeFd = -1;
    std::thread thread;
    std::atomic<bool> stopping = false;

    // Held while the queue dispatches, on whichever thread.
    std::mutex dispatching;

    // What each source offers, and readers waiting to be written to.
    std::mutex lock;
    struct Served {
        quint64 serial;
        Entries entries;
    };
    std::map<Source*, Served> served;
    quint64 lastSerial = 0;
    std::vector<Transfer> arriving;

    std::function<void(quint64)> cancelledServing;

    State(WaylandConnection& c, std::function<void(quint64)> cancelled)
        : connection(c)
        , cancelledServing(std::move(cancelled))
    {
    }

    void wake() const
    {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(wakeFd, &one, sizeof one);
    }

    // False once the connection broke (its events are no longer dispatched).
    bool dispatch()
    {
        const std::lock_guard<std::mutex> locked(dispatching);
        return wl_display_dispatch_queue_pending(display, queue) >= 0;
    }

    void run();
};

namespace {

// Writes what the pipe takes now. True when the transfer ended: written
// in full, or the reader went.
bool writeMore(Transfer& transfer)
{
    while (transfer.offset < transfer.bytes.size()) {
        const ssize_t written = ::write(transfer.fd, transfer.bytes.constData() + transfer.offset,
            size_t(transfer.bytes.size() - transfer.offset));
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return false;
        if (written <= 0)
            return true;
        transfer.offset += written;
        transfer.quiet = QDeadlineTimer(stalledReaderMs);
    }
    return true;
}

void end(Transfer& transfer)
{
    if (transfer.fd >= 0)
        ::close(transfer.fd);
    transfer.fd = -1;
}

} // namespace

void WaylandSourceServer::State::run()
{
    const int displayFd = wl_display_get_fd(display);
    bool reading = true;
    std::vector<Transfer> transfers;
    std::vector<pollfd> descriptors;
    for (;;) {
        // The connection is read by whichever thread is there first; each
        // dispatches its own queue. Ours is emptied before this thread
        // says it will read, as the connection asks.
        bool prepared = false;
        while (reading && !prepared) {
            if (wl_display_prepare_read_queue(display, queue) == 0)
                prepared = true;
            else if (!dispatch())
                reading = false;
        }

        {
            const std::lock_guard<std::mutex> locked(lock);
            for (Transfer& transfer : arriving)
                transfers.push_back(std::move(transfer));
            arriving.clear();
        }
        while (transfers.size() > mostTransfers) {
            qCWarning(lcPlatform) << "Wayland clipboard: too many readers at once; the longest waiting is given up";
            end(transfers.front());
            transfers.erase(transfers.begin());
        }

        descriptors.clear();
        descriptors.push_back({ wakeFd, POLLIN, 0 });
        descriptors.push_back({ prepared ? displayFd : -1, POLLIN, 0 });
        qint64 waitMs = -1;
        for (const Transfer& transfer : transfers) {
            descriptors.push_back({ transfer.fd, POLLOUT, 0 });
            const qint64 left = std::min(transfer.quiet.remainingTime(), transfer.whole.remainingTime());
            waitMs = waitMs < 0 ? left : std::min(waitMs, left);
        }
        const int ready = ::poll(descriptors.data(), descriptors.size(), int(std::clamp<qint64>(waitMs, -1, 60000)));

        if (prepared) {
            if (ready > 0 && descriptors[1].revents != 0) {
                if (wl_display_read_events(display) != 0) {
                    reading = false;
                } else {
                    reading = dispatch();
                }
                // What was read for the connection's own thread waits
                // there with the socket quiet.
                connection.dispatchSoon();
            } else {
                wl_display_cancel_read(display);
            }
        }
        if (ready > 0 && descriptors[0].revents != 0) {
            std::uint64_t count = 0;
            [[maybe_unused]] const ssize_t got = ::read(wakeFd, &count, sizeof count);
        }
        if (stopping)
            break;

        for (size_t i = 0; i < transfers.size(); ++i) {
            Transfer& transfer = transfers[i];
            const short events = ready > 0 ? descriptors[i + 2].revents : short(0);
            if (events != 0 && writeMore(transfer))
                end(transfer);
            else if (transfer.quiet.hasExpired() || transfer.whole.hasExpired()) {
                qCInfo(lcPlatform) << "Wayland clipboard: a reader stopped reading our copy; it is given up";
                end(transfer);
            }
        }
        std::erase_if(transfers, [](const Transfer& transfer) { return transfer.fd < 0; });
    }
    for (Transfer& transfer : transfers)
        end(transfer);
    const std::lock_guard<std::mutex> locked(lock);
    for (Transfer& transfer : arriving)
        end(transfer);
    arriving.clear();
}

WaylandSourceServer::WaylandSourceServer(WaylandConnection& connection, std::function<void(quint64 serial)> cancelledServing)
    : d(std::make_unique<State>(connection, std::move(cancelledServing)))
{
    ignoreBrokenPipes();
    d->display = connection.display();
    d->queue = wl_display_create_queue(d->display);
    d->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    d->thread = std::thread([state = d.get()] { state->run(); });
}

WaylandSourceServer::~WaylandSourceServer()
{
    d->stopping = true;
    d->wake();
    d->thread.join();
    ::close(d->wakeFd);
    wl_event_queue_destroy(d->queue);
}

wl_event_queue* WaylandSourceServer::queue() const
{
    return d->queue;
}

quint64 WaylandSourceServer::serve(Source* source, Entries entries)
{
    const std::lock_guard<std::mutex> locked(d->lock);
    const quint64 serial = ++d->lastSerial;
    d->served[source] = State::Served { serial, std::move(entries) };
    return serial;
}

void WaylandSourceServer::forget(Source* source)
{
    const std::lock_guard<std::mutex> locked(d->lock);
    d->served.erase(source);
}

bool WaylandSourceServer::serves(quint64 serial) const
{
    const std::lock_guard<std::mutex> locked(d->lock);
    return std::any_of(d->served.begin(), d->served.end(), [serial](const auto& entry) { return entry.second.serial == serial; });
}

void WaylandSourceServer::sendRequested(Source* source, const char* mimeType, int fd)
{
    QByteArray bytes;
    bool offered = false;
    {
        const std::lock_guard<std::mutex> locked(d->lock);
        const auto found = d->served.find(source);
        if (found != d->served.end()) {
            if (const QByteArray* entry = entryBytes(*found->second.entries, QString::fromLatin1(mimeType))) {
                bytes = *entry;
                offered = true;
            }
        }
    }
    if (!offered) {
        ::close(fd);
        return;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    {
        const std::lock_guard<std::mutex> locked(d->lock);
        d->arriving.push_back(Transfer { .fd = fd, .bytes = std::move(bytes) });
    }
    d->wake();
}

void WaylandSourceServer::cancelled(Source* source)
{
    quint64 serial = 0;
    {
        const std::lock_guard<std::mutex> locked(d->lock);
        const auto found = d->served.find(source);
        if (found == d->served.end())
            return;
        serial = found->second.serial;
        d->served.erase(found);
    }
    d->cancelledServing(serial);
}

void WaylandSourceServer::dispatchPending()
{
    d->dispatch();
}

} // namespace vorlen
