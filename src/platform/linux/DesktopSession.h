#pragma once

#include <QProcessEnvironment>
#include <QString>

namespace vorlen {

// Which display server the user's session runs on, as its environment says.
struct DesktopSession {
    enum class Kind { x11, wayland };
    Kind kind = Kind::x11;
    // The compositor's socket under Wayland (WAYLAND_DISPLAY).
    QString waylandSocket;

    bool isWayland() const { return kind == Kind::wayland; }

    // A session is Wayland when WAYLAND_DISPLAY names a compositor, unless
    // XDG_SESSION_TYPE says x11: a compositor nested in an X11 session (or
    // a variable left over from one) is not the user's desktop. Without
    // WAYLAND_DISPLAY there is no compositor to speak to, whatever the type.
    static DesktopSession fromEnvironment(const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());
};

} // namespace vorlen
