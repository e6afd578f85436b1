#include "platform/wayland/WaylandPasteboard.h"

#include "platform/Log.h"
#include "platform/wayland/WaylandConnection.h"
#include "platform/wayland/WaylandDataControl.h"

#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <functional>
#include <map>

namespace vorlen {

namespace {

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

// A name another program sends as a MIME type: printable ASCII within the bound.
bool isAcceptableType(const char* name)
{
    const qsizetype length = qstrnlen(name, WaylandPasteboard::maximumTypeLength + 1);
    if (length == 0 || length > WaylandPasteboard::maximumTypeLength)
        return false;
    return std::all_of(name, name + length, [](char c) { return c >= 0x20 && c <= 0x7e; });
}

// Writes our content into a reader's pipe without holding up the event
// loop: as much as the pipe takes now, the rest as it drains. A reader that
// takes nothing for ten seconds is given up on.
class PipeWriter final : public QObject {
public:
    PipeWriter(int fd, QByteArray data, QObject* parent)
        : QObject(parent)
        , m_fd(fd)
        , m_data(std::move(data))
    {
        ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) | O_NONBLOCK);
        m_stall.setSingleShot(true);
        m_stall.setInterval(10000);
        connect(&m_stall, &QTimer::timeout, this, [this] { finish(); });
        if (writeMore())
            return;
        m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Write, this);
        connect(m_notifier, &QSocketNotifier::activated, this, [this] { writeMore(); });
        m_stall.start();
    }
    ~PipeWriter() override
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }

private:
    // True when the transfer ended (done or failed).
    bool writeMore()
    {
        while (m_offset < m_data.size()) {
            const ssize_t written = ::write(m_fd, m_data.constData() + m_offset, size_t(m_data.size() - m_offset));
            if (written < 0 && errno == EINTR)
                continue;
            if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                m_stall.start();
                return false;
            }
            if (written <= 0) {
                finish();
                return true;
            }
            m_offset += written;
        }
        finish();
        return true;
    }
    void finish()
    {
        if (m_notifier)
            m_notifier->setEnabled(false);
        m_stall.stop();
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
        deleteLater();
    }

    int m_fd;
    QByteArray m_data;
    qsizetype m_offset = 0;
    QSocketNotifier* m_notifier = nullptr;
    QTimer m_stall;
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

    qint64 changeCount = 0;
    int readTimeoutMs = 1000;
    qsizetype maximumReadBytes = qsizetype(256) * 1024 * 1024;

    // The types of every offer not yet destroyed, as announced.
    std::map<WaylandDataControl::Offer*, QStringList> offers;
    WaylandDataControl::Offer* current = nullptr;
    // Grows with every selection event, so an item never reads an offer that went since.
    quint64 generation = 0;

    // Our own content while it is the selection.
    WaylandDataControl::Source* ownSource = nullptr;
    std::vector<PasteboardEntry> owned;

    std::shared_ptr<Item> currentItem;
    qint64 currentItemChange = -1;
    quint64 currentItemGeneration = 0;
    bool ownerStalled = false;
    bool lastReadTimedOut = false;
    // The change announced because a stalled owner answered late.
    qint64 readAgainChange = -1;

    bool valid() const { return control && !finishedDevice && connection->isValid(); }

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

    void offerAdded(WaylandDataControl::Offer* offer) override { offers[offer]; }

    void offerType(WaylandDataControl::Offer* offer, const char* mimeType) override
    {
        auto found = offers.find(offer);
        if (found == offers.end())
            return;
        QStringList& types = found->second;
        if (types.size() >= maximumTypeCount || !isAcceptableType(mimeType))
            return;
        const QString type = QString::fromLatin1(mimeType);
        if (!types.contains(type))
            types.append(type);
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

    void sendRequested(WaylandDataControl::Source* source, const char* mimeType, int fd) override
    {
        if (source != ownSource) {
            ::close(fd);
            return;
        }
        if (const QByteArray* bytes = entryBytes(owned, QString::fromLatin1(mimeType)))
            new PipeWriter(fd, *bytes, q);
        else
            ::close(fd);
    }

    void cancelled(WaylandDataControl::Source* source) override
    {
        if (source != ownSource)
            return;
        control->destroySource(ownSource);
        ownSource = nullptr;
        owned.clear();
    }

    // ---------------------------------------------------------------------------
    // reading

    PasteboardRead read(WaylandDataControl::Offer* offer, const QString& type, QByteArray& out)
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return PasteboardRead::refused;
        control->receive(offer, type.toLatin1(), fds[1]);
        connection->flush();
        ::close(fds[1]);
        QByteArray data;
        PasteboardRead result = PasteboardRead::ok;
        char buffer[64 * 1024];
        for (;;) {
            // The time-out is for each piece: a large image from a live owner is fine.
            pollfd descriptor { fds[0], POLLIN, 0 };
            const int ready = ::poll(&descriptor, 1, readTimeoutMs);
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready == 0) {
                result = PasteboardRead::timedOut;
                break;
            }
            const ssize_t got = ::read(fds[0], buffer, sizeof buffer);
            if (got < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            if (got < 0) {
                result = PasteboardRead::refused;
                break;
            }
            if (got == 0)
                break;
            if (data.size() + got > maximumReadBytes) {
                result = PasteboardRead::tooLarge;
                break;
            }
            data.append(buffer, got);
        }
        if (result == PasteboardRead::timedOut)
            watchLateAnswer(fds[0]);
        else
            ::close(fds[0]);
        if (result == PasteboardRead::ok)
            out = std::move(data);
        return result;
    }

    // A busy owner answers seconds later with the copy it still holds: the
    // change is then announced again and read afresh, unless a newer
    // selection came meanwhile or the change is itself such a second
    // reading (an owner that stalls again is given up).
    void watchLateAnswer(int fd)
    {
        const qint64 change = changeCount;
        const quint64 offerGeneration = generation;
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
    Item(WaylandPasteboard* pasteboard, qint64 change, quint64 generation, WaylandDataControl::Offer* offer, QStringList types)
        : LazyPasteboardItem(std::move(types), "Wayland clipboard")
        , m_pasteboard(pasteboard)
        , m_change(change)
        , m_generation(generation)
        , m_offer(offer)
    {
    }

protected:
    bool isReadable() const override
    {
        if (!m_pasteboard)
            return false;
        const auto& d = *m_pasteboard->d;
        // An offer is gone once another selection came, whatever the count says.
        return d.valid() && d.changeCount == m_change && !d.ownerStalled && (!m_offer || d.generation == m_generation);
    }

    PasteboardRead read(const QString& type, QByteArray& bytes) override
    {
        auto& d = *m_pasteboard->d;
        return m_offer ? d.read(m_offer, type, bytes) : readOwn(d.owned, type, bytes);
    }

    qsizetype readLimit() const override { return m_pasteboard->d->maximumReadBytes; }

    void ownerDidNotAnswer() override
    {
        m_pasteboard->d->ownerStalled = true;
        m_pasteboard->d->lastReadTimedOut = true;
    }

private:
    QPointer<WaylandPasteboard> m_pasteboard;
    qint64 m_change;
    quint64 m_generation;
    // None for our own content, which is answered from memory.
    WaylandDataControl::Offer* m_offer;
};

