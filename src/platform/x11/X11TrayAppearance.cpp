/*
 * Finds the colours that tray icons have to fit. One path reads the colour the tray manager
 * publishes; the other climbs from an icon's window to its panel, reads a ring of screen pixels
 * around the icon and takes their most common colour. Both ask the server anew on each call and
 * give nothing when a reply is missing. Meanwhile a socket notifier hands the connection's events
 * to drain(), which follows the current manager and emits changed() when an earlier answer may be
 * stale.
 */
#include "platform/x11/X11TrayAppearance.h"

#include "platform/x11/XcbDisplay.h"

#include <QSocketNotifier>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include <xcb/xfixes.h>

namespace vorlen {

// Without a display m_connection stays null and the colour queries return nothing. Without XFixes
// a new tray manager raises no event, but property changes of the one found here are still
// reported.
X11TrayAppearance::X11TrayAppearance(const char* display, QObject* parent)
    : TrayAppearance(parent)
{
    const auto opened = openXcbDisplay(display);
    if (!opened)
        return;
    m_connection = opened->connection;
    m_root = opened->root;
    m_traySelection = internAtom(m_connection, ("_NET_SYSTEM_TRAY_S" + std::to_string(opened->screenNumber)).c_str());
    m_trayColors = internAtom(m_connection, "_NET_SYSTEM_TRAY_COLORS");

    // A window of our own to hear of the tray selection changing hands.
    m_window = xcb_generate_id(m_connection);
    const uint32_t values[] = { 1 };
    xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, opened->root, -10, -10, 1, 1, 0,
        XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT, values);
    const xcb_query_extension_reply_t* xfixes = xcb_get_extension_data(m_connection, &xcb_xfixes_id);
    if (xfixes && xfixes->present) {
        // XFixes expects a client to ask for the version before it makes other requests.
        XcbReply<xcb_xfixes_query_version_reply_t> version(xcb_xfixes_query_version_reply(m_connection,
            xcb_xfixes_query_version(m_connection, XCB_XFIXES_MAJOR_VERSION, XCB_XFIXES_MINOR_VERSION), nullptr));
        if (version) {
            m_xfixesFirstEvent = xfixes->first_event;
            xcb_xfixes_select_selection_input(m_connection, m_window, m_traySelection,
                XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY
                    | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
        }
    }
    watchTrayManager();
    xcb_flush(m_connection);
    m_notifier = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(m_connection), QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] { drain(); });
}

// The notifier goes first: disconnecting closes the descriptor it watches.
X11TrayAppearance::~X11TrayAppearance()
{
    m_notifier.reset();
    if (m_connection) {
        xcb_destroy_window(m_connection, m_window);
        xcb_disconnect(m_connection);
    }
}

xcb_window_t X11TrayAppearance::trayManager()
{
    if (!m_connection || xcb_connection_has_error(m_connection))
        return XCB_NONE;
    XcbReply<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(m_connection, xcb_get_selection_owner(m_connection, m_traySelection), nullptr));
    return owner ? owner->owner : XCB_NONE;
}

// Asks for property events once per manager. XCB_NONE is remembered too, so a manager that returns
// under the same window id is watched anew.
void X11TrayAppearance::watchTrayManager()
{
    const xcb_window_t manager = trayManager();
    if (manager == m_watchedManager || manager == XCB_NONE) {
        m_watchedManager = manager;
        return;
    }
    m_watchedManager = manager;
    const uint32_t mask[] = { XCB_EVENT_MASK_PROPERTY_CHANGE };
    xcb_change_window_attributes(m_connection, manager, XCB_CW_EVENT_MASK, mask);
}

std::optional<QColor> X11TrayAppearance::iconColor()
{
    const xcb_window_t manager = trayManager();
    if (manager == XCB_NONE)
        return std::nullopt;
    // Four colours of three 16-bit channels each: foreground, error, warning, success.
    XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(m_connection,
        xcb_get_property(m_connection, 0, manager, m_trayColors, XCB_ATOM_CARDINAL, 0, 12), nullptr));
    // Three of the twelve values asked for are enough, so a manager that publishes just the first
    // colour is accepted.
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < int(3 * sizeof(uint32_t)))
        return std::nullopt;
    const auto* channels = static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
    // Keeps the high byte of 16 bits: 0xffff becomes 255 and 0x8000 becomes 128. Larger values are
    // first held to 0xffff.
    const auto channel = [](uint32_t value) { return int(std::min<uint32_t>(value, 0xffff) >> 8); };
    return QColor(channel(channels[0]), channel(channels[1]), channel(channels[2]));
}

std::optional<QColor> X11TrayAppearance::commonColor(const std::vector<uint32_t>& pixels)
{
    if (pixels.empty())
        return std::nullopt;
    // Joins the top four bits of each channel: 0x2a3b4c falls in bin 0x234, one of 4096.
    const auto bin = [](uint32_t p) { return ((p >> 12) & 0xf00) | ((p >> 8) & 0xf0) | ((p >> 4) & 0xf); };
    std::array<int, 4096> votes {};
    for (const uint32_t p : pixels)
        ++votes[bin(p)];
    // On a tie the lowest bin wins. At least one pixel voted for the winner, so the division below
    // is never by zero.
    const auto winner = uint32_t(std::max_element(votes.begin(), votes.end()) - votes.begin());
    qint64 red = 0;
    qint64 green = 0;
    qint64 blue = 0;
    for (const uint32_t p : pixels) {
        if (bin(p) != winner)
            continue;
        // Sums the full channels, not the bin's: 0x202020 and 0x222222 share bin 0x222 and average
        // to 0x212121.
        red += (p >> 16) & 0xff;
        green += (p >> 8) & 0xff;
        blue += p & 0xff;
    }
    const int share = votes[winner];
    return QColor(int(red / share), int(green / share), int(blue / share));
}

