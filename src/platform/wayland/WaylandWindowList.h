#pragma once

#include <QObject>
#include <QString>

#include <cstdint>
#include <optional>

namespace vorlen {

// Every client's windows as the compositor lists them to task bars: their
// application ids, which one is activated, and activation on request. wlroots
// compositors list them through their foreign-toplevel protocol
// (WaylandToplevels), KWin through its window management (PlasmaWindows).
// Application ids come from other programs: they are cut to a bound and
// stripped of control characters.
class WaylandWindowList : public QObject {
    Q_OBJECT
public:
    struct Toplevel {
        // This program's own number for the window, never reused.
        std::uint32_t id = 0;
        QString appId;
        // The window's process where the compositor names it (0 otherwise).
        std::uint32_t pid = 0;
        // An XWayland window's WM_CLASS instance, where the compositor names it.
        QString instance;
    };

    using QObject::QObject;
    ~WaylandWindowList() override = default;

    // False where the compositor does not list windows to this program.
    virtual bool isAvailable() const = 0;
    // The activated window (the one with the keyboard focus), if any.
    virtual std::optional<Toplevel> activated() const = 0;
    virtual bool isActivated(std::uint32_t id) const = 0;
    virtual bool exists(std::uint32_t id) const = 0;
    // Asks the compositor to activate the window (it may decline).
    virtual void activate(std::uint32_t id) = 0;

    static constexpr int maximumAppIdLength = 255;
    // What an application id from another program may hold: none when nothing is left.
    static QString boundedAppId(const char* text);

signals:
    // Another window became the activated one.
    void activatedChanged(const vorlen::WaylandWindowList::Toplevel& toplevel);
};

} // namespace vorlen
