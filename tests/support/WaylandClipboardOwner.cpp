/*
 * Runs a clipboard owner on its own thread: offers, floods and teardown are posted there while the
 * caller blocks until they have run. Each offer puts a new source on the selection. When a reader
 * asks for the text type, an Answering object takes over the reader's pipe and writes to it as the
 * current answer says. The next offer deletes the parent of those objects, which closes their
 * pipes.
 */
#include "support/WaylandClipboardOwner.h"

#include "platform/wayland/WaylandConnection.h"
#include "platform/wayland/WaylandDataControl.h"

#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <vector>

namespace vorlen::test {

namespace {

// A reader's pipe, answered as the owner was told.
class Answering final : public QObject {
public:
    Answering(int fd, QByteArray text, WaylandClipboardOwner::Answer answer, std::atomic<int>& live, QObject* parent)
        : QObject(parent)
        , m_fd(fd)
        , m_text(std::move(text))
        , m_live(live)
    {
        // Atomic, because isAnswering() reads the count from the test's thread while answers come
        // and go on the owner's.
        ++m_live;
        ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) | O_NONBLOCK);
        switch (answer) {
        case WaylandClipboardOwner::Answer::text:
            writeAll();
            break;
        case WaylandClipboardOwner::Answer::silent:
            break;
        case WaylandClipboardOwner::Answer::drip:
            connect(&m_timer, &QTimer::timeout, this, [this] {
                // The index wraps round, so the text "abc" drips a, b, c, a and so on; an empty
                // text drips 'x'. The drip has no end of its own and stops when a write fails, as
                // it does once the reader has closed its end.
                const char byte = m_text.isEmpty() ? 'x' : m_text[m_sent++ % m_text.size()];
                if (::write(m_fd, &byte, 1) != 1)
                    deleteLater();
            });
            m_timer.start(900);
            break;
        case WaylandClipboardOwner::Answer::endless:
            m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Write, this);
            connect(m_notifier, &QSocketNotifier::activated, this, [this] {
                static const QByteArray chunk(64 * 1024, 'e');
                // EAGAIN only means the pipe is full for now: the notifier fires again when there
                // is room. Any other error ends the answer, with the notifier off so that it
                // cannot fire again before the deferred deletion.
                if (::write(m_fd, chunk.constData(), size_t(chunk.size())) < 0 && errno != EAGAIN) {
                    m_notifier->setEnabled(false);
                    deleteLater();
                }
            });
            break;
        }
    }
    ~Answering() override
    {
        --m_live;
        // The notifier is a child and outlives this body, so it must stop watching the descriptor
        // before that is closed.
        if (m_notifier)
            m_notifier->setEnabled(false);
        ::close(m_fd);
    }

private:
    void writeAll()
    {
        qsizetype offset = 0;
        while (offset < m_text.size()) {
            const ssize_t written = ::write(m_fd, m_text.constData() + offset, size_t(m_text.size() - offset));
            if (written <= 0)
                break;
            offset += written;
        }
        deleteLater();
    }

    int m_fd;
    QByteArray m_text;
    qsizetype m_sent = 0;
    std::atomic<int>& m_live;
    QTimer m_timer;
    QSocketNotifier* m_notifier = nullptr;
};

} // namespace

struct WaylandClipboardOwner::State final : WaylandDataControl::Events, WaylandDataControl::SourceEvents {
    QThread thread;
    QObject* context = new QObject;
    std::shared_ptr<WaylandConnection> connection;
    std::unique_ptr<WaylandDataControl> control;
    std::vector<WaylandDataControl::Offer*> offers;
    std::vector<WaylandDataControl::Source*> sources;
    // What the current offer answers; the answers under way end with it.
    QByteArray text;
    Answer answer = Answer::text;
    QObject* answers = nullptr;
    QTimer* flood = nullptr;
    int floodCount = 0;
    // The gaps between the flood's offers, in milliseconds.
    QElapsedTimer sinceLastFloodOffer;
    std::vector<qint64> floodGaps;
    std::atomic<int> live = 0;

    // The caller waits for the work, so a lambda may capture the caller's locals by reference.
    // Calling this from the owner's own thread would deadlock.
    template <class Work>
    void run(Work work) { QMetaObject::invokeMethod(context, work, Qt::BlockingQueuedConnection); }

    void take(const QList<QByteArray>& types, QByteArray offeredText, Answer offeredAnswer)
    {
        text = std::move(offeredText);
        answer = offeredAnswer;
        // Ends every answer still under way, a silent one included: their readers see the pipe
        // close.
        delete answers;
        answers = new QObject(context);
        WaylandDataControl::Source* source = control->createSource(*this);
        for (const QByteArray& type : types)
            control->offer(source, type);
        control->offer(source, textType());
        // The new source becomes the selection before the old one is destroyed, so the clipboard
        // is not left empty in between.
        control->setSelection(source);
        // The replaced sources hear they were cancelled; they are let go here.
        for (WaylandDataControl::Source* old : sources)
            control->destroySource(old);
        sources = { source };
        connection->flush();
    }

