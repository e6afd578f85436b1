#include "platform/x11/X11ActiveWindowTracker.h"

#include "platform/Log.h"
#include "platform/x11/XcbDisplay.h"

#include <QCoreApplication>

#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace vorlen {

namespace {

template <class Reply>
struct Freed {
    Reply* reply;
    ~Freed() { free(reply); }
    Reply* operator->() const { return reply; }
    explicit operator bool() const { return reply != nullptr; }
};

} // namespace

X11ActiveWindowTracker::X11ActiveWindowTracker(const char* display, QObject* parent)
    : ActiveWindowTracker(parent)
{
    qRegisterMetaType<RunningApplication>();
    const auto opened = openXcbDisplay(display);
    if (!opened) {
        qCWarning(lcPlatform) << "Active window tracking is off: no X11 display";
        return;
    }
    m_connection = opened->connection;
    m_root = opened->root;
    m_netActiveWindow = atom("_NET_ACTIVE_WINDOW");
    m_netSupportingWmCheck = atom("_NET_SUPPORTING_WM_CHECK");
    m_netWmPid = atom("_NET_WM_PID");

    const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &events);
    xcb_flush(m_connection);
    // A window manager that just started may still show the active window of
    // one that quit; its id can come back for a new window, whose activation
    // must then not pass for a repeat.
    const xcb_window_t active = activeWindow();
    m_lastAnnounced = active != 0 && windowExists(active) ? active : 0;

    m_notifier = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(m_connection), QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] { processEvents(); });
}

X11ActiveWindowTracker::~X11ActiveWindowTracker()
{
    m_notifier.reset();
    if (m_connection)
        xcb_disconnect(m_connection);
}

xcb_atom_t X11ActiveWindowTracker::atom(const char* name)
{
    return internAtom(m_connection, name);
}

bool X11ActiveWindowTracker::hasWindowManager()
{
    if (!m_connection)
        return false;
    // The root names a check window that names itself; a window manager that
    // quit leaves the root's entry behind, pointing at a window that is gone.
    auto checkWindowOf = [this](xcb_window_t window) -> xcb_window_t {
        Freed<xcb_get_property_reply_t> reply { xcb_get_property_reply(m_connection,
            xcb_get_property(m_connection, 0, window, m_netSupportingWmCheck, XCB_ATOM_WINDOW, 0, 1), nullptr) };
        if (!reply || xcb_get_property_value_length(reply.reply) < 4)
            return 0;
        return *static_cast<xcb_window_t*>(xcb_get_property_value(reply.reply));
    };
    const xcb_window_t check = checkWindowOf(m_root);
    return check != 0 && checkWindowOf(check) == check;
}

xcb_window_t X11ActiveWindowTracker::activeWindow()
{
    if (!m_connection)
        return 0;
    // Waiting for the replies below can queue events that the socket notifier
    // will never announce; read them on the next turn of the event loop.
    if (!m_drainPosted) {
        m_drainPosted = true;
        QMetaObject::invokeMethod(this, [this] { processEvents(); }, Qt::QueuedConnection);
    }
    if (hasWindowManager()) {
        Freed<xcb_get_property_reply_t> reply { xcb_get_property_reply(m_connection,
            xcb_get_property(m_connection, 0, m_root, m_netActiveWindow, XCB_ATOM_WINDOW, 0, 1), nullptr) };
        if (reply && xcb_get_property_value_length(reply.reply) >= 4)
            return *static_cast<xcb_window_t*>(xcb_get_property_value(reply.reply));
        return 0;
    }
    Freed<xcb_get_input_focus_reply_t> focus { xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr) };
    if (!focus || focus->focus == XCB_NONE || focus->focus == XCB_INPUT_FOCUS_POINTER_ROOT || focus->focus == m_root)
        return 0;
    return topLevelOf(focus->focus);
}

xcb_window_t X11ActiveWindowTracker::topLevelOf(xcb_window_t window)
{
    // Without a window manager nothing is reparented: the child of the root
    // that holds the focus window is the application's own top-level window.
    for (int depth = 0; depth < 64; ++depth) {
        Freed<xcb_query_tree_reply_t> tree { xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, window), nullptr) };
        if (!tree)
            return 0;
        if (tree->parent == m_root || tree->parent == XCB_NONE)
            return window;
        window = tree->parent;
    }
    return 0;
}

