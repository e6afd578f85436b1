#include "platform/x11/X11ActiveWindowTracker.h"

#include "platform/Log.h"
#include "platform/x11/PanelWindowHints.h"
#include "platform/x11/XcbDisplay.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>

#include <poll.h>
#include <xcb/xfixes.h>

#include <cstdlib>
#include <cstring>
#include <utility>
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

class OwnWindowFocusFilter final : public QAbstractNativeEventFilter {
public:
    explicit OwnWindowFocusFilter(X11ActiveWindowTracker& tracker)
        : m_tracker(tracker)
    {
    }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (type != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_FOCUS_IN)
            return false;
        // As the toolkit does: a focus that only follows the pointer over
        // the window is not the window's.
        const auto* focus = reinterpret_cast<const xcb_focus_in_event_t*>(event);
        if (focus->detail != XCB_NOTIFY_DETAIL_POINTER)
            emit m_tracker.ownWindowFocused(focus->event);
        return false;
    }

private:
    X11ActiveWindowTracker& m_tracker;
};

} // namespace

X11ActiveWindowTracker::X11ActiveWindowTracker(const char* display, QObject* parent)
    : ActiveWindowTracker(parent)
{
    qRegisterMetaType<RunningApplication>();
    if (auto* application = QCoreApplication::instance()) {
        m_ownFocusFilter = std::make_unique<OwnWindowFocusFilter>(*this);
        application->installNativeEventFilter(m_ownFocusFilter.get());
    }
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
    m_netClientListStacking = atom("_NET_CLIENT_LIST_STACKING");
    m_netFrameExtents = atom("_NET_FRAME_EXTENTS");
    m_netWmWindowType = atom("_NET_WM_WINDOW_TYPE");
    m_typeDock = atom("_NET_WM_WINDOW_TYPE_DOCK");
    m_typeDesktop = atom("_NET_WM_WINDOW_TYPE_DESKTOP");
    m_compositorSelection = atom(QByteArray("_NET_WM_CM_S" + QByteArray::number(opened->screenNumber)).constData());
    m_timestampProperty = atom("_VORLEN_TIMESTAMP");

    const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &events);
    const xcb_query_extension_reply_t* xfixes = xcb_get_extension_data(m_connection, &xcb_xfixes_id);
    if (xfixes && xfixes->present) {
        Freed<xcb_xfixes_query_version_reply_t> version { xcb_xfixes_query_version_reply(m_connection,
            xcb_xfixes_query_version(m_connection, XCB_XFIXES_MAJOR_VERSION, XCB_XFIXES_MINOR_VERSION), nullptr) };
        if (version && version->major_version >= 1) {
            m_followsCompositor = true;
            m_xfixesFirstEvent = xfixes->first_event;
            xcb_xfixes_select_selection_input(m_connection, m_root, m_compositorSelection,
                XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER
                    | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY
                    | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
            // Asked after the selection is watched: a change after this answer is told.
            m_compositorRuns = askCompositor();
        }
    }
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
    if (m_ownFocusFilter && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(m_ownFocusFilter.get());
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
    readQueuedEvents();
    if (!m_windowManager)
        m_windowManager = askWindowManager();
    return *m_windowManager;
}

bool X11ActiveWindowTracker::askWindowManager()
{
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
    if (check == 0)
        return false;
    if (check != m_checkWindow) {
        // Watched before its own entry is read: once that read finds the
        // window, its end or a change of its entry is told. A window already
        // gone answers the watch with an error, which the read below also meets.
        const std::uint32_t events = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(m_connection, check, XCB_CW_EVENT_MASK, &events);
        m_checkWindow = check;
    }
    return checkWindowOf(check) == check;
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
    sendActivation(application.window, XCB_CURRENT_TIME);
}

void X11ActiveWindowTracker::activateOwnWindow(std::uint32_t window, std::uint32_t eventTime)
{
    if (!m_connection || window == 0)
        return;
    // Window managers that prevent focus stealing weigh a request by its
    // time; the server's time now stands in when the event's is not known.
    // Without one the focus is set directly, and the server reads a time of
    // 0 as its own time now: no round trip to learn it.
    if (eventTime == 0 && hasWindowManager())
        eventTime = serverTime();
    sendActivation(window, eventTime);
}

void X11ActiveWindowTracker::sendActivation(xcb_window_t window, std::uint32_t eventTime)
{
    if (hasWindowManager()) {
        xcb_client_message_event_t message {};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = m_netActiveWindow;
        message.data.data32[0] = 2; // source indication: a pager, which window managers obey
        message.data.data32[1] = eventTime;
        message.data.data32[2] = 0;
        xcb_send_event(m_connection, 0, m_root,
            XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
            reinterpret_cast<const char*>(&message));
    } else {
        const std::uint32_t above = XCB_STACK_MODE_ABOVE;
        xcb_configure_window(m_connection, window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
        xcb_set_input_focus(m_connection, XCB_INPUT_FOCUS_PARENT, window, eventTime);
    }
    xcb_flush(m_connection);
}

std::uint32_t X11ActiveWindowTracker::serverTime()
{
    // An empty append to a property of the root is a change the server
    // stamps with its time; the root's property changes are watched already.
    xcb_change_property(m_connection, XCB_PROP_MODE_APPEND, m_root, m_timestampProperty, XCB_ATOM_STRING, 8, 0, nullptr);
    xcb_flush(m_connection);
    const int descriptor = xcb_get_file_descriptor(m_connection);
    for (int attempt = 0; attempt < 50; ++attempt) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
            std::uint32_t time = 0;
            if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
                const auto* property = reinterpret_cast<xcb_property_notify_event_t*>(event);
                if (property->window == m_root && property->atom == m_timestampProperty)
                    time = property->time;
            }
            takeEvent(event);
            free(event);
            if (time != 0) {
                if (m_activeChangeSeen)
                    QMetaObject::invokeMethod(this, [this] { processEvents(); }, Qt::QueuedConnection);
                return time;
            }
        }
        if (xcb_connection_has_error(m_connection))
            break;
        pollfd wait { descriptor, POLLIN, 0 };
        ::poll(&wait, 1, 10);
    }
    return XCB_CURRENT_TIME;
}

