/*
 * Declares a window list fed through static protocol callbacks: windows are kept as handles owned
 * by a map, keyed by this program's own numbers, and callers query and activate by those numbers
 * instead of protocol pointers. The manager pointer doubles as the availability flag.
 */
#pragma once

#include "platform/wayland/WaylandWindowList.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>

struct zwlr_foreign_toplevel_handle_v1;
struct zwlr_foreign_toplevel_manager_v1;

namespace vorlen {

class WaylandConnection;

// The windows of a wlroots compositor, through its list of toplevels for
// task bars (zwlr_foreign_toplevel_manager_v1).
class WaylandToplevels final : public WaylandWindowList {
    Q_OBJECT
public:
    explicit WaylandToplevels(std::shared_ptr<WaylandConnection> connection, QObject* parent = nullptr);
    ~WaylandToplevels() override;

    bool isAvailable() const override { return m_manager != nullptr; }
    std::optional<Toplevel> activated() const override;
    bool isActivated(std::uint32_t id) const override;
    bool exists(std::uint32_t id) const override;
    void activate(std::uint32_t id) override;

private:
    struct Handle;
    // Static because a Wayland listener is a table of plain C function pointers; data is what can
    // lead back to an object.
    static void handleToplevel(void* data, zwlr_foreign_toplevel_manager_v1* manager, zwlr_foreign_toplevel_handle_v1* handle);
    static void handleFinished(void* data, zwlr_foreign_toplevel_manager_v1* manager);
    void committed(Handle& handle);
    void closed(Handle& handle);

    std::shared_ptr<WaylandConnection> m_connection;
    zwlr_foreign_toplevel_manager_v1* m_manager = nullptr;
    std::map<std::uint32_t, std::unique_ptr<Handle>> m_handles;
    // Starts at 1, so the first window cannot be mistaken for the 0 that m_activated begins with.
    std::uint32_t m_nextId = 1;
    std::uint32_t m_activated = 0;
};

} // namespace vorlen
