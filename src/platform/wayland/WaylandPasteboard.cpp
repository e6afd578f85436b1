#include "platform/wayland/WaylandPasteboard.h"

#include "platform/Log.h"
#include "platform/wayland/WaylandConnection.h"
#include "platform/wayland/WaylandDataControl.h"
#include "platform/wayland/WaylandSourceServer.h"

#include <QPointer>
#include <QThread>
#include <QSocketNotifier>
#include <QTimer>

#include <wayland-client.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <functional>
#include <map>

namespace vorlen {

namespace {

// A name this program offers as a MIME type: printable ASCII within the bound.
bool isAcceptableType(const char* name)
{
    const qsizetype length = qstrnlen(name, OfferedTypes::maximumNameLength + 1);
    if (length == 0 || length > OfferedTypes::maximumNameLength)
        return false;
    return std::all_of(name, name + length, [](char c) { return c >= 0x20 && c <= 0x7e; });
}

// A descriptor handed between threads, closed by whoever holds it last.
struct HeldDescriptor {
    explicit HeldDescriptor(int descriptor)
        : fd(descriptor)
    {
    }
    ~HeldDescriptor() { close(); }
    void close()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
    int release() { return std::exchange(fd, -1); }
    int fd;
};

// The read end of a pipe whose owner did not answer in time, kept open for
// thirty seconds: a busy owner writes into it (or closes it) when it wakes,
// and `woke` runs then, once.
class LateAnswerWatch final : public QObject {
public:
    LateAnswerWatch(int fd, std::function<void()> woke, QObject* parent)
        : QObject(parent)
        , m_fd(fd)
        , m_notifier(fd, QSocketNotifier::Read)
    {
        connect(&m_notifier, &QSocketNotifier::activated, this, [this, woke = std::move(woke)] {
            m_notifier.setEnabled(false);
            deleteLater();
            woke();
        });
        QTimer::singleShot(30000, this, [this] {
            m_notifier.setEnabled(false);
            deleteLater();
        });
    }
    ~LateAnswerWatch() override
    {
        m_notifier.setEnabled(false);
        ::close(m_fd);
    }

private:
    int m_fd;
    QSocketNotifier m_notifier;
};

} // namespace

struct WaylandPasteboard::Impl final : WaylandDataControl::Events {
    WaylandPasteboard* q = nullptr;
    std::shared_ptr<WaylandConnection> connection;
    std::unique_ptr<WaylandDataControl> control;
    Selection selectionKind = Selection::clipboard;
    bool finishedDevice = false;
    // Changes before the first answer are the content found at start, not new copies.
    bool started = false;

    // Read by the reader thread as well.
    std::atomic<qint64> changeCount = 0;
    int readTimeoutMs = 1000;
    int copyReadTimeoutMs = LazyPasteboardItem::defaultCopyReadMilliseconds;
    qsizetype maximumReadBytes = qsizetype(256) * 1024 * 1024;

    // The types of every offer not yet destroyed, as announced.
    std::map<WaylandDataControl::Offer*, OfferedTypes> offers;
    WaylandDataControl::Offer* current = nullptr;
    // Grows with every selection event, so an item never reads an offer that went since.
    std::atomic<quint64> generation = 0;

    // Our own content while it is the selection, answered by the server's
    // thread (a serving of its own for each write).
    std::unique_ptr<WaylandSourceServer> server;
    WaylandDataControl::Source* ownSource = nullptr;
    quint64 ownSerial = 0;
    WaylandSourceServer::Entries owned;

    std::shared_ptr<Item> currentItem;
    qint64 currentItemChange = -1;
    quint64 currentItemGeneration = 0;
    std::atomic<bool> ownerStalled = false;
    std::atomic<bool> lastReadTimedOut = false;
    // Reads under way on the reader thread, which the destructor stops.
    std::atomic<int> readersInside = 0;
    std::atomic<bool> closing = false;
    // The change announced because a stalled owner answered late.
    qint64 readAgainChange = -1;

    bool valid() const { return control && !finishedDevice && connection && connection->isValid(); }

