#pragma once

// Helpers for tests that use the real X server: other programs as the other
// side of the clipboard, run while our event loop keeps answering requests.

#include <QAbstractNativeEventFilter>
#include <QClipboard>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QEventLoop>
#include <QTimer>
#include <QDir>
#include <QProcess>
#include <QString>
#include <QStringList>

#include "support/EventLoopWait.h"

#include <xcb/xcb.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

namespace vorlen::test {

struct ProcessResult {
    int exitCode = -1;
    QByteArray output;
    bool finished = false;
};

// Runs a program to its end while our event loop runs (so that a program
// reading our clipboard gets its answers).
inline ProcessResult runProcess(const QString& program, const QStringList& arguments, const QByteArray& input = {},
    int timeoutMs = 10000)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted(5000))
        return {};
    if (!input.isNull()) {
        process.write(input);
        process.closeWriteChannel();
    }
    ProcessResult result;
    result.finished = waitUntil([&] { return process.state() == QProcess::NotRunning; }, timeoutMs);
    if (!result.finished) {
        process.kill();
        process.waitForFinished(2000);
        return result;
    }
    result.exitCode = process.exitCode();
    result.output = process.readAllStandardOutput();
    return result;
}

inline QByteArray xclipOutput(const QString& target, bool* ok = nullptr)
{
    const ProcessResult result = runProcess(QStringLiteral("xclip"),
        { QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-t"), target });
    if (ok)
        *ok = result.finished && result.exitCode == 0;
    return result.output;
}

// A program that keeps running as the clipboard's owner; killed (and resumed
// first, should the test have stopped it) when the object goes away.
class OwnerProcess final {
public:
    OwnerProcess() = default;
    ~OwnerProcess() { stop(); }
    OwnerProcess(const OwnerProcess&) = delete;
    OwnerProcess& operator=(const OwnerProcess&) = delete;

    // xclip in the foreground, offering `bytes` under one target.
    bool startXclip(const QString& target, const QByteArray& bytes)
    {
        m_process.start(QStringLiteral("xclip"), { QStringLiteral("-quiet"), QStringLiteral("-i"), QStringLiteral("-selection"),
                                                     QStringLiteral("clipboard"), QStringLiteral("-t"), target });
        if (!m_process.waitForStarted(5000))
            return false;
        m_process.write(bytes);
        m_process.closeWriteChannel();
        return true;
    }

    // Our own test program; waits for its "WINDOW <id>" line.
    bool startOwnerProgram(const QStringList& arguments)
    {
        m_process.start(QStringLiteral(VORLEN_TEST_PROGRAMS_DIR "/clipboard_owner"), arguments);
        if (!m_process.waitForStarted(5000))
            return false;
        const bool ready = waitUntil([&] { return m_process.canReadLine() || m_process.state() == QProcess::NotRunning; }, 10000);
        if (!ready || !m_process.canReadLine())
            return false;
        const QByteArray line = m_process.readLine().trimmed();
        if (!line.startsWith("WINDOW "))
            return false;
        m_window = line.mid(7).toUInt();
        return true;
    }

    qint64 pid() const { return m_process.processId(); }
    quint32 window() const { return m_window; }
    // For a failure's message: whether the owner still runs, and what it said.
    std::string describe()
    {
        const QByteArray said = m_process.readAllStandardError() + m_process.readAllStandardOutput();
        if (m_process.state() != QProcess::NotRunning)
            return "still running; said: " + said.toStdString();
        return "ended with " + std::to_string(m_process.exitCode()) + "; said: " + said.toStdString();
    }
    void pause() { ::kill(pid_t(pid()), SIGSTOP); }
    void resume() { ::kill(pid_t(pid()), SIGCONT); }

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        resume();
        m_process.kill();
        m_process.waitForFinished(3000);
    }

private:
    QProcess m_process;
    quint32 m_window = 0;
};

// Plays the window manager's part: sets _NET_ACTIVE_WINDOW on the root window.
inline void setActiveWindow(quint32 window)
{
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const char* name = "_NET_ACTIVE_WINDOW";
    auto* reply = xcb_intern_atom_reply(connection, xcb_intern_atom(connection, false, uint16_t(std::strlen(name)), name), nullptr);
    if (reply) {
        const uint32_t value = window;
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, root, reply->atom, XCB_ATOM_WINDOW, 32, 1, &value);
        std::free(reply);
    }
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    xcb_disconnect(connection);
}

// The window that owns the CLIPBOARD selection now; 0 when none does.
inline quint32 clipboardOwnerWindow()
{
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    quint32 owner = 0;
    if (!xcb_connection_has_error(connection)) {
        const char* name = "CLIPBOARD";
        auto* atom = xcb_intern_atom_reply(connection, xcb_intern_atom(connection, false, uint16_t(std::strlen(name)), name), nullptr);
        if (atom) {
            auto* reply = xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atom->atom), nullptr);
            if (reply)
                owner = reply->owner;
            std::free(reply);
            std::free(atom);
        }
    }
    xcb_disconnect(connection);
    return owner;
}

// Puts `text` on the clipboard from this process, whose window `window` is;
// true when this process then owns the clipboard. Qt stamps its claim with
// the time of the last X event it handled, and the server ignores a claim
// older than the current owner's: after another program took the clipboard
// (one an earlier test ran), a busy machine may not yet have handed Qt any
// later event. A property changed on our window by another connection is an
// event stamped now; once Qt has handled it, its claim is the newest.
inline bool setClipboardTextAsOwner(quint32 window, const QString& text)
{
    struct PropertySeen final : QAbstractNativeEventFilter {
        xcb_window_t window = 0;
        xcb_atom_t atom = 0;
        bool seen = false;
        bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
        {
            if (type != "xcb_generic_event_t")
                return false;
            auto* event = static_cast<xcb_generic_event_t*>(message);
            if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
                auto* property = reinterpret_cast<xcb_property_notify_event_t*>(event);
                seen = seen || (property->window == window && property->atom == atom);
            }
            return false;
        }
    } filter;
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return false;
    }
    const char* name = "VORLEN_TEST_NOW";
    auto* atom = xcb_intern_atom_reply(connection, xcb_intern_atom(connection, false, uint16_t(std::strlen(name)), name), nullptr);
    if (!atom) {
        xcb_disconnect(connection);
        return false;
    }
    filter.window = window;
    filter.atom = atom->atom;
    std::free(atom);
    QCoreApplication::instance()->installNativeEventFilter(&filter);
    const uint32_t value = 1;
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, filter.atom, XCB_ATOM_CARDINAL, 32, 1, &value);
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    xcb_disconnect(connection);
    const bool seen = waitUntil([&] { return filter.seen; }, 20000);
    QCoreApplication::instance()->removeNativeEventFilter(&filter);
    if (!seen)
        return false;
    QGuiApplication::clipboard()->setText(text);
    return QGuiApplication::clipboard()->ownsClipboard();
}

} // namespace vorlen::test