// A geometry reply places a window relative to its parent, so the position comes from translating
// its origin to the root. Either reply is missing when the window is gone.
std::optional<QRect> X11TrayAppearance::rootFrame(xcb_window_t window)
{
    XcbReply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, window), nullptr));
    XcbReply<xcb_translate_coordinates_reply_t> origin(xcb_translate_coordinates_reply(m_connection,
        xcb_translate_coordinates(m_connection, window, m_root, 0, 0), nullptr));
    if (!geometry || !origin)
        return std::nullopt;
    return QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
}

std::optional<QColor> X11TrayAppearance::backgroundColor(quintptr iconWindow)
{
    if (!m_connection || xcb_connection_has_error(m_connection) || iconWindow == 0)
        return std::nullopt;
    // The panel reparents the icon: only the server knows where it is now,
    // and an icon still a child of the root has no panel around it yet. The
    // panel is the outermost window holding it: the socket it sits in may be
    // no larger than the icon itself.
    xcb_window_t panel = xcb_window_t(iconWindow);
    // Climbs until the parent is the root. For an icon in a socket in a panel, the third round
    // ends with `panel` at the panel. Each round waits for the server; a panel more than 16 levels
    // above the icon is not looked for.
    for (int depth = 0;; ++depth) {
        XcbReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, panel), nullptr));
        if (!tree || (depth == 0 && tree->parent == m_root) || depth > 16)
            return std::nullopt;
        if (tree->parent == m_root)
            break;
        panel = tree->parent;
    }
    const std::optional<QRect> icon = rootFrame(xcb_window_t(iconWindow));
    const std::optional<QRect> bounds = rootFrame(panel);
    if (!icon || !bounds)
        return std::nullopt;
    return backgroundColor(*icon, *bounds);
}

std::optional<QColor> X11TrayAppearance::backgroundColor(const QRect& icon, const QRect& panel)
{
    if (!m_connection || xcb_connection_has_error(m_connection) || icon.isEmpty())
        return std::nullopt;
    const xcb_setup_t* setup = xcb_get_setup(m_connection);
    const xcb_screen_t* screen = nullptr;
    for (xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup); it.rem; xcb_screen_next(&it)) {
        if (it.data->root == m_root)
            screen = it.data;
    }
    if (!screen || setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST)
        return std::nullopt;
    // Only the panel's own pixels count: a panel as narrow as its icon would
    // otherwise be judged by the desktop beside it.
    const int margin = std::max(3, icon.height() / 6);
    // A 24x24 icon at (100, 0) on a wide panel 24 high has a margin of max(3, 24 / 6) = 4. The
    // area is 32x24 from (96, 0), and 8 columns of 24, or 192 pixels, lie outside the icon. The
    // cut to the screen is needed too: the server refuses an image reaching beyond the root
    // window.
    const QRect area = icon.adjusted(-margin, -margin, margin, margin)
                           .intersected(panel)
                           .intersected(QRect(0, 0, screen->width_in_pixels, screen->height_in_pixels));
    // Empty when the icon lies off the panel or screen; inside the icon when no panel shows beside
    // it, which would leave no pixels to judge.
    if (area.isEmpty() || icon.contains(area))
        return std::nullopt;
    XcbReply<xcb_get_image_reply_t> image(xcb_get_image_reply(m_connection,
        xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, m_root, int16_t(area.x()), int16_t(area.y()),
            uint16_t(area.width()), uint16_t(area.height()), ~0u),
        nullptr));
    // Only the common true-colour layout is read: 24 or 32 bits of depth in 32-bit pixels.
    if (!image || (image->depth != 24 && image->depth != 32)
        || xcb_get_image_data_length(image.get()) < area.width() * area.height() * 4)
        return std::nullopt;
    const auto* data = reinterpret_cast<const uint8_t*>(xcb_get_image_data(image.get()));
    std::vector<uint32_t> ring;
    for (int y = 0; y < area.height(); ++y) {
        for (int x = 0; x < area.width(); ++x) {
            if (icon.contains(area.x() + x, area.y() + y))
                continue;
            uint32_t pixel;
            // Rows follow each other without padding, as 32-bit pixels already fill whole units;
            // the index relies on that.
            std::memcpy(&pixel, data + (std::size_t(y) * area.width() + x) * 4, sizeof pixel);
            // The top byte carries no colour and is dropped.
            ring.push_back(pixel & 0xffffff);
        }
    }
    return commonColor(ring);
}

// Reads until the queue is empty, including events that arrive during the round trip in
// watchTrayManager(), and emits at most once for all of them.
void X11TrayAppearance::drain()
{
    bool changedNow = false;
    while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
        const uint8_t type = event->response_type & 0x7f;
        if (m_xfixesFirstEvent != 0 && type == m_xfixesFirstEvent + XCB_XFIXES_SELECTION_NOTIFY) {
            watchTrayManager();
            changedNow = true;
        } else if (type == XCB_PROPERTY_NOTIFY) {
            const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event);
            // Deleting the property counts as well as setting it: iconColor() then has nothing to
            // give.
            if (notify->window == m_watchedManager && notify->atom == m_trayColors)
                changedNow = true;
        }
        std::free(event);
    }
    xcb_flush(m_connection);
    if (changedNow)
        emit changed();
}

} // namespace vorlen