    // Re-making a connection the compositor ended: the way to make one, the
    // pause before the next try (growing while it fails), and whether the
    // clipboard is out of reach meanwhile.
    WaylandPasteboard::Connector connector;
    QTimer reconnectTimer;
    int reconnectPauseMs = firstReconnectPauseMs;
    std::atomic<bool> broken = false;
    static constexpr int firstReconnectPauseMs = 250;
    // Short: a copy made while the connection is down is read once it is made again.
    static constexpr int longestReconnectPauseMs = 2000;

    // A question put to the compositor after an offer arrives. A compositor
    // that could not write all of an offer to this connection (thousands of
    // types, a flood while this program was busy) stops writing to it, but
    // ends it only once it reads a request from it: without a question the
    // connection would stay open and silent, and no copy would be seen
    // again. The question makes the compositor end it, and one left
    // unanswered for probeTimeoutMs ends it here; either way it is made again.
    wl_callback* probe = nullptr;
    QTimer probeTimer;
    static constexpr int probeTimeoutMs = 5000;

    void probeConnection()
    {
        if (probe || !connector || !valid())
            return;
        probe = wl_display_sync(connection->display());
        static const wl_callback_listener listener { [](void* data, wl_callback* callback, std::uint32_t) {
            auto* self = static_cast<Impl*>(data);
            wl_callback_destroy(callback);
            self->probe = nullptr;
            self->probeTimer.stop();
        } };
        wl_callback_add_listener(probe, &listener, this);
        connection->flush();
        probeTimer.start(probeTimeoutMs);
    }

    void probeUnanswered()
    {
        // The answer may be waiting behind a main thread that was busy.
        if (connection)
            connection->dispatchAvailable();
        if (!probe || broken)
            return;
        qCWarning(lcPlatform) << "Wayland clipboard: the compositor stopped answering; making the connection again";
        connectionBroke();
    }

    bool openControl()
    {
        control = WaylandDataControl::open(*connection, *this);
        if (!control)
            return false;
        server = std::make_unique<WaylandSourceServer>(*connection, [this](quint64 serial) {
            if (onOwnThread())
                ownSourceCancelled(serial);
            else
                QMetaObject::invokeMethod(q, [this, serial] { ownSourceCancelled(serial); }, Qt::QueuedConnection);
        });
        QObject::connect(connection.get(), &WaylandConnection::disconnected, q, [this] { connectionBroke(); });
        // The device names the current selection at once: that is the
        // content found at start (or at a reconnection), which the next
        // poll captures.
        connection->roundtrip();
        return true;
    }

    // The proxies of a connection that broke are let go with it; what was on
    // the clipboard meanwhile is unknown, so the next connection's first
    // selection counts as a change.
    void connectionBroke()
    {
        if (broken || !connector)
            return;
        broken = true;
        dropProxies();
        qCWarning(lcPlatform) << "Wayland clipboard: the connection to the compositor broke; copies are not saved until it is made again";
        reconnectPauseMs = firstReconnectPauseMs;
        reconnectTimer.start(reconnectPauseMs);
        emit q->availabilityChanged();
    }

    void dropProxies()
    {
        probeTimer.stop();
        if (probe)
            wl_callback_destroy(probe);
        probe = nullptr;
        if (control) {
            dropOwnSource();
            for (const auto& entry : offers)
                control->destroyOffer(entry.first);
        }
        ownSource = nullptr;
        owned.reset();
        offers.clear();
        current = nullptr;
        currentItem.reset();
        // Its thread ends before the device's listeners go.
        server.reset();
        control.reset();
    }

    // Our own source is no longer the selection: no reader is answered
    // from it again (transfers under way finish).
    void dropOwnSource()
    {
        if (ownSource) {
            server->forget(ownSource);
            control->destroySource(ownSource);
        }
        ownSource = nullptr;
        owned.reset();
    }

    void ownSourceCancelled(quint64 serial)
    {
        if (ownSource && serial == ownSerial)
            dropOwnSource();
    }

