/*
 * Checks how the kind of session is derived from two environment variables, WAYLAND_DISPLAY and
 * XDG_SESSION_TYPE. Wayland needs a usable socket name and a session type that doesn't say x11;
 * the other combinations tried here fall back to X11. Each row builds its own environment, so the
 * desktop running the tests plays no part.
 */
#include "platform/linux/DesktopSession.h"
#include "support/NamedCase.h"

#include <gtest/gtest.h>

namespace vorlen {
namespace {

struct SessionCase {
    const char* name;
    const char* waylandDisplay; // null: unset
    const char* sessionType;
    DesktopSession::Kind kind;
};

class DesktopSessionTest : public ::testing::TestWithParam<SessionCase> { };

TEST_P(DesktopSessionTest, TellsTheSessionFromItsEnvironment)
{
    const SessionCase& c = GetParam();
    QProcessEnvironment environment;
    // A null leaves the variable out altogether, which is a different case from the blank value in
    // one of the rows.
    if (c.waylandDisplay)
        environment.insert(QStringLiteral("WAYLAND_DISPLAY"), QString::fromUtf8(c.waylandDisplay));
    if (c.sessionType)
        environment.insert(QStringLiteral("XDG_SESSION_TYPE"), QString::fromUtf8(c.sessionType));
    const DesktopSession session = DesktopSession::fromEnvironment(environment);
    EXPECT_EQ(session.kind, c.kind);
    // The socket matters for Wayland alone. It is kept as given, be it a bare name or a full path.
    if (session.isWayland())
        EXPECT_EQ(session.waylandSocket, QString::fromUtf8(c.waylandDisplay));
}

INSTANTIATE_TEST_SUITE_P(Cases, DesktopSessionTest,
    ::testing::Values(SessionCase { "waylandSession", "wayland-0", "wayland", DesktopSession::Kind::wayland },
        SessionCase { "compositorWithoutSessionType", "/run/user/1000/wayland-1", nullptr, DesktopSession::Kind::wayland },
        SessionCase { "x11Session", nullptr, "x11", DesktopSession::Kind::x11 },
        // A compositor nested in an X11 session is not the user's desktop.
        SessionCase { "nestedCompositorInX11", "wayland-1", "x11", DesktopSession::Kind::x11 },
        // Nothing to connect to, whatever the session calls itself.
        SessionCase { "waylandTypeWithoutCompositor", nullptr, "wayland", DesktopSession::Kind::x11 },
        SessionCase { "blankSocketName", "  ", "wayland", DesktopSession::Kind::x11 },
        SessionCase { "ttyOrUnknown", nullptr, "tty", DesktopSession::Kind::x11 }),
    test::caseName);

} // namespace
} // namespace vorlen