    void offerAdded(WaylandDataControl::Offer* offer) override { offers.push_back(offer); }
    void offerType(WaylandDataControl::Offer*, const char*) override { }
    void selection(WaylandDataControl::Offer* offer) override { release(offer); }
    void primarySelection(WaylandDataControl::Offer* offer) override { release(offer); }
    void finished() override { }
    void sendRequested(WaylandDataControl::Source*, const char* type, int fd) override
    {
        // A request for any other offered type, such as a junk one, has its pipe closed at once:
        // the reader gets an end of file and no bytes.
        if (textType() == type && answers)
            new Answering(fd, text, answer, live, answers);
        else
            ::close(fd);
    }
    void cancelled(WaylandDataControl::Source*) override { }

    // This owner reads nothing: the selections its own device is told of go at once.
    void release(WaylandDataControl::Offer* offer)
    {
        if (!offer)
            return;
        // Forgotten before it is destroyed, so that the destructor, which destroys the offers left
        // in the list, does not destroy it a second time.
        std::erase(offers, offer);
        control->destroyOffer(offer);
    }
};

WaylandClipboardOwner::WaylandClipboardOwner(const QString& socket)
    : d(std::make_unique<State>())
{
    // A reader that gives up closes its end: a write then fails, and must not end the test.
    std::signal(SIGPIPE, SIG_IGN);
    d->context->moveToThread(&d->thread);
    d->thread.start();
    // If the connection or the data control cannot be opened, `control` stays null and isValid()
    // returns false.
    d->run([this, socket] {
        d->connection = WaylandConnection::open(socket);
        if (d->connection)
            d->control = WaylandDataControl::open(*d->connection, *d);
        if (d->control)
            d->connection->roundtrip();
    });
}

WaylandClipboardOwner::~WaylandClipboardOwner()
{
    // The timer and the protocol objects are taken down on the thread that uses them, and the
    // control before the connection it was opened on. The context goes last, once its thread has
    // ended.
    d->run([this] {
        delete d->flood;
        delete d->answers;
        if (d->control) {
            d->control->setSelection(nullptr);
            for (WaylandDataControl::Offer* offer : d->offers)
                d->control->destroyOffer(offer);
            for (WaylandDataControl::Source* source : d->sources)
                d->control->destroySource(source);
            d->connection->roundtrip();
        }
        d->control.reset();
        d->connection.reset();
    });
    d->thread.quit();
    d->thread.wait();
    delete d->context;
}

bool WaylandClipboardOwner::isAnswering() const
{
    // A silent answer counts too, until the next offer removes it.
    return d->live > 0;
}

bool WaylandClipboardOwner::isValid() const
{
    // Read without run(): the constructor waited until `control` was set, and it stays as it is
    // until the destructor.
    return d->control != nullptr;
}

void WaylandClipboardOwner::offer(const QList<QByteArray>& types, const QByteArray& text, Answer answer)
{
    d->run([&] { d->take(types, text, answer); });
}

void WaylandClipboardOwner::startFlood(int perSecond, const QByteArray& prefix, Answer answer)
{
    d->run([this, perSecond, prefix, answer] {
        d->floodCount = 0;
        d->floodGaps.clear();
        // The first offer has no gap before it: five offers record four gaps.
        d->sinceLastFloodOffer.invalidate();
        d->flood = new QTimer(d->context);
        d->flood->setTimerType(Qt::PreciseTimer);
        QObject::connect(d->flood, &QTimer::timeout, d->context, [this, prefix, answer] {
            if (d->sinceLastFloodOffer.isValid())
                d->floodGaps.push_back(d->sinceLastFloodOffer.elapsed());
            d->sinceLastFloodOffer.start();
            d->take({}, prefix + ' ' + QByteArray::number(++d->floodCount), answer);
        });
        // Whole milliseconds: 40 a second gives 25 ms, and 300 gives 3 ms, a little faster than
        // asked. `perSecond` must be at least 1.
        d->flood->start(1000 / perSecond);
    });
}

QByteArray WaylandClipboardOwner::stopFlood()
{
    QByteArray last;
    d->run([&] {
        // The timer is gone before the text is read, on the same thread, so no later flood offer
        // can follow the text returned. If the flood never fired, this is the text from before it.
        delete d->flood;
        d->flood = nullptr;
        last = d->text;
    });
    return last;
}

int WaylandClipboardOwner::floodPausesOver(int milliseconds) const
{
    int pauses = 0;
    // Strictly longer: gaps of 25, 100 and 140 ms hold one pause over 100. The gaps stay readable
    // after stopFlood(), until the next flood clears them.
    d->run([&] { pauses = int(std::count_if(d->floodGaps.begin(), d->floodGaps.end(), [&](qint64 gap) { return gap > milliseconds; })); });
    return pauses;
}

} // namespace vorlen::test
