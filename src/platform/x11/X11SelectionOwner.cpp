/*
 * Serves one X11 selection from a background thread. The caller's thread stores an offer and
 * claims the selection; the background thread then reads the connection's events, answers requests
 * from the offer and feeds large answers piece by piece. The threads share the offer, guarded by
 * the mutex, two atomics, the xcb connection, and an eventfd that gets the thread out of its poll.
 * The list of running transfers belongs to the background thread and needs no lock.
 */
#include "platform/x11/X11SelectionOwner.h"

#include "platform/Log.h"
#include "platform/x11/XcbDisplay.h"

#include <QDeadlineTimer>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>

namespace vorlen {

namespace {

// A requestor that asks for no next piece for this long has stopped.
constexpr int stalledRequestorMs = 10000;
// Transfers in increments at once; past this the oldest is given up, so a
// requestor starting them without end never turns a new paste away.
constexpr size_t mostTransfers = 64;

} // namespace

struct X11SelectionOwner::State {
    Atoms atoms;
    xcb_connection_t* connection = nullptr;
    xcb_window_t window = XCB_NONE;
    int wakeFd = -1;
    std::thread thread;
    std::atomic<bool> stopping = false;
    std::atomic<qsizetype> incrementalThreshold = 0;

    std::mutex lock;
    std::shared_ptr<const Offer> offer;

    // Answers sent in increments: the requestor deletes the property to
    // ask for the next piece. The thread's alone.
    struct Outgoing {
        xcb_window_t requestor;
        xcb_atom_t property;
        xcb_atom_t type;
        // Qt's implicit sharing keeps these bytes alive, so a transfer goes on after the offer is
        // replaced or released.
        QByteArray bytes;
        qsizetype offset = 0;
        QDeadlineTimer expires;
    };
    std::vector<Outgoing> outgoing;

    // An eventfd adds up what is written, so several wakes before the thread looks become one,
    // cleared by a single read.
    void wake() const
    {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(wakeFd, &one, sizeof one);
    }

    // Hands out a counted reference, so the thread can go on reading an offer that is dropped
    // meanwhile.
    std::shared_ptr<const Offer> current()
    {
        const std::lock_guard<std::mutex> locked(lock);
        return offer;
    }

    // Both the size above which an answer goes in increments and the size of a piece. The server's
    // limit counts 4-byte units, and 1024 bytes are kept back for the rest of the request: 65535
    // units give 65535 * 4 - 1024 = 261116 bytes, while 4194303 units give 16776188, cut to
    // 1048576.
    qsizetype chunkSize() const
    {
        if (const qsizetype threshold = incrementalThreshold; threshold > 0)
            return threshold;
        const qsizetype maximum = qsizetype(xcb_get_maximum_request_length(connection)) * 4 - 1024;
        return std::clamp<qsizetype>(maximum, 4096, 1 << 20);
    }

    void run();
    void handle(xcb_generic_event_t* event);
    void answer(const xcb_selection_request_event_t* request);
    void sendNotify(const xcb_selection_request_event_t* request, xcb_atom_t property);
    void continueOutgoing(xcb_window_t requestor, xcb_atom_t property);
    void stopWatching(xcb_window_t requestor);
};

// Each round handles queued events, gives up expired transfers, flushes and sleeps. Events come
// before deadlines, so a requestor whose deletion is already queued gets its piece and a new
// deadline instead of being dropped.
void X11SelectionOwner::State::run()
{
    const int fd = xcb_get_file_descriptor(connection);
    for (;;) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
            handle(event);
            std::free(event);
        }
        qint64 waitMs = -1;
        for (auto it = outgoing.begin(); it != outgoing.end();) {
            if (it->expires.hasExpired()) {
                qCInfo(lcPlatform) << "X11 clipboard: a requestor stopped taking our copy's pieces; it is given up";
                const xcb_window_t requestor = it->requestor;
                // Erased before stopWatching(), which would otherwise count this transfer as still
                // running.
                it = outgoing.erase(it);
                stopWatching(requestor);
                continue;
            }
            const qint64 left = it->expires.remainingTime();
            waitMs = waitMs < 0 ? left : std::min(waitMs, left);
            ++it;
        }
        // Answers may still sit in xcb's buffer; sleeping without a flush would leave requestors
        // waiting.
        xcb_flush(connection);
        const bool broken = xcb_connection_has_error(connection);
        // A broken connection's socket would stay readable and make the loop spin. poll skips a
        // negative descriptor, so the thread then waits on the eventfd and the deadlines alone.
        pollfd descriptors[] = { { wakeFd, POLLIN, 0 }, { broken ? -1 : fd, POLLIN, 0 } };
        ::poll(descriptors, 2, int(std::clamp<qint64>(waitMs, -1, stalledRequestorMs)));
        if (descriptors[0].revents != 0) {
            std::uint64_t count = 0;
            [[maybe_unused]] const ssize_t got = ::read(wakeFd, &count, sizeof count);
        }
        if (stopping)
            return;
    }
}