    void reconnect()
    {
        std::shared_ptr<WaylandConnection> made = connector();
        if (made) {
            QObject::disconnect(connection.get(), nullptr, q, nullptr);
            connection = std::move(made);
            finishedDevice = false;
            if (openControl() && valid()) {
                broken = false;
                ++generation;
                qCInfo(lcPlatform) << "Wayland clipboard: connected to the compositor again";
                emit q->availabilityChanged();
                return;
            }
            dropProxies();
        }
        reconnectPauseMs = std::min(2 * reconnectPauseMs, longestReconnectPauseMs);
        qCInfo(lcPlatform) << "Wayland clipboard: the compositor cannot be reached; next try in" << reconnectPauseMs << "ms";
        reconnectTimer.start(reconnectPauseMs);
    }

    void forgetOffer(WaylandDataControl::Offer* offer)
    {
        if (!offer)
            return;
        offers.erase(offer);
        if (control)
            control->destroyOffer(offer);
    }

    // ---------------------------------------------------------------------------
    // what the compositor says

    void offerAdded(WaylandDataControl::Offer* offer) override
    {
        offers[offer];
        probeConnection();
    }

    void offerType(WaylandDataControl::Offer* offer, const char* mimeType) override
    {
        auto found = offers.find(offer);
        if (found == offers.end())
            return;
        // Bounded as the names arrive: an owner offering thousands costs
        // no more than one offering a few.
        found->second.add(QByteArrayView(mimeType, qstrnlen(mimeType, OfferedTypes::maximumNameLength + 1)));
    }

    void selection(WaylandDataControl::Offer* offer) override
    {
        if (selectionKind == Selection::clipboard)
            takeSelection(offer);
        else
            forgetOffer(offer);
    }

    void primarySelection(WaylandDataControl::Offer* offer) override
    {
        if (selectionKind == Selection::primary)
            takeSelection(offer);
        else
            forgetOffer(offer);
    }

    void takeSelection(WaylandDataControl::Offer* offer)
    {
        // Another program's selection cancels ours before it is announced;
        // the cancellation goes to the server's queue, which may not have
        // been dispatched yet.
        if (ownSource) {
            server->dispatchPending();
            if (!server->serves(ownSerial))
                dropOwnSource();
        }
        if (current && current != offer)
            forgetOffer(current);
        current = offer;
        ++generation;
        // Our own write was counted when we made it; an owner that quit
        // took its content along and copied nothing new.
        if (!offer || ownSource || !started)
            return;
        ++changeCount;
        QMetaObject::invokeMethod(q, &Pasteboard::contentChanged, Qt::QueuedConnection);
    }

    void finished() override
    {
        qCWarning(lcPlatform) << "Wayland clipboard: the compositor withdrew the clipboard device";
        finishedDevice = true;
        forgetOffer(current);
        current = nullptr;
    }

    // ---------------------------------------------------------------------------
    // reading

    bool onOwnThread() const { return QThread::currentThread() == q->thread(); }

    // Asks the owner of `offer` for `type` through a new pipe; the read end,
    // or -1. Off the connection's thread the request is handed to it: the
    // connection is that thread's alone.
    int requestContent(WaylandDataControl::Offer* offer, quint64 offerGeneration, const QString& type)
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return -1;
        auto writeEnd = std::make_shared<HeldDescriptor>(fds[1]);
        auto send = [this, offer, offerGeneration, mimeType = type.toLatin1(), writeEnd] {
            // The offer went with its selection (or its connection): the
            // reader then finds the pipe closed.
            if (valid() && generation == offerGeneration)
                control->receive(offer, mimeType, writeEnd->fd);
            connection->flush();
            writeEnd->close();
        };
        if (onOwnThread())
            send();
        else
            QMetaObject::invokeMethod(q, send, Qt::QueuedConnection);
        return fds[0];
    }

