/*
 * Runs a GLib main loop on its own thread, with sources for a signal pipe, the display's socket
 * and a session bus connection. The first to fire gets through end(), which records the reason,
 * cuts waits short, queues the news to this object's thread and starts a timer that exits the
 * process if the news is not taken. The owner's thread only attaches work to the shared context;
 * the callbacks run on the watch's thread. Teardown resets the signals, joins the thread and then
 * closes the pipe, in that order.
 */
#include "platform/linux/DesktopSessionWatch.h"

#include "platform/Log.h"

#include <QMetaObject>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <thread>
#include <unistd.h>

// GLib names a struct member "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#include <glib-unix.h>
#pragma pop_macro("signals")

namespace vorlen {

namespace {

constexpr int watchedSignals[] = { SIGINT, SIGTERM, SIGHUP };

// The signal handler's only way out: a byte into this pipe, which the
// watch's thread reads. Nothing else is safe inside a handler.
int signalPipe[2] = { -1, -1 };

// Keeps errno as the interrupted code left it, since write may change it. The pipe is
// non-blocking, so a full one drops the byte; that loses nothing, as the unread bytes already wake
// the reader.
void forwardSignal(int signal)
{
    const int saved = errno;
    const char byte = char(signal);
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
    errno = saved;
}

} // namespace

struct DesktopSessionWatch::Loop {
    DesktopSessionWatch* watch = nullptr;
    GMainContext* context = g_main_context_new();
    GMainLoop* loop = g_main_loop_new(context, FALSE);
    GCancellable* connecting = g_cancellable_new();
    // Made and used on the watch's thread only.
    GDBusConnection* bus = nullptr;
    std::thread thread;

    ~Loop()
    {
        g_cancellable_cancel(connecting);
        // From inside the loop: a quit before the thread has begun to run it
        // would be forgotten as the run begins, and the join would wait for ever.
        GSource* quit = g_idle_source_new();
        g_source_set_callback(quit, +[](gpointer loop) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        }, loop, nullptr);
        g_source_attach(quit, context);
        g_source_unref(quit);
        if (thread.joinable())
            thread.join();
        if (bus) {
            // Closing the connection here could otherwise emit "closed" and have the handler
            // report the bus as gone.
            g_signal_handlers_disconnect_matched(bus, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, this);
            g_dbus_connection_close_sync(bus, nullptr, nullptr);
            g_object_unref(bus);
        }
        g_object_unref(connecting);
        g_main_loop_unref(loop);
        g_main_context_unref(context);
    }

    // Runs `source` on the watch's thread, calling back `watch` with its user data.
    void attach(GSource* source, GSourceFunc callback, gpointer data)
    {
        g_source_set_callback(source, callback, data, nullptr);
        g_source_attach(source, context);
        // The context holds its own reference, so the source lives until its callback returns
        // G_SOURCE_REMOVE or the context is destroyed.
        g_source_unref(source);
    }
};

DesktopSessionWatch::DesktopSessionWatch(std::function<void()> interruptWaits, QObject* parent)
    : QObject(parent)
    , m_interruptWaits(std::move(interruptWaits))
    , m_loop(std::make_unique<Loop>())
{
    m_loop->watch = this;
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) == 0) {
        m_loop->attach(g_unix_fd_source_new(signalPipe[0], G_IO_IN),
            G_SOURCE_FUNC(+[](gint fd, GIOCondition, gpointer data) -> gboolean {
                char bytes[16];
                // Empties the pipe so that the source does not fire again at once; the
                // non-blocking read fails when nothing is left. The byte values are not used: all
                // three signals give the same reason.
                while (::read(fd, bytes, sizeof bytes) > 0) { }
                static_cast<DesktopSessionWatch*>(data)->end(Reason::terminationSignal);
                return G_SOURCE_CONTINUE;
            }),
            this);
        struct sigaction action = {};
        action.sa_handler = forwardSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (int signal : watchedSignals)
            ::sigaction(signal, &action, nullptr);
    } else {
        qCWarning(lcPlatform) << "termination signals are not watched:" << strerror(errno);
    }
    // The thread gets the Loop's raw pointer, which stays valid because ~Loop joins the thread
    // first. With the context as thread default, GIO calls begun on this thread deliver their
    // callbacks here.
    Loop* loop = m_loop.get();
    loop->thread = std::thread([loop] {
        g_main_context_push_thread_default(loop->context);
        g_main_loop_run(loop->loop);
        g_main_context_pop_thread_default(loop->context);
    });
}

DesktopSessionWatch::~DesktopSessionWatch()
{
    // The handlers go before the pipe closes, or a late signal would write to a closed or reused
    // descriptor. If pipe2 failed, both ends are still -1 and the signals were never taken over.
    if (signalPipe[0] >= 0) {
        for (int signal : watchedSignals)
            ::signal(signal, SIG_DFL);
    }
    m_loop.reset();
    for (int& end : signalPipe) {
        if (end >= 0)
            ::close(std::exchange(end, -1));
    }
}

