// The program's own Wayland connection against a real compositor.
#include "platform/wayland/WaylandConnection.h"
#include "platform/wayland/WaylandDesktopServices.h"
#include "support/LogCapture.h"
#include "support/WaylandWorld.h"

#include "wayland/virtual-keyboard-unstable-v1-client-protocol.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <wayland-client.h>

namespace vorlen {
namespace {

using WaylandConnectionTest = test::WaylandWorldSuite<>;

TEST_F(WaylandConnectionTest, ListsTheGlobalsAndBindsAtTheVersionBothSpeak)
{
    auto connection = WaylandConnection::open(s_world->socketPath());
    ASSERT_TRUE(connection);
    EXPECT_TRUE(connection->isValid());
    ASSERT_NE(connection->seat(), nullptr);
    // What sway 1.7 offers clipboard managers and input tools.
    const auto dataControl = connection->global("zwlr_data_control_manager_v1");
    ASSERT_TRUE(dataControl);
    EXPECT_EQ(dataControl->version, 2u);
    EXPECT_TRUE(connection->offers("zwp_virtual_keyboard_manager_v1"));
    EXPECT_TRUE(connection->offers("zwlr_foreign_toplevel_manager_v1"));
    EXPECT_FALSE(connection->offers("no_such_interface_v1"));

    std::uint32_t bound = 0;
    // Asks for far more than any compositor offers. The bind settles on the offered version and
    // reports it through the last argument; a request above that version would be a protocol error
    // and end the connection.
    auto* seat = connection->bind<wl_seat>(wl_seat_interface, 99, &bound);
    ASSERT_NE(seat, nullptr);
    EXPECT_EQ(bound, connection->global("wl_seat")->version) << "never above what the compositor offers";
    // The caller owns what bind returns and destroys it while the connection is still open.
    wl_seat_destroy(seat);
    // This interface is created through its manager and is not listed in the registry, so bind has
    // nothing to ask for and returns null.
    EXPECT_EQ(connection->bind<void>(zwp_virtual_keyboard_v1_interface, 1), nullptr) << "not a global";
    // A round trip that succeeds shows the compositor raised no error over the requests above.
    EXPECT_TRUE(connection->roundtrip());

    EXPECT_FALSE(WaylandConnection::open(s_world->socketPath() + QStringLiteral("-nobody")));
}

TEST_F(WaylandConnectionTest, TheLimitsOfThisDesktopAreSaidOnlyWhereTheyHold)
{
    auto connection = WaylandConnection::open(s_world->socketPath());
    ASSERT_TRUE(connection);
    // The environment is passed in, so the result does not depend on the DISPLAY of the machine
    // running the test.
    QProcessEnvironment withXWayland;
    withXWayland.insert(QStringLiteral("DISPLAY"), QStringLiteral(":5"));
    EXPECT_EQ(waylandLimitations(*connection, withXWayland), QString()) << "sway offers all the program reads";
    EXPECT_EQ(waylandLimitations(*connection, QProcessEnvironment()),
        QStringLiteral("On this desktop, the shelf opens as an ordinary window, because there is no XWayland."));
}

// The compositor's own check of what we send: a key before any keymap is
// its protocol error, which ends the connection; the log names it.
TEST_F(WaylandConnectionTest, AProtocolErrorIsLoggedAndEndsTheConnectionOnce)
{
    auto connection = WaylandConnection::open(s_world->socketPath());
    ASSERT_TRUE(connection);
    auto* manager = connection->bind<zwp_virtual_keyboard_manager_v1>(zwp_virtual_keyboard_manager_v1_interface, 1);
    ASSERT_NE(manager, nullptr);
    auto* keyboard = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(manager, connection->seat());
    // The spy and the log capture have to be in place before the round trip, which is where the
    // error comes to light.
    QSignalSpy disconnected(connection.get(), &WaylandConnection::disconnected);
    test::LogCapture log;
    // This only queues the request, and no keymap was sent before it. The compositor's answer is
    // seen in the round trip that follows.
    zwp_virtual_keyboard_v1_key(keyboard, 0, 47, 1);
    EXPECT_FALSE(connection->roundtrip());
    EXPECT_FALSE(connection->isValid());
    EXPECT_EQ(disconnected.count(), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("protocol error 0 on zwp_virtual_keyboard_v1"))) << log.messages().join(u'\n').toStdString();
    // On a connection that has already ended, another round trip fails again but must not signal a
    // second time.
    EXPECT_FALSE(connection->roundtrip());
    EXPECT_EQ(disconnected.count(), 1);
    // The proxies are client-side memory and still have to be freed after the error, before the
    // connection itself goes at the end of the test.
    zwp_virtual_keyboard_v1_destroy(keyboard);
    zwp_virtual_keyboard_manager_v1_destroy(manager);
}

} // namespace
} // namespace vorlen
