/*
 * Picks the session kind from two environment variables, both trimmed and the type also
 * lower-cased, so "X11" counts as x11. The early return hands back the default-built session,
 * which is X11 without a socket.
 */
#include "platform/linux/DesktopSession.h"

namespace vorlen {

DesktopSession DesktopSession::fromEnvironment(const QProcessEnvironment& environment)
{
    DesktopSession session;
    const QString socket = environment.value(QStringLiteral("WAYLAND_DISPLAY")).trimmed();
    const QString type = environment.value(QStringLiteral("XDG_SESSION_TYPE")).trimmed().toLower();
    if (socket.isEmpty() || type == QLatin1String("x11"))
        return session;
    session.kind = Kind::wayland;
    session.waylandSocket = socket;
    return session;
}

} // namespace vorlen
