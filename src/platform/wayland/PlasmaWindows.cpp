/*
 * Keeps a live list of KWin's windows and remembers which one is active. The manager's events
 * announce windows, each of which gets a Window record with its own listener; those listeners fill
 * in the record and report to stateKnown() and unmapped(), which alone change the active id after
 * construction. The queries first take in events that have arrived and then answer from the
 * records. Ids are handed out here, starting at 1, so 0 stands for no window.
 */
#include "platform/wayland/PlasmaWindows.h"

#include "platform/wayland/WaylandConnection.h"

#include "wayland/plasma-window-management-client-protocol.h"

namespace vorlen {

namespace {

// The newest version this program speaks. KWin names windows by number
// before version 13 and by UUID from it, and sends some events of later
// versions whatever the version bound: this program knows them all.
constexpr std::uint32_t managementVersion = 16;
constexpr std::uint32_t uuidVersion = 13;

// The type of a window listener's entry, Args being what the event carries after the data pointer
// and the proxy. Lambdas converted to it must capture nothing, so they reach their state through
// the data pointer.
template <class... Args>
using WindowEvent = void (*)(void*, org_kde_plasma_window*, Args...);

} // namespace

// One window: KWin sends each change on its own, and what it had when it was
// asked for before `initial_state`.
struct PlasmaWindows::Window {
    // The way back from a listener, which gets only the Window as its data, to the list that holds
    // it.
    PlasmaWindows* owner = nullptr;
    org_kde_plasma_window* proxy = nullptr;
    std::uint32_t id = 0;
    QString appId;
    QString resourceName;
    std::uint32_t pid = 0;
    bool active = false;
    // False until `initial_state`; before that, changes are recorded but not acted on, since the
    // application id or the process may still be to come.
    bool known = false;
};

PlasmaWindows::PlasmaWindows(std::shared_ptr<WaylandConnection> connection, QObject* parent)
    : WaylandWindowList(parent)
    , m_connection(std::move(connection))
{
    std::uint32_t version = 0;
    m_manager = m_connection->bind<org_kde_plasma_window_management>(org_kde_plasma_window_management_interface, managementVersion, &version);
    // Without the manager the list stays empty for good: isAvailable() is false and the queries
    // find nothing.
    if (!m_manager)
        return;
    m_byUuid = version >= uuidVersion;
    // Static because libwayland keeps the pointer to the table and does not copy it, so it has to
    // outlive the proxies that use it.
    static const org_kde_plasma_window_management_listener listener {
        .show_desktop_changed = [](void*, org_kde_plasma_window_management*, std::uint32_t) {},
        .window = [](void* data, org_kde_plasma_window_management* manager, std::uint32_t internalId) {
            // Of this event and `window_with_uuid` only one is followed, by the version bound; if
            // both were, a window announced by both would get two records.
            auto* self = static_cast<PlasmaWindows*>(data);
            if (!self->m_byUuid)
                self->addWindow(org_kde_plasma_window_management_get_window(manager, internalId));
        },
        .stacking_order_changed = [](void*, org_kde_plasma_window_management*, wl_array*) {},
        .stacking_order_uuid_changed = [](void*, org_kde_plasma_window_management*, const char*) {},
        .window_with_uuid = [](void* data, org_kde_plasma_window_management* manager, std::uint32_t, const char* uuid) {
            auto* self = static_cast<PlasmaWindows*>(data);
            if (self->m_byUuid)
                self->addWindow(org_kde_plasma_window_management_get_window_by_uuid(manager, uuid));
        },
    };
    org_kde_plasma_window_management_add_listener(m_manager, &listener, this);
    // The windows open now, and then what each of them is: the first
    // question already finds the active one.
    m_connection->roundtrip();
    m_connection->roundtrip();
}

PlasmaWindows::~PlasmaWindows()
{
    // The proxies go before their records, because each listener holds a plain pointer to its
    // Window.
    for (auto& [id, window] : m_windows)
        org_kde_plasma_window_destroy(window->proxy);
    m_windows.clear();
    if (m_manager)
        org_kde_plasma_window_management_destroy(m_manager);
    m_connection->flush();
}

void PlasmaWindows::addWindow(org_kde_plasma_window* proxy)
{
    auto window = std::make_unique<Window>();
    window->owner = this;
    window->id = m_nextId++;
    window->proxy = proxy;
    static const org_kde_plasma_window_listener listener {
        .title_changed = WindowEvent<const char*>([](void*, org_kde_plasma_window*, const char*) {}),
        .app_id_changed = WindowEvent<const char*>([](void* data, org_kde_plasma_window*, const char* appId) {
            static_cast<Window*>(data)->appId = boundedAppId(appId);
        }),
        .state_changed = WindowEvent<std::uint32_t>([](void* data, org_kde_plasma_window*, std::uint32_t flags) {
            auto* window = static_cast<Window*>(data);
            // The flags carry the whole state of the window, so a missing bit means it is no
            // longer active.
            window->active = flags & ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_ACTIVE;
            if (window->known)
                window->owner->stateKnown(*window);
        }),
        .virtual_desktop_changed = WindowEvent<std::int32_t>([](void*, org_kde_plasma_window*, std::int32_t) {}),
        .themed_icon_name_changed = WindowEvent<const char*>([](void*, org_kde_plasma_window*, const char*) {}),
        .unmapped = WindowEvent<>([](void* data, org_kde_plasma_window*) {
            auto* window = static_cast<Window*>(data);
            window->owner->unmapped(*window);
        }),
        .initial_state = WindowEvent<>([](void* data, org_kde_plasma_window*) {
            auto* window = static_cast<Window*>(data);
            window->known = true;
            window->owner->stateKnown(*window);
        }),
        .parent_window = WindowEvent<org_kde_plasma_window*>([](void*, org_kde_plasma_window*, org_kde_plasma_window*) {}),
        .geometry = WindowEvent<std::int32_t, std::int32_t, std::uint32_t, std::uint32_t>(
            [](void*, org_kde_plasma_window*, std::int32_t, std::int32_t, std::uint32_t, std::uint32_t) {}),
        .icon_changed = WindowEvent<>([](void*, org_kde_plasma_window*) {}),
        .pid_changed = WindowEvent<std::uint32_t>([](void* data, org_kde_plasma_window*, std::uint32_t pid) {
            static_cast<Window*>(data)->pid = pid;
        }),
        .virtual_desktop_entered = WindowEvent<const char*>([](void*, org_kde_plasma_window*, const char*) {}),
        .virtual_desktop_left = WindowEvent<const char*>([](void*, org_kde_plasma_window*, const char*) {}),
        .application_menu = WindowEvent<const char*, const char*>([](void*, org_kde_plasma_window*, const char*, const char*) {}),
        .activity_entered = WindowEvent<const char*>([](void*, org_kde_plasma_window*, const char*) {}),
        .activity_left = WindowEvent<const char*>([](void*, org_kde_plasma_window*, const char*) {}),
        .resource_name_changed = WindowEvent<const char*>([](void* data, org_kde_plasma_window*, const char* name) {
            static_cast<Window*>(data)->resourceName = boundedAppId(name);
        }),
    };
    // The listener is given the Window's address. It stays valid when the pointer moves into the
    // map, as the Window itself lives on the heap.
    org_kde_plasma_window_add_listener(window->proxy, &listener, window.get());
    m_windows.emplace(window->id, std::move(window));
}

// Called at `initial_state` and at each state change after it, so it must bear repeats: a window
// that is already the active one is not announced again. The order of two windows' events does not
// matter either. With 3 active and 5 reported active first, m_activated becomes 5, and the later
// word that 3 is inactive leaves it alone.
void PlasmaWindows::stateKnown(Window& window)
{
    if (window.active && m_activated != window.id) {
        m_activated = window.id;
        // Said from the event loop, not from inside the connection's dispatch.
        const Toplevel toplevel { window.id, window.appId, window.pid, window.resourceName };
        QMetaObject::invokeMethod(this, [this, toplevel] { emit activatedChanged(toplevel); }, Qt::QueuedConnection);
    } else if (!window.active && m_activated == window.id) {
        // Losing the active window sends no signal; it shows only in the queries.
        m_activated = 0;
    }
}

void PlasmaWindows::unmapped(Window& window)
{
    if (m_activated == window.id)
        m_activated = 0;
    org_kde_plasma_window_destroy(window.proxy);
    // This frees `window`, so nothing may use the reference afterwards; the handler that calls
    // this method ends here as well.
    m_windows.erase(window.id);
}

std::optional<WaylandWindowList::Toplevel> PlasmaWindows::activated() const
{
    m_connection->dispatchAvailable();
    const auto found = m_windows.find(m_activated);
    if (found == m_windows.end())
        return std::nullopt;
    return Toplevel { found->second->id, found->second->appId, found->second->pid, found->second->resourceName };
}

bool PlasmaWindows::isActivated(std::uint32_t id) const
{
    m_connection->dispatchAvailable();
    // Without the test for 0, asking about no window would be answered with true whenever none is
    // active.
    return id != 0 && m_activated == id;
}

bool PlasmaWindows::exists(std::uint32_t id) const
{
    m_connection->dispatchAvailable();
    return m_windows.contains(id);
}

void PlasmaWindows::activate(std::uint32_t id)
{
    const auto found = m_windows.find(id);
    if (found == m_windows.end())
        return;
    // The first argument says which state bits to change and the second their new values, so the
    // window's other states stay as they are.
    org_kde_plasma_window_set_state(found->second->proxy, ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_ACTIVE,
        ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_ACTIVE);
    // Sends the request without waiting. m_activated changes only when KWin reports the new state,
    // so isActivated() may still be false right after this.
    m_connection->flush();
}

} // namespace vorlen