QList<QRect> X11ActiveWindowTracker::windowFrames(const RunningApplication& application)
{
    QList<QRect> frames;
    if (!m_connection || application.window == 0)
        return frames;
    Freed<xcb_get_property_reply_t> stacking { xcb_get_property_reply(m_connection,
        xcb_get_property(m_connection, 0, m_root, m_netClientListStacking, XCB_ATOM_WINDOW, 0, 4096), nullptr) };
    QList<xcb_window_t> windows;
    if (stacking && stacking->format == 32) {
        const auto* ids = static_cast<const xcb_window_t*>(xcb_get_property_value(stacking.reply));
        const int count = xcb_get_property_value_length(stacking.reply) / 4;
        for (int i = count - 1; i >= 0; --i) // bottom to top in the list; front first here
            windows.append(ids[i]);
    } else {
        windows.append(application.window);
    }
    const double ratio = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->devicePixelRatio() : 1.0;
    for (const xcb_window_t window : windows) {
        if (window != application.window) {
            if (application.pid == 0)
                continue;
            Freed<xcb_get_property_reply_t> pid { xcb_get_property_reply(m_connection,
                xcb_get_property(m_connection, 0, window, m_netWmPid, XCB_ATOM_CARDINAL, 0, 1), nullptr) };
            if (!pid || xcb_get_property_value_length(pid.reply) < 4
                || *static_cast<std::uint32_t*>(xcb_get_property_value(pid.reply)) != application.pid)
                continue;
        }
        const auto attributesCookie = xcb_get_window_attributes(m_connection, window);
        const auto typeCookie = xcb_get_property(m_connection, 0, window, m_netWmWindowType, XCB_ATOM_ATOM, 0, 16);
        const auto extentsCookie = xcb_get_property(m_connection, 0, window, m_netFrameExtents, XCB_ATOM_CARDINAL, 0, 4);
        const auto geometryCookie = xcb_get_geometry(m_connection, window);
        const auto originCookie = xcb_translate_coordinates(m_connection, window, m_root, 0, 0);
        Freed<xcb_get_window_attributes_reply_t> attributes { xcb_get_window_attributes_reply(m_connection, attributesCookie, nullptr) };
        Freed<xcb_get_property_reply_t> type { xcb_get_property_reply(m_connection, typeCookie, nullptr) };
        Freed<xcb_get_property_reply_t> extents { xcb_get_property_reply(m_connection, extentsCookie, nullptr) };
        Freed<xcb_get_geometry_reply_t> geometry { xcb_get_geometry_reply(m_connection, geometryCookie, nullptr) };
        Freed<xcb_translate_coordinates_reply_t> origin { xcb_translate_coordinates_reply(m_connection, originCookie, nullptr) };
        // Unmapped covers minimised windows and those on other desktops.
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE || !geometry || !origin)
            continue;
        bool special = false;
        if (type && type->format == 32) {
            const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(type.reply));
            for (int i = 0; i < xcb_get_property_value_length(type.reply) / 4; ++i)
                special = special || atoms[i] == m_typeDock || atoms[i] == m_typeDesktop;
        }
        if (special)
            continue;
        QRect frame(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
        if (extents && extents->format == 32 && xcb_get_property_value_length(extents.reply) >= 16) {
            const auto* sides = static_cast<const std::uint32_t*>(xcb_get_property_value(extents.reply));
            frame.adjust(-int(sides[0]), -int(sides[2]), int(sides[1]), int(sides[3]));
        }
        frames.append(QRect(qRound(frame.x() / ratio), qRound(frame.y() / ratio), qRound(frame.width() / ratio),
            qRound(frame.height() / ratio)));
    }
    return frames;
}