void X11SelectionOwner::State::handle(xcb_generic_event_t* event)
{
    const uint8_t type = event->response_type & 0x7f;
    if (type == XCB_SELECTION_REQUEST) {
        answer(reinterpret_cast<xcb_selection_request_event_t*>(event));
    } else if (type == XCB_SELECTION_CLEAR) {
        // Another program took the selection. A clear that was on its way
        // while we took it again names a time before ours.
        auto* clear = reinterpret_cast<xcb_selection_clear_event_t*>(event);
        const std::lock_guard<std::mutex> locked(lock);
        // With an offer since 5000, a clear at 4900 is ignored and one at 5100 drops the offer.
        // Transfers under way keep their bytes.
        if (clear->selection == atoms.selection && offer && clear->time != XCB_CURRENT_TIME && clear->time > offer->since)
            offer.reset();
    } else if (type == XCB_PROPERTY_NOTIFY) {
        auto* notify = reinterpret_cast<xcb_property_notify_event_t*>(event);
        // Our own writes to the property raise this event too; only a deletion asks for more.
        if (notify->state == XCB_PROPERTY_DELETE)
            continueOutgoing(notify->window, notify->atom);
    }
}

// Tells the requestor how its request ended: XCB_NONE as the property means refused. Otherwise the
// property must be written first, since the requestor reads it on this event.
void X11SelectionOwner::State::sendNotify(const xcb_selection_request_event_t* request, xcb_atom_t property)
{
    xcb_selection_notify_event_t notify;
    std::memset(&notify, 0, sizeof notify);
    notify.response_type = XCB_SELECTION_NOTIFY;
    notify.time = request->time;
    notify.requestor = request->requestor;
    notify.selection = request->selection;
    notify.target = request->target;
    notify.property = property;
    xcb_send_event(connection, false, request->requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&notify));
}

// Every path ends in one notify, refusals included, so a requestor need not run into its timeout
// to learn that it gets nothing.
void X11SelectionOwner::State::answer(const xcb_selection_request_event_t* request)
{
    // Obsolete requestors pass no property and mean the target's name.
    const xcb_atom_t property = request->property == XCB_NONE ? request->target : request->property;
    const std::shared_ptr<const Offer> offered = current();
    const bool ours = offered && request->selection == atoms.selection
        && (request->time == XCB_CURRENT_TIME || request->time >= offered->since);
    if (!ours) {
        sendNotify(request, XCB_NONE);
        return;
    }
    if (request->target == atoms.targets) {
        std::vector<xcb_atom_t> targets { atoms.targets, atoms.timestamp };
        for (const Target& target : offered->targets)
            targets.push_back(target.target);
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, request->requestor, property, XCB_ATOM_ATOM, 32,
            targets.size(), targets.data());
        sendNotify(request, property);
        return;
    }
    if (request->target == atoms.timestamp) {
        const uint32_t time = offered->since;
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, request->requestor, property, XCB_ATOM_INTEGER, 32, 1, &time);
        sendNotify(request, property);
        return;
    }
    const auto found = std::find_if(offered->targets.begin(), offered->targets.end(),
        [&](const Target& target) { return target.target == request->target; });
    if (found == offered->targets.end()) {
        sendNotify(request, XCB_NONE);
        return;
    }
    if (found->bytes.size() > chunkSize()) {
        // Too large for one request: announce the size and send pieces as
        // the requestor deletes the property.
        if (outgoing.size() >= mostTransfers) {
            qCWarning(lcPlatform) << "X11 clipboard: too many transfers at once; the oldest is given up";
            const xcb_window_t oldest = outgoing.front().requestor;
            outgoing.erase(outgoing.begin());
            stopWatching(oldest);
        }
        // The INCR value is a lower bound on the size, so cutting it to 32 bits keeps it true.
        const uint32_t size = uint32_t(std::min<qsizetype>(found->bytes.size(), UINT32_MAX));
        // The order matters. Giving up the oldest comes earlier, as that may clear the mask of
        // this same requestor. The mask is set before INCR is written and announced, or the
        // deletion that asks for the first piece could pass unseen.
        const uint32_t mask[] = { XCB_EVENT_MASK_PROPERTY_CHANGE };
        xcb_change_window_attributes(connection, request->requestor, XCB_CW_EVENT_MASK, mask);
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, request->requestor, property, atoms.incr, 32, 1, &size);
        outgoing.push_back(Outgoing { request->requestor, property, found->type, found->bytes, 0, QDeadlineTimer(stalledRequestorMs) });
        sendNotify(request, property);
        return;
    }
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, request->requestor, property, found->type, 8,
        found->bytes.size(), found->bytes.constData());
    sendNotify(request, property);
}