std::optional<RunningApplication> X11ActiveWindowTracker::describe(xcb_window_t window)
{
    if (!m_connection || window == 0)
        return std::nullopt;
    RunningApplication application;
    application.window = window;
    Freed<xcb_get_property_reply_t> pid { xcb_get_property_reply(m_connection,
        xcb_get_property(m_connection, 0, window, m_netWmPid, XCB_ATOM_CARDINAL, 0, 1), nullptr) };
    if (pid && xcb_get_property_value_length(pid.reply) >= 4)
        application.pid = *static_cast<std::uint32_t*>(xcb_get_property_value(pid.reply));
    Freed<xcb_get_property_reply_t> wmClass { xcb_get_property_reply(m_connection,
        xcb_get_property(m_connection, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256), nullptr) };
    if (wmClass) {
        // Two NUL-terminated strings: the instance, then the class.
        const auto* text = static_cast<const char*>(xcb_get_property_value(wmClass.reply));
        const int length = xcb_get_property_value_length(wmClass.reply);
        const QByteArray value(text, length);
        const QList<QByteArray> parts = value.split('\0');
        if (parts.size() >= 2)
            application.bundleIdentifier = QString::fromLocal8Bit(parts[1]);
    }
    if (application.pid == 0 && application.bundleIdentifier.isEmpty()) {
        // The root's own windows (a window manager's frame, say) are nobody's.
        Freed<xcb_get_window_attributes_reply_t> attributes { xcb_get_window_attributes_reply(m_connection,
            xcb_get_window_attributes(m_connection, window), nullptr) };
        if (!attributes)
            return std::nullopt;
    }
    return application;
}

std::optional<RunningApplication> X11ActiveWindowTracker::frontmostApplication()
{
    return describe(activeWindow());
}

bool X11ActiveWindowTracker::isActive(const RunningApplication& application)
{
    const xcb_window_t active = activeWindow();
    if (active == 0)
        return false;
    if (active == application.window)
        return true;
    // Another window of the same process counts: it is still that application.
    const auto current = describe(active);
    return current && application.pid != 0 && current->pid == application.pid;
}

bool X11ActiveWindowTracker::windowExists(xcb_window_t window)
{
    Freed<xcb_get_window_attributes_reply_t> attributes { xcb_get_window_attributes_reply(m_connection,
        xcb_get_window_attributes(m_connection, window), nullptr) };
    return static_cast<bool>(attributes);
}

bool X11ActiveWindowTracker::isRunning(const RunningApplication& application)
{
    if (!m_connection || application.window == 0)
        return false;
    return windowExists(application.window);
}

void X11ActiveWindowTracker::activate(const RunningApplication& application)
{
    if (!m_connection || application.window == 0)
        return;
    if (hasWindowManager()) {
        xcb_client_message_event_t message {};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = application.window;
        message.type = m_netActiveWindow;
        message.data.data32[0] = 2; // source indication: a pager, which window managers obey
        message.data.data32[1] = XCB_CURRENT_TIME;
        message.data.data32[2] = 0;
        xcb_send_event(m_connection, 0, m_root,
            XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
            reinterpret_cast<const char*>(&message));
    } else {
        const std::uint32_t above = XCB_STACK_MODE_ABOVE;
        xcb_configure_window(m_connection, application.window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
        xcb_set_input_focus(m_connection, XCB_INPUT_FOCUS_PARENT, application.window, XCB_CURRENT_TIME);
    }
    xcb_flush(m_connection);
}

QString X11ActiveWindowTracker::ownBundleIdentifier() const
{
    // The class Qt gives this program's windows: the application name, which
    // is the program file's name unless the program set another.
    return QCoreApplication::applicationName();
}

qint64 X11ActiveWindowTracker::ownProcessId() const
{
    return static_cast<qint64>(::getpid());
}

void X11ActiveWindowTracker::processEvents()
{
    m_drainPosted = false;
    bool activeChanged = false;
    while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
        if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
            const auto* property = reinterpret_cast<xcb_property_notify_event_t*>(event);
            if (property->window == m_root && property->atom == m_netActiveWindow)
                activeChanged = true;
        }
        free(event);
    }
    if (xcb_connection_has_error(m_connection)) {
        m_notifier->setEnabled(false);
        return;
    }
    if (!activeChanged)
        return;
    const xcb_window_t active = activeWindow();
    if (active == m_lastAnnounced)
        return;
    const auto application = active != 0 ? describe(active) : std::nullopt;
    // Only what was announced counts as a repeat: a closed window's id may be
    // handed to the next window, and that window's activation is news.
    m_lastAnnounced = application ? active : 0;
    if (application)
        emit applicationActivated(*application);
}

} // namespace vorlen