bool X11ActiveWindowTracker::hasCompositor()
{
    if (!m_connection)
        return false;
    if (!m_followsCompositor)
        return askCompositor();
    readQueuedEvents();
    return m_compositorRuns;
}

bool X11ActiveWindowTracker::askCompositor()
{
    Freed<xcb_get_selection_owner_reply_t> owner { xcb_get_selection_owner_reply(m_connection,
        xcb_get_selection_owner(m_connection, m_compositorSelection), nullptr) };
    return owner && owner->owner != XCB_NONE;
}

void X11ActiveWindowTracker::applyFloatingPanelHints(QWidget& window) { panel_window_hints::applyFloatingPanel(window); }

void X11ActiveWindowTracker::applyNotificationHints(QWidget& window) { panel_window_hints::applyNotification(window); }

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

void X11ActiveWindowTracker::takeEvent(const xcb_generic_event_t* event)
{
    const std::uint8_t type = event->response_type & 0x7f;
    if (type == XCB_PROPERTY_NOTIFY) {
        const auto* property = reinterpret_cast<const xcb_property_notify_event_t*>(event);
        if (property->window == m_root && property->atom == m_netActiveWindow)
            m_activeChangeSeen = true;
        // A window manager that starts names its check window; one that
        // quits may leave the root's entry behind but not its window.
        if (property->atom == m_netSupportingWmCheck && (property->window == m_root || property->window == m_checkWindow))
            m_windowManager.reset();
    } else if (type == XCB_DESTROY_NOTIFY) {
        if (reinterpret_cast<const xcb_destroy_notify_event_t*>(event)->window == m_checkWindow)
            m_windowManager.reset();
    } else if (m_followsCompositor && type == m_xfixesFirstEvent + XCB_XFIXES_SELECTION_NOTIFY) {
        const auto* notify = reinterpret_cast<const xcb_xfixes_selection_notify_event_t*>(event);
        if (notify->selection == m_compositorSelection)
            m_compositorRuns = notify->subtype == XCB_XFIXES_SELECTION_EVENT_SET_SELECTION_OWNER && notify->owner != XCB_NONE;
    }
}

void X11ActiveWindowTracker::readQueuedEvents()
{
    while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
        takeEvent(event);
        free(event);
    }
    // An activation read here is announced on the next turn, not inside the caller's work.
    if (m_activeChangeSeen && !m_drainPosted) {
        m_drainPosted = true;
        QMetaObject::invokeMethod(this, [this] { processEvents(); }, Qt::QueuedConnection);
    }
}

void X11ActiveWindowTracker::processEvents()
{
    m_drainPosted = false;
    while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
        takeEvent(event);
        free(event);
    }
    const bool activeChanged = std::exchange(m_activeChangeSeen, false);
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
