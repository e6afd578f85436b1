/*
 * Keeps a list of the compositor's open windows and of which one is activated, from the events of
 * the wlr foreign-toplevel protocol. Each announced window gets a Handle that gathers its events
 * as pending values, and these count only once `done` commits them. The queries first let the
 * connection dispatch what has arrived, so they may run the handlers and change the list before
 * they answer. Callers name windows by number, so a number kept after its window closed simply
 * finds nothing.
 */
#include "platform/wayland/WaylandToplevels.h"

#include "platform/Log.h"
#include "platform/wayland/WaylandConnection.h"

#include "wayland/wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"

#include <cstring>

namespace vorlen {

// One window: what the last `done` said, and what has come since.
struct WaylandToplevels::Handle {
    WaylandToplevels* owner = nullptr;
    zwlr_foreign_toplevel_handle_v1* proxy = nullptr;
    std::uint32_t id = 0;
    QString appId;
    QString pendingAppId;
    bool activated = false;
    bool pendingActivated = false;
};

namespace {

// Each event of a window goes to its Handle.
template <class... Args>
using HandleEvent = void (*)(void*, zwlr_foreign_toplevel_handle_v1*, Args...);

} // namespace

WaylandToplevels::WaylandToplevels(std::shared_ptr<WaylandConnection> connection, QObject* parent)
    : WaylandWindowList(parent)
    , m_connection(std::move(connection))
{
    // With no manager the list stays empty: queries find nothing and activate() returns early.
    m_manager = m_connection->bind<zwlr_foreign_toplevel_manager_v1>(zwlr_foreign_toplevel_manager_v1_interface, 3);
    if (!m_manager)
        return;
    static const zwlr_foreign_toplevel_manager_v1_listener listener { &WaylandToplevels::handleToplevel, &WaylandToplevels::handleFinished };
    zwlr_foreign_toplevel_manager_v1_add_listener(m_manager, &listener, this);
    // The windows open now arrive at once: the first question already finds them.
    m_connection->roundtrip();
}

WaylandToplevels::~WaylandToplevels()
{
    // The compositor may be announcing a window as we stop: its answer to
    // the stop comes after every such announcement, which is handled (and
    // the window let go) before the manager goes.
    if (m_manager) {
        zwlr_foreign_toplevel_manager_v1_stop(m_manager);
        m_connection->roundtrip();
    }
    // Checked again because handleFinished may have run during the round trip, destroying the
    // manager and clearing the pointer.
    if (m_manager)
        zwlr_foreign_toplevel_manager_v1_destroy(m_manager);
    for (auto& [id, handle] : m_handles)
        zwlr_foreign_toplevel_handle_v1_destroy(handle->proxy);
    m_handles.clear();
    m_connection->flush();
}

void WaylandToplevels::handleToplevel(void* data, zwlr_foreign_toplevel_manager_v1*, zwlr_foreign_toplevel_handle_v1* proxy)
{
    auto* self = static_cast<WaylandToplevels*>(data);
    auto handle = std::make_unique<Handle>();
    handle->owner = self;
    handle->proxy = proxy;
    handle->id = self->m_nextId++;
    // Static because libwayland keeps the pointer, not a copy. Events of no interest still get an
    // empty function, since libwayland aborts on an event whose slot is null.
    static const zwlr_foreign_toplevel_handle_v1_listener listener {
        .title = HandleEvent<const char*>([](void*, zwlr_foreign_toplevel_handle_v1*, const char*) {}),
        .app_id = HandleEvent<const char*>([](void* data, zwlr_foreign_toplevel_handle_v1*, const char* appId) {
            static_cast<Handle*>(data)->pendingAppId = boundedAppId(appId);
        }),
        .output_enter = HandleEvent<wl_output*>([](void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {}),
        .output_leave = HandleEvent<wl_output*>([](void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {}),
        .state = HandleEvent<wl_array*>([](void* data, zwlr_foreign_toplevel_handle_v1*, wl_array* states) {
            auto* handle = static_cast<Handle*>(data);
            // Each state event carries the full set, so an activation it leaves out has ended; an
            // empty array clears it too.
            handle->pendingActivated = false;
            const auto* values = static_cast<const std::uint32_t*>(states->data);
            // The array's size is in bytes: 8 bytes hold two states.
            for (size_t i = 0; i < states->size / sizeof(std::uint32_t); ++i) {
                if (values[i] == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED)
                    handle->pendingActivated = true;
            }
        }),
        .done = HandleEvent<>([](void* data, zwlr_foreign_toplevel_handle_v1*) {
            auto* handle = static_cast<Handle*>(data);
            handle->owner->committed(*handle);
        }),
        .closed = HandleEvent<>([](void* data, zwlr_foreign_toplevel_handle_v1*) {
            auto* handle = static_cast<Handle*>(data);
            handle->owner->closed(*handle);
        }),
        .parent = HandleEvent<zwlr_foreign_toplevel_handle_v1*>([](void*, zwlr_foreign_toplevel_handle_v1*, zwlr_foreign_toplevel_handle_v1*) {}),
    };
    zwlr_foreign_toplevel_handle_v1_add_listener(proxy, &listener, handle.get());
    // Only the owning pointer moves; the Handle keeps the address the listener was given.
    self->m_handles.emplace(handle->id, std::move(handle));
}

void WaylandToplevels::handleFinished(void* data, zwlr_foreign_toplevel_manager_v1*)
{
    auto* self = static_cast<WaylandToplevels*>(data);
    zwlr_foreign_toplevel_manager_v1_destroy(self->m_manager);
    self->m_manager = nullptr;
}

void WaylandToplevels::committed(Handle& handle)
{
    handle.appId = handle.pendingAppId;
    const bool wasActivated = handle.activated;
    handle.activated = handle.pendingActivated;
    // Two windows may commit in either order. If 7 commits as activated while 4 is current,
    // m_activated becomes 7, and the later commit of 4 as not activated leaves it alone. If 4
    // commits first, m_activated goes to 0 and then to 7. A repeated commit of the current window
    // announces nothing.
    if (handle.activated && (!wasActivated || m_activated != handle.id)) {
        m_activated = handle.id;
        // Said from the event loop, not from inside the connection's dispatch.
        const Toplevel toplevel { handle.id, handle.appId };
        // The lambda carries a copy, as the window may close before the event loop gets to it.
        QMetaObject::invokeMethod(this, [this, toplevel] { emit activatedChanged(toplevel); }, Qt::QueuedConnection);
    } else if (!handle.activated && m_activated == handle.id) {
        m_activated = 0;
    }
}

void WaylandToplevels::closed(Handle& handle)
{
    if (m_activated == handle.id)
        m_activated = 0;
    zwlr_foreign_toplevel_handle_v1_destroy(handle.proxy);
    // Frees the Handle that `handle` refers to, so nothing may use it afterwards.
    m_handles.erase(handle.id);
}

std::optional<WaylandToplevels::Toplevel> WaylandToplevels::activated() const
{
    m_connection->dispatchAvailable();
    // Looked up only after the dispatch, which can erase handles; 0 stands for no activated
    // window.
    const auto found = m_handles.find(m_activated);
    if (found == m_handles.end())
        return std::nullopt;
    return Toplevel { found->second->id, found->second->appId };
}

bool WaylandToplevels::isActivated(std::uint32_t id) const
{
    m_connection->dispatchAvailable();
    // Without the check for 0, it would count as activated whenever no window is.
    return id != 0 && m_activated == id;
}

bool WaylandToplevels::exists(std::uint32_t id) const
{
    m_connection->dispatchAvailable();
    return m_handles.contains(id);
}

// Only a request: m_activated changes when the compositor answers with the window's own state and
// `done`.
void WaylandToplevels::activate(std::uint32_t id)
{
    const auto found = m_handles.find(id);
    if (found == m_handles.end() || !m_connection->seat())
        return;
    zwlr_foreign_toplevel_handle_v1_activate(found->second->proxy, m_connection->seat());
    m_connection->flush();
}

} // namespace vorlen
