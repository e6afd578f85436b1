#include "app/CopiedBadge.h"
#include "platform/x11/X11ActiveWindowTracker.h"
#include "platform/x11/XcbDisplay.h"
#include "support/ui/OffscreenRender.h"
#include "support/ui/ScreenBackdrop.h"
#include "ui/look/WindowShape.h"

#include <QApplication>
#include <QLineEdit>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cstring>

using namespace vorlen;

namespace {

TEST(CopiedBadgeOnX11, ShowsAsAClickThroughNotificationThatNeverTakesTheFocus)
{
    QLineEdit field;
    field.show();
    field.activateWindow();
    field.setFocus();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&field));

    X11ActiveWindowTracker tracker;
    CopiedBadge badge { Clock::system(), tracker };
    badge.show();
    CopiedBadgeWindow& window = badge.window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, 20000));
    QTest::qWait(100); // let a focus change, if any, arrive

    EXPECT_EQ(QApplication::activeWindow(), &field);
    EXPECT_TRUE(field.hasFocus());
    EXPECT_FALSE(window.isActiveWindow());
    EXPECT_TRUE(window.testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_TRUE(window.windowHandle()->flags().testFlag(Qt::WindowTransparentForInput));
    EXPECT_TRUE(window.windowHandle()->flags().testFlag(Qt::WindowDoesNotAcceptFocus));

    // What the X server says: the focus is not on the badge, and the badge is a notification.
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    auto* focus = xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr);
    ASSERT_NE(focus, nullptr);
    EXPECT_NE(focus->focus, static_cast<xcb_window_t>(window.winId()));
    free(focus);
    const xcb_atom_t type = internAtom(connection, "_NET_WM_WINDOW_TYPE");
    const xcb_atom_t notification = internAtom(connection, "_NET_WM_WINDOW_TYPE_NOTIFICATION");
    auto* property = xcb_get_property_reply(connection,
        xcb_get_property(connection, 0, static_cast<xcb_window_t>(window.winId()), type, XCB_ATOM_ATOM, 0, 8), nullptr);
    ASSERT_NE(property, nullptr);
    ASSERT_GE(xcb_get_property_value_length(property), 4);
    EXPECT_EQ(*static_cast<xcb_atom_t*>(xcb_get_property_value(property)), notification);
    free(property);
    xcb_disconnect(connection);

    // Centred near the bottom of the screen.
    const QRect available = window.screen()->availableGeometry();
    EXPECT_EQ(window.x(), available.x() + available.width() / 2 - 62);
    EXPECT_EQ(window.y() + window.height(), available.y() + available.height() - 78);
}

// Xvfb runs no compositor, as plain X sessions do not: there the badge's
// round ends show what lies beneath it, never a black box, and it shows whole.
TEST(CopiedBadgeOnX11, WithoutACompositorItsRoundEndsShowWhatLiesBeneath)
{
    X11ActiveWindowTracker tracker;
    ASSERT_FALSE(tracker.hasCompositor()) << "this test wants an X server without a compositor";
    WindowShape::setCompositorProbe([&tracker] { return tracker.hasCompositor(); });
    test::ScreenBackdrop backdrop;
    ASSERT_TRUE(backdrop.showAndWait());

    for (const bool dark : { false, true }) {
        CopiedBadge badge { Clock::system(), tracker };
        badge.show();
        CopiedBadgeWindow& window = badge.window();
        window.setDark(dark);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, 20000));
        QTest::qWait(250); // past the fade-in a compositor would show
        const QImage shown = QGuiApplication::primaryScreen()
                                 ->grabWindow(0, window.x(), window.y(), window.width(), window.height())
                                 .toImage();
        test::saveForReview(shown, QStringLiteral("copied-badge-no-compositor-%1").arg(dark ? "dark" : "light"));
        for (const QPoint corner : { QPoint(1, 1), QPoint(shown.width() - 2, 1), QPoint(1, shown.height() - 2),
                 QPoint(shown.width() - 2, shown.height() - 2) })
            EXPECT_EQ(shown.pixelColor(corner), test::ScreenBackdrop::color) << dark << " at " << corner.x() << "," << corner.y();
        // The capsule itself, right of the label, whole rather than faded.
        const QColor fill = shown.pixelColor(112, 21);
        EXPECT_NEAR(fill.lightnessF(), dark ? 0.12 : 1.0, 0.06) << dark;
    }
    WindowShape::setCompositorProbe({});
}

} // namespace