    // Reads a pipe to its end. A second without a byte is a silent owner;
    // the copy's deadline ends one that trickles or never stops; `stillWanted`
    // is asked every tenth of a second.
    PasteboardRead readPipe(int fd, QByteArray& out, QDeadlineTimer copyDeadline, const std::function<bool()>& stillWanted, bool& answered)
    {
        QByteArray data;
        char buffer[64 * 1024];
        QDeadlineTimer quiet(readTimeoutMs);
        for (;;) {
            if (!stillWanted())
                return PasteboardRead::refused;
            if (quiet.hasExpired() || copyDeadline.hasExpired())
                return PasteboardRead::timedOut;
            pollfd descriptor { fd, POLLIN, 0 };
            const qint64 wait = std::min({ quiet.remainingTime(), copyDeadline.remainingTime(), qint64(100) });
            const int ready = ::poll(&descriptor, 1, int(std::max<qint64>(wait, 0)));
            if (ready <= 0)
                continue;
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            if (got < 0)
                return PasteboardRead::refused;
            if (got == 0)
                break;
            if (data.size() + got > maximumReadBytes)
                return PasteboardRead::tooLarge;
            // Grown by doubling, but never past the limit: an endless writer
            // costs the limit, not twice it.
            if (data.size() + got > data.capacity())
                data.reserve(std::min<qsizetype>(std::max<qsizetype>(2 * data.capacity(), 256 * 1024), maximumReadBytes));
            data.append(buffer, got);
            answered = true;
            quiet = QDeadlineTimer(readTimeoutMs);
        }
        out = std::move(data);
        return PasteboardRead::ok;
    }

    PasteboardRead read(WaylandDataControl::Offer* offer, quint64 offerGeneration, const QString& type, QByteArray& out,
        QDeadlineTimer copyDeadline, const std::function<bool()>& stillWanted)
    {
        const int fd = requestContent(offer, offerGeneration, type);
        if (fd < 0)
            return PasteboardRead::refused;
        ++readersInside;
        bool answered = false;
        const PasteboardRead result = readPipe(fd, out, copyDeadline, [&] { return !closing && stillWanted(); }, answered);
        // An owner still sending when the copy's time ran out (a byte at a
        // time, or without end) is slow, not late: what it sends next is
        // more of the same, so only a silent owner is watched for an answer.
        if (result == PasteboardRead::timedOut && !(answered && copyDeadline.hasExpired())) {
            const qint64 change = changeCount;
            if (onOwnThread()) {
                watchLateAnswer(fd, change, offerGeneration);
            } else {
                auto readEnd = std::make_shared<HeldDescriptor>(fd);
                QMetaObject::invokeMethod(q, [this, readEnd, change, offerGeneration] {
                    watchLateAnswer(readEnd->release(), change, offerGeneration);
                }, Qt::QueuedConnection);
            }
        } else {
            ::close(fd);
        }
        --readersInside;
        return result;
    }

    // A busy owner answers seconds later with the copy it still holds: the
    // change is then announced again and read afresh, unless a newer
    // selection came meanwhile or the change is itself such a second
    // reading (an owner that stalls again is given up).
    void watchLateAnswer(int fd, qint64 change, quint64 offerGeneration)
    {
        const bool mayReadAgain = change != readAgainChange;
        new LateAnswerWatch(fd, [this, change, offerGeneration, mayReadAgain] {
            if (!mayReadAgain || change != changeCount || offerGeneration != generation)
                return;
            qCInfo(lcPlatform) << "Wayland clipboard: the owner answered late; reading its copy again";
            readAgainChange = ++changeCount;
            QMetaObject::invokeMethod(q, &Pasteboard::contentChanged, Qt::QueuedConnection);
        }, q);
    }

};

// The one item of the selection's current content: types read from their
// owner through pipes, or our own content from memory.
class WaylandPasteboard::Item final : public LazyPasteboardItem {
public:
    // `owned` is our own content when `offer` is null.
    Item(Impl* pasteboard, qint64 change, quint64 generation, WaylandDataControl::Offer* offer, QStringList types,
        bool leftTypesOut, std::vector<PasteboardEntry> owned = {})
        : LazyPasteboardItem(std::move(types), "Wayland clipboard", leftTypesOut, pasteboard->copyReadTimeoutMs)
        , m_pasteboard(pasteboard)
        , m_change(change)
        , m_generation(generation)
        , m_offer(offer)
        , m_owned(std::move(owned))
    {
    }

protected:
    // Asked on the reader thread too: only what the pasteboard keeps atomic.
    bool isReadable() const override
    {
        const Impl& d = *m_pasteboard;
        // An offer is gone once another selection came, whatever the count says.
        return !d.broken && !d.closing && d.changeCount == m_change && !d.ownerStalled
            && (!m_offer || d.generation == m_generation);
    }

