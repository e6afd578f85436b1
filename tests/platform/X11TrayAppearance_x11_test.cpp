#include "platform/x11/X11TrayAppearance.h"

#include "platform/x11/XcbDisplay.h"
#include "support/EventLoopWait.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <string>

using namespace vorlen;

namespace {

// A system tray manager as a panel runs one: it owns the tray selection and
// may publish the colours its symbolic icons should take.
class FakeTrayManager final {
public:
    FakeTrayManager()
    {
        const auto opened = openXcbDisplay();
        if (!opened)
            return;
        m_connection = opened->connection;
        m_selection = internAtom(m_connection, ("_NET_SYSTEM_TRAY_S" + std::to_string(opened->screenNumber)).c_str());
        m_colors = internAtom(m_connection, "_NET_SYSTEM_TRAY_COLORS");
        m_window = xcb_generate_id(m_connection);
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, opened->root, 0, 0, 1, 1, 0,
            XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    }
    ~FakeTrayManager()
    {
        if (m_connection) {
            xcb_destroy_window(m_connection, m_window);
            xcb_disconnect(m_connection);
        }
    }
    bool isOpen() const { return m_connection != nullptr; }

    void takeSelection()
    {
        xcb_set_selection_owner(m_connection, m_window, m_selection, XCB_CURRENT_TIME);
        free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    }
    void releaseSelection()
    {
        xcb_set_selection_owner(m_connection, XCB_NONE, m_selection, XCB_CURRENT_TIME);
        free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    }
    // Foreground, error, warning, success; 16 bits a channel.
    void publishForeground(QColor color)
    {
        const uint32_t values[12] = { uint32_t(color.red() * 257), uint32_t(color.green() * 257), uint32_t(color.blue() * 257),
            0xffff, 0, 0, 0xffff, 0xffff, 0, 0, 0xffff, 0 };
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, m_window, m_colors, XCB_ATOM_CARDINAL, 32, 12, values);
        free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    }

private:
    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_window = XCB_NONE;
    xcb_atom_t m_selection = XCB_ATOM_NONE;
    xcb_atom_t m_colors = XCB_ATOM_NONE;
};

TEST(X11TrayAppearance, FollowsTheColoursTheTrayPublishes)
{
    FakeTrayManager tray;
    ASSERT_TRUE(tray.isOpen());
    X11TrayAppearance appearance;
    QSignalSpy changed(&appearance, &TrayAppearance::changed);
    // No tray yet: nothing said.
    EXPECT_EQ(appearance.iconColor(), std::nullopt);

    // A tray that says nothing about colours.
    tray.takeSelection();
    ASSERT_TRUE(test::waitUntil([&] { return changed.size() >= 1; }));
    EXPECT_EQ(appearance.iconColor(), std::nullopt);

    // A dark panel asking for light icons, then switching to a light theme.
    tray.publishForeground(QColor(238, 238, 236));
    ASSERT_TRUE(test::waitUntil([&] { return changed.size() >= 2; }));
    EXPECT_EQ(appearance.iconColor(), QColor(238, 238, 236));
    tray.publishForeground(QColor(46, 52, 54));
    ASSERT_TRUE(test::waitUntil([&] { return changed.size() >= 3; }));
    EXPECT_EQ(appearance.iconColor(), QColor(46, 52, 54));

    // The panel quits.
    tray.releaseSelection();
    ASSERT_TRUE(test::waitUntil([&] { return changed.size() >= 4; }));
    EXPECT_EQ(appearance.iconColor(), std::nullopt);
}

// Where the panel says nothing, its colour is read around the icon from the
// screen: the icon's own pixels (a glyph, or nothing drawn yet) do not count.
TEST(X11TrayAppearance, ReadsThePanelsColourAroundTheIcon)
{
    const auto opened = openXcbDisplay();
    ASSERT_TRUE(opened);
    xcb_connection_t* connection = opened->connection;
    const auto makeWindow = [&](QRect frame, uint32_t color) {
        const xcb_window_t window = xcb_generate_id(connection);
        const uint32_t values[] = { color, 1 };
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, opened->root, int16_t(frame.x()), int16_t(frame.y()),
            uint16_t(frame.width()), uint16_t(frame.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
            XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        xcb_map_window(connection, window);
        return window;
    };
    // A dark panel, and on it an "icon" of another colour.
    const QRect panel(600, 0, 300, 28);
    const QRect icon(700, 3, 22, 22);
    makeWindow(panel, 0x202428);
    makeWindow(icon, 0xf0f0f0);
    free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));

    X11TrayAppearance appearance;
    std::optional<QColor> read;
    ASSERT_TRUE(test::waitUntil([&] {
        read = appearance.backgroundColor(icon);
        return read == QColor(0x20, 0x24, 0x28);
    })) << (read ? read->name().toStdString() : "nothing");
    // An icon at the screen's edge: only what is on the screen is read.
    EXPECT_FALSE(appearance.backgroundColor(QRect(-100, -100, 20, 20)));
    xcb_disconnect(connection);
}

} // namespace