void DesktopSessionWatch::watchDisplay(int socket)
{
    if (socket < 0)
        return;
    // POLLRDHUP as well: a display reached over TCP that closes its end
    // shows only that, not a hang-up, until this side closes too.
    const auto hangUp = GIOCondition(G_IO_HUP | G_IO_ERR | POLLRDHUP);
    m_loop->attach(g_unix_fd_source_new(socket, hangUp),
        G_SOURCE_FUNC(+[](gint, GIOCondition, gpointer data) -> gboolean {
            static_cast<DesktopSessionWatch*>(data)->end(Reason::displayGone);
            // A hung-up socket stays hung up, so a source that was kept would fire without pause.
            return G_SOURCE_REMOVE;
        }),
        this);
}

namespace {

// The session bus's address as the program's other clients find it; none
// when it would have to be started (GLib's own lookup would launch one).
QByteArray sessionBusAddress()
{
    // An empty variable counts as unset. The fallback is the "bus" socket in the runtime
    // directory, and only if it exists.
    if (const gchar* address = g_getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address)
        return QByteArray(address);
    gchar* socket = g_build_filename(g_get_user_runtime_dir(), "bus", nullptr);
    QByteArray address;
    if (g_file_test(socket, G_FILE_TEST_EXISTS)) {
        gchar* escaped = g_dbus_address_escape_value(socket);
        address = QByteArray("unix:path=") + escaped;
        g_free(escaped);
    }
    g_free(socket);
    return address;
}

} // namespace

void DesktopSessionWatch::watchSessionBus()
{
    const QByteArray address = sessionBusAddress();
    if (address.isEmpty()) {
        qCInfo(lcPlatform, "the session bus is not watched: there is none");
        return;
    }
    // Freed once the first callback has run, before the connection is ready, so the later
    // callbacks are given the Loop instead.
    struct Start {
        Loop* loop;
        QByteArray address;
    };
    // From the watch's thread, so that the connection's signals come there.
    g_main_context_invoke_full(m_loop->context, G_PRIORITY_DEFAULT,
        +[](gpointer data) -> gboolean {
            const Start* start = static_cast<Start*>(data);
            g_dbus_connection_new_for_address(start->address.constData(),
                GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, start->loop->connecting,
                +[](GObject*, GAsyncResult* result, gpointer data) {
                    auto* loop = static_cast<Loop*>(data);
                    GError* error = nullptr;
                    GDBusConnection* bus = g_dbus_connection_new_for_address_finish(result, &error);
                    if (!bus) {
                        if (!g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED))
                            qCInfo(lcPlatform, "the session bus is not watched: %s", error->message);
                        g_error_free(error);
                        return;
                    }
                    loop->bus = bus;
                    g_signal_connect(bus, "closed",
                        G_CALLBACK(+[](GDBusConnection*, gboolean, GError*, gpointer data) {
                            static_cast<Loop*>(data)->watch->end(Reason::sessionBusGone);
                        }),
                        loop);
                },
                start->loop);
            return G_SOURCE_REMOVE;
        },
        new Start { m_loop.get(), address }, +[](gpointer data) { delete static_cast<Start*>(data); });
}

void DesktopSessionWatch::end(Reason reason)
{
    // A failed exchange overwrites `none` with the stored reason. If the display closes and the
    // bus follows, the reason stays displayGone and nothing is announced twice.
    Reason none = Reason::none;
    if (!m_reason.compare_exchange_strong(none, reason))
        return;
    switch (reason) {
    case Reason::terminationSignal:
        qCInfo(lcPlatform, "asked to end by a signal");
        break;
    case Reason::displayGone:
        qCWarning(lcPlatform, "the connection to the display closed");
        break;
    case Reason::sessionBusGone:
        qCWarning(lcPlatform, "the session bus went away");
        break;
    case Reason::none:
        break;
    }
    // Must come without waiting for the queued call below, which a main thread held in a wait
    // cannot run until that wait ends.
    if (m_interruptWaits)
        m_interruptWaits();
    QMetaObject::invokeMethod(this, [this, reason] {
        m_heard = true;
        emit ended(reason);
    }, Qt::QueuedConnection);
    m_loop->attach(g_timeout_source_new(unansweredGraceMilliseconds),
        +[](gpointer data) -> gboolean {
            auto* watch = static_cast<DesktopSessionWatch*>(data);
            // After 750 ms unheard, a signal gives status 0, while a lost display or bus, or a
            // failed start, gives 1. _exit skips destructors and exit handlers, so nothing waits
            // for the held main thread.
            if (!watch->m_heard) {
                qCWarning(lcPlatform, "the program did not end when asked; it ends now");
                ::_exit(watch->reason() == Reason::terminationSignal && !watch->m_failedStart ? 0 : 1);
            }
            return G_SOURCE_REMOVE;
        },
        this);
}

} // namespace vorlen