    PasteboardRead read(const QString& type, QByteArray& bytes, QDeadlineTimer copyDeadline) override
    {
        if (!m_offer)
            return readOwn(m_owned, type, bytes);
        return m_pasteboard->read(m_offer, m_generation, type, bytes, copyDeadline, [this] { return isReadable(); });
    }

    qsizetype readLimit() const override { return m_pasteboard->maximumReadBytes; }

    void ownerDidNotAnswer() override
    {
        m_pasteboard->ownerStalled = true;
        m_pasteboard->lastReadTimedOut = true;
    }

private:
    // The pasteboard outlives its items' reads: its destructor waits for them.
    Impl* m_pasteboard;
    qint64 m_change;
    quint64 m_generation;
    // None for our own content, which is answered from memory.
    WaylandDataControl::Offer* m_offer;
    std::vector<PasteboardEntry> m_owned;
};

WaylandPasteboard::WaylandPasteboard(std::shared_ptr<WaylandConnection> connection, Selection selection, QObject* parent)
    : Pasteboard(parent)
    , d(std::make_unique<Impl>())
{
    d->q = this;
    d->connection = std::move(connection);
    d->selectionKind = selection;
    if (!d->connection || !d->openControl()) {
        qCWarning(lcPlatform) << "Wayland clipboard: the compositor offers no clipboard-manager protocol";
        return;
    }
    d->started = true;
}

WaylandPasteboard::WaylandPasteboard(Connector connector, Selection selection, QObject* parent)
    : WaylandPasteboard(connector ? connector() : nullptr, selection, parent)
{
    if (!isValid())
        return;
    d->connector = std::move(connector);
    d->reconnectTimer.setSingleShot(true);
    connect(&d->reconnectTimer, &QTimer::timeout, this, [this] { d->reconnect(); });
    d->probeTimer.setSingleShot(true);
    connect(&d->probeTimer, &QTimer::timeout, this, [this] { d->probeUnanswered(); });
}

WaylandPasteboard::~WaylandPasteboard()
{
    // A read on the reader thread stops at its next look (a tenth of a
    // second); what it reads from is still here until it has.
    d->closing = true;
    QDeadlineTimer stopped(2000);
    while (d->readersInside > 0 && !stopped.hasExpired())
        QThread::msleep(5);
    if (d->control && d->connection->isValid()) {
        // Offers the compositor is announcing now are taken in first, so that
        // each is let go with the rest rather than left to a device that went.
        d->connection->roundtrip();
        d->dropOwnSource();
        for (const auto& entry : d->offers)
            d->control->destroyOffer(entry.first);
        d->offers.clear();
        d->server.reset();
        d->control.reset();
        d->connection->flush();
    }
    d->dropProxies();
}

QString WaylandPasteboard::unavailableReason() const
{
    if (!d->broken)
        return {};
    return QStringLiteral("Copies are not being saved: the connection to the compositor broke. Reconnecting\u2026");
}

bool WaylandPasteboard::isValid() const
{
    return d->valid();
}

QString WaylandPasteboard::protocol() const
{
    return d->control ? WaylandDataControl::protocolOffered(*d->connection) : QString();
}

qint64 WaylandPasteboard::changeCount() const
{
    if (d->connection && d->onOwnThread())
        d->connection->dispatchAvailable();
    return d->changeCount;
}

