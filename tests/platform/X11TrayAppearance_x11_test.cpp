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
// screen, within the panel that embeds it (the icon sits in a socket no
// larger than itself): never the desktop beside a panel as narrow as its
// icon, and never the icon's own pixels (a glyph, or nothing drawn yet).
TEST(X11TrayAppearance, ReadsThePanelsColourAroundTheIconWithinThePanel)
{
    const auto opened = openXcbDisplay();
    ASSERT_TRUE(opened);
    xcb_connection_t* connection = opened->connection;
    const auto makeWindow = [&](xcb_window_t parent, QRect frame, uint32_t color) {
        const xcb_window_t window = xcb_generate_id(connection);
        const uint32_t values[] = { color, 1 };
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, parent, int16_t(frame.x()), int16_t(frame.y()),
            uint16_t(frame.width()), uint16_t(frame.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
            XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        xcb_map_window(connection, window);
        return window;
    };
    // A panel on a desktop of the other brightness, its icon in a socket of
    // the icon's size; the "icon" of a third colour.
    const auto iconOnPanel = [&](QRect desktop, uint32_t desktopColor, QRect panel, uint32_t panelColor, QPoint at) {
        makeWindow(opened->root, desktop, desktopColor);
        const xcb_window_t frame = makeWindow(opened->root, panel, panelColor);
        const xcb_window_t socket = makeWindow(frame, QRect(at, QSize(22, 22)), panelColor);
        return makeWindow(socket, QRect(0, 0, 22, 22), 0x7f3fbf);
    };
    struct Case {
        const char* name;
        QRect panel;
        uint32_t panelColor;
        uint32_t desktopColor;
        QPoint iconAt;
        std::optional<QColor> expected;
    };
    const Case cases[] = {
        // trayer's default with one icon: as wide as the icon, a little taller.
        { "one icon wide, dark, on a light desktop", QRect(600, 0, 22, 26), 0x202020, 0xe8e8e8, QPoint(0, 2), QColor(0x20, 0x20, 0x20) },
        { "wide, light, on a dark desktop", QRect(700, 40, 200, 26), 0xe4e4e4, 0x101010, QPoint(90, 2), QColor(0xe4, 0xe4, 0xe4) },
        // Nothing of the panel shows beside the icon: nothing to say.
        { "no larger than the icon", QRect(950, 0, 22, 22), 0x202020, 0xe8e8e8, QPoint(0, 0), std::nullopt },
    };
    X11TrayAppearance appearance;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const xcb_window_t icon = iconOnPanel(c.panel.adjusted(-40, -40, 40, 40).intersected(QRect(0, 0, 1920, 1080)),
            c.desktopColor, c.panel, c.panelColor, c.iconAt);
        free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
        std::optional<QColor> read;
        EXPECT_TRUE(test::waitUntil([&] {
            read = appearance.backgroundColor(quintptr(icon));
            return read == c.expected;
        }, 3000)) << (read ? read->name().toStdString() : "nothing");
    }
    // An icon no panel has taken in yet, straight on the root window.
    const xcb_window_t loose = makeWindow(opened->root, QRect(300, 300, 22, 22), 0xf0f0f0);
    free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    EXPECT_FALSE(appearance.backgroundColor(quintptr(loose)));
    // An icon at the screen's edge: only what is on the screen is read.
    EXPECT_FALSE(appearance.backgroundColor(QRect(-100, -100, 20, 20), QRect(-110, -110, 40, 40)));
    xcb_disconnect(connection);
}

} // namespace
