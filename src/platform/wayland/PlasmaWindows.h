#pragma once

#include "platform/wayland/WaylandWindowList.h"

#include <map>
#include <memory>

struct org_kde_plasma_window;
struct org_kde_plasma_window_management;

namespace vorlen {

class WaylandConnection;

// The windows of a KWin session, through its window management for task
// managers (org_kde_plasma_window_management), which KWin grants to a
// program whose desktop entry asks for it. A window's application id is its
// desktop-file id, or for an XWayland window its WM_CLASS class as KWin reads
// it, with the instance as its resource name.
class PlasmaWindows final : public WaylandWindowList {
    Q_OBJECT
public:
    explicit PlasmaWindows(std::shared_ptr<WaylandConnection> connection, QObject* parent = nullptr);
    ~PlasmaWindows() override;

    bool isAvailable() const override { return m_manager != nullptr; }
    std::optional<Toplevel> activated() const override;
    bool isActivated(std::uint32_t id) const override;
    bool exists(std::uint32_t id) const override;
    void activate(std::uint32_t id) override;

private:
    struct Window;
    void addWindow(org_kde_plasma_window* proxy);
    void stateKnown(Window& window);
    void unmapped(Window& window);

    std::shared_ptr<WaylandConnection> m_connection;
    org_kde_plasma_window_management* m_manager = nullptr;
    std::map<std::uint32_t, std::unique_ptr<Window>> m_windows;
    std::uint32_t m_nextId = 1;
    std::uint32_t m_activated = 0;
    bool m_byUuid = false;
};

} // namespace vorlen