WaylandPasteboard::WaylandPasteboard(std::shared_ptr<WaylandConnection> connection, Selection selection, QObject* parent)
    : Pasteboard(parent)
    , d(std::make_unique<Impl>())
{
    ignoreBrokenPipes();
    d->q = this;
    d->connection = std::move(connection);
    d->selectionKind = selection;
    d->control = WaylandDataControl::open(*d->connection, *d);
    if (!d->control) {
        qCWarning(lcPlatform) << "Wayland clipboard: the compositor offers no clipboard-manager protocol";
        return;
    }
    // The device names the current selection at once: that is the content
    // found at start, which the first poll captures.
    d->connection->roundtrip();
    d->started = true;
}

WaylandPasteboard::~WaylandPasteboard()
{
    if (d->control) {
        // Offers the compositor is announcing now are taken in first, so that
        // each is let go with the rest rather than left to a device that went.
        d->connection->roundtrip();
        if (d->ownSource)
            d->control->destroySource(d->ownSource);
        for (const auto& entry : d->offers)
            d->control->destroyOffer(entry.first);
        d->offers.clear();
        d->control.reset();
        d->connection->flush();
    }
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
    d->connection->dispatchAvailable();
    return d->changeCount;
}

std::vector<std::shared_ptr<PasteboardItem>> WaylandPasteboard::items()
{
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
            for (const auto& entry : d->owned)
                types.append(entry.first);
            d->currentItem = std::make_shared<Item>(this, d->changeCount, d->generation, nullptr, types);
        } else if (d->current) {
            d->currentItem = std::make_shared<Item>(this, d->changeCount, d->generation, d->current, d->offers[d->current]);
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
    if (d->ownSource)
        d->control->destroySource(d->ownSource);
    d->ownSource = nullptr;
    d->owned.clear();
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
    WaylandDataControl::Source* source = d->control->createSource();
    for (const auto& entry : offered)
        d->control->offer(source, entry.first.toLatin1());
    if (d->selectionKind == Selection::clipboard)
        d->control->setSelection(source);
    else
        d->control->setPrimarySelection(source);
    // The compositor tells the replaced source it was cancelled; gone
    // already, it hears nothing more.
    if (d->ownSource)
        d->control->destroySource(d->ownSource);
    d->ownSource = source;
    d->owned = std::move(offered);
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

void WaylandPasteboard::setReadTimeout(double seconds)
{
    d->readTimeoutMs = std::max(1, int(seconds * 1000));
}

} // namespace vorlen
