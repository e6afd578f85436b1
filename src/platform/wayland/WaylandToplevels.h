#pragma once

#include <QObject>
#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>

struct zwlr_foreign_toplevel_handle_v1;
struct zwlr_foreign_toplevel_manager_v1;

namespace vorlen {

class WaylandConnection;

// Every client's toplevel windows as the compositor lists them to task bars
// (zwlr_foreign_toplevel_manager_v1): their application ids, which one is
// activated, and activation on request. Application ids come from other
// programs: they are cut to a bound and stripped of control characters.
class WaylandToplevels final : public QObject {
    Q_OBJECT
public:
    struct Toplevel {
        // This program's own number for the window, never reused.
        std::uint32_t id = 0;
        QString appId;
    };

    explicit WaylandToplevels(std::shared_ptr<WaylandConnection> connection, QObject* parent = nullptr);
    ~WaylandToplevels() override;

    // False where the compositor does not list toplevels.
    bool isAvailable() const { return m_manager != nullptr; }

    // The activated window (the one with the keyboard focus), if any.
    std::optional<Toplevel> activated() const;
    bool isActivated(std::uint32_t id) const;
    bool exists(std::uint32_t id) const;
    // Asks the compositor to activate the window (it may decline).
    void activate(std::uint32_t id);

    static constexpr int maximumAppIdLength = 255;
    // What an application id from another program may hold: none when nothing is left.
    static QString boundedAppId(const char* text);

signals:
    // Another window became the activated one.
    void activatedChanged(const vorlen::WaylandToplevels::Toplevel& toplevel);

private:
    struct Handle;
    static void handleToplevel(void* data, zwlr_foreign_toplevel_manager_v1* manager, zwlr_foreign_toplevel_handle_v1* handle);
    static void handleFinished(void* data, zwlr_foreign_toplevel_manager_v1* manager);
    void committed(Handle& handle);
    void closed(Handle& handle);

    std::shared_ptr<WaylandConnection> m_connection;
    zwlr_foreign_toplevel_manager_v1* m_manager = nullptr;
    std::map<std::uint32_t, std::unique_ptr<Handle>> m_handles;
    std::uint32_t m_nextId = 1;
    std::uint32_t m_activated = 0;
};

} // namespace vorlen