std::vector<std::shared_ptr<PasteboardItem>> WaylandPasteboard::items()
{
    // The offers are the connection's thread's to know; a reader elsewhere
    // asks it, which answers at once (nothing here waits for an owner).
    if (!d->onOwnThread()) {
        std::vector<std::shared_ptr<PasteboardItem>> found;
        if (!d->closing)
            QMetaObject::invokeMethod(this, [this, &found] { found = items(); }, Qt::BlockingQueuedConnection);
        return found;
    }
    if (d->connection)
        d->connection->dispatchAvailable();
    if (!d->valid())
        return {};
    if (d->currentItemChange != d->changeCount || d->currentItemGeneration != d->generation) {
        d->currentItemChange = d->changeCount;
        d->currentItemGeneration = d->generation;
        d->currentItem.reset();
        d->ownerStalled = false;
        d->lastReadTimedOut = false;
        if (d->ownSource) {
            QStringList types;
            for (const auto& entry : *d->owned)
                types.append(entry.first);
            d->currentItem = std::make_shared<Item>(d.get(), d->changeCount, d->generation, nullptr, types, false, *d->owned);
        } else if (d->current) {
            const OfferedTypes& offered = d->offers[d->current];
            d->currentItem = std::make_shared<Item>(d.get(), d->changeCount, d->generation, d->current, offered.types(), offered.leftTypesOut());
        }
    }
    if (!d->currentItem)
        return {};
    return { d->currentItem };
}

void WaylandPasteboard::clearContents()
{
    if (!d->valid())
        return;
    if (d->selectionKind == Selection::clipboard)
        d->control->setSelection(nullptr);
    else
        d->control->setPrimarySelection(nullptr);
    d->dropOwnSource();
    d->connection->flush();
    ++d->changeCount;
    emit changedByThisProgram();
}

bool WaylandPasteboard::writeItem(const std::vector<PasteboardEntry>& entries)
{
    if (!d->valid() || entries.empty())
        return false;
    if (d->selectionKind == Selection::primary && !d->control->setsPrimarySelection())
        return false;
    std::vector<PasteboardEntry> offered;
    for (const PasteboardEntry& entry : withTextAliases(entries)) {
        const bool repeated = std::any_of(offered.begin(), offered.end(), [&](const PasteboardEntry& e) { return e.first == entry.first; });
        if (!repeated && isAcceptableType(entry.first.toLatin1().constData()))
            offered.push_back(entry);
    }
    if (offered.empty())
        return false;
    // Fixed and shared from here on: the server's thread answers readers
    // from it while this thread is busy.
    auto served = std::make_shared<const std::vector<PasteboardEntry>>(std::move(offered));
    WaylandDataControl::Source* source = d->control->createSource(*d->server, d->server->queue());
    for (const auto& entry : *served)
        d->control->offer(source, entry.first.toLatin1());
    const quint64 serial = d->server->serve(source, served);
    if (d->selectionKind == Selection::clipboard)
        d->control->setSelection(source);
    else
        d->control->setPrimarySelection(source);
    // The compositor tells the replaced source it was cancelled; gone
    // already, it hears nothing more.
    d->dropOwnSource();
    d->ownSource = source;
    d->ownSerial = serial;
    d->owned = std::move(served);
    d->connection->flush();
    ++d->changeCount;
    emit changedByThisProgram();
    return true;
}

bool WaylandPasteboard::lastReadTimedOut() const
{
    return d->lastReadTimedOut;
}

bool WaylandPasteboard::changeIsLateAnswer() const
{
    return d->changeCount == d->readAgainChange;
}

void WaylandPasteboard::setMaximumReadBytes(qsizetype bytes)
{
    d->maximumReadBytes = bytes;
}

void WaylandPasteboard::releaseReadBytes()
{
    if (d->currentItem)
        d->currentItem->release();
}

bool WaylandPasteboard::announcesChanges() const
{
    return d->valid();
}

bool WaylandPasteboard::readsOffMainThread() const
{
    return true;
}

void WaylandPasteboard::setReadTimeout(double seconds)
{
    d->readTimeoutMs = std::max(1, int(seconds * 1000));
}

void WaylandPasteboard::setCopyReadTimeout(double seconds)
{
    d->copyReadTimeoutMs = std::max(1, int(seconds * 1000));
}

} // namespace vorlen