// Sends the next piece of the transfer matching window and property; a deletion that matches none
// is ignored. For 250000 bytes in pieces of 100000, successive deletions bring 100000, 100000,
// 50000 and then 0 bytes, and only that empty piece removes the entry.
void X11SelectionOwner::State::continueOutgoing(xcb_window_t requestor, xcb_atom_t property)
{
    for (auto it = outgoing.begin(); it != outgoing.end(); ++it) {
        if (it->requestor != requestor || it->property != property)
            continue;
        const qsizetype length = std::min<qsizetype>(chunkSize(), it->bytes.size() - it->offset);
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, requestor, property, it->type, 8, length,
            it->bytes.constData() + it->offset);
        it->offset += length;
        it->expires = QDeadlineTimer(stalledRequestorMs);
        // The empty piece ends the transfer.
        if (length == 0) {
            outgoing.erase(it);
            stopWatching(requestor);
        }
        return;
    }
}

// The server keeps event masks per client, so this ends our own interest and leaves the
// requestor's alone. One window may have several transfers on different properties; the mask stays
// until the last is gone.
void X11SelectionOwner::State::stopWatching(xcb_window_t requestor)
{
    const bool stillSending = std::any_of(outgoing.begin(), outgoing.end(),
        [requestor](const Outgoing& transfer) { return transfer.requestor == requestor; });
    if (stillSending)
        return;
    const uint32_t mask[] = { XCB_EVENT_MASK_NO_EVENT };
    xcb_change_window_attributes(connection, requestor, XCB_CW_EVENT_MASK, mask);
}

// Without a display there is no window and no thread, and take() returns false. The thread starts
// last because it uses the connection and wakeFd from its first round.
X11SelectionOwner::X11SelectionOwner(const Atoms& atoms)
    : d(std::make_unique<State>())
{
    d->atoms = atoms;
    const auto opened = openXcbDisplay();
    if (!opened) {
        qCWarning(lcPlatform) << "X11 clipboard: cannot connect to the display to own the clipboard";
        return;
    }
    d->connection = opened->connection;
    d->window = xcb_generate_id(d->connection);
    const uint32_t values[] = { 1 };
    xcb_create_window(d->connection, XCB_COPY_FROM_PARENT, d->window, opened->root, -10, -10, 1, 1, 0,
        XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT, values);
    const QByteArray title = "Vorlen clipboard owner";
    xcb_change_property(d->connection, XCB_PROP_MODE_REPLACE, d->window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
        title.size(), title.constData());
    xcb_flush(d->connection);
    d->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    d->thread = std::thread([state = d.get()] { state->run(); });
}

// The flag is set before the wake, so the thread finds it on leaving poll. The join comes before
// closing anything the thread uses.
X11SelectionOwner::~X11SelectionOwner()
{
    if (!d->connection)
        return;
    d->stopping = true;
    d->wake();
    d->thread.join();
    ::close(d->wakeFd);
    xcb_destroy_window(d->connection, d->window);
    xcb_disconnect(d->connection);
}

bool X11SelectionOwner::isValid() const
{
    return d->connection && !xcb_connection_has_error(d->connection);
}

xcb_window_t X11SelectionOwner::window() const
{
    return d->window;
}

// `offer` must not be null. It is stored before the server is asked, because a request may reach
// the thread as soon as ownership changes. The server ignores a claim older than the last change
// of owner without an error, so success is learned by asking who owns the selection now.
bool X11SelectionOwner::take(std::shared_ptr<const Offer> offer)
{
    if (!isValid())
        return false;
    const xcb_timestamp_t since = offer->since;
    {
        const std::lock_guard<std::mutex> locked(d->lock);
        d->offer = std::move(offer);
    }
    xcb_set_selection_owner(d->connection, d->window, d->atoms.selection, since);
    XcbReply<xcb_get_selection_owner_reply_t> reply(xcb_get_selection_owner_reply(d->connection,
        xcb_get_selection_owner(d->connection, d->atoms.selection), nullptr));
    // Events read while this thread waited for the reply are the owner
    // thread's to handle, and its socket may be quiet now.
    d->wake();
    if (reply && reply->owner == d->window)
        return true;
    release();
    return false;
}

// The server still names our window as owner; requests are refused from now on because current()
// returns null.
void X11SelectionOwner::release()
{
    const std::lock_guard<std::mutex> locked(d->lock);
    d->offer.reset();
}

// Sets the piece size as well, from the next piece on, even for a transfer under way. Negative
// values act like 0.
void X11SelectionOwner::setIncrementalThreshold(qsizetype bytes)
{
    d->incrementalThreshold = bytes;
}

} // namespace vorlen
