/*
 * Writes window-manager properties straight onto a widget's X11 window, over the connection Qt
 * itself uses. Both functions return early without that connection, look their atoms up on the
 * first call and keep them in statics, replace the property's old value, then flush so that the
 * requests do not linger in xcb's buffer.
 */
#include "platform/x11/PanelWindowHints.h"

#include "platform/x11/XcbDisplay.h"

#include <QGuiApplication>
#include <QWidget>

#include <array>

namespace vorlen::panel_window_hints {

void applyFloatingPanel(QWidget& window)
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection())
        return;
    xcb_connection_t* connection = x11->connection();
    // winId() creates the native window if the widget has none yet, so the properties can be set
    // before the first show.
    const auto id = static_cast<xcb_window_t>(window.winId());
    // Interned once: a show should not wait on the server for names.
    static const xcb_atom_t stateAtom = internAtom(connection, "_NET_WM_STATE");
    static const xcb_atom_t desktopAtom = internAtom(connection, "_NET_WM_DESKTOP");
    // Qt keeps the states it manages itself (above, among them) and leaves these alone.
    static const std::array<xcb_atom_t, 4> states { internAtom(connection, "_NET_WM_STATE_STICKY"),
        internAtom(connection, "_NET_WM_STATE_SKIP_TASKBAR"), internAtom(connection, "_NET_WM_STATE_SKIP_PAGER"),
        internAtom(connection, "_NET_WM_STATE_ABOVE") };
    // Replace mode drops any states the property held before; these four become the whole list.
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, stateAtom, XCB_ATOM_ATOM, 32, states.size(), states.data());
    const std::uint32_t allDesktops = 0xFFFFFFFF;
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, desktopAtom, XCB_ATOM_CARDINAL, 32, 1, &allDesktops);
    xcb_flush(connection);
}

void applyNotification(QWidget& window)
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection())
        return;
    xcb_connection_t* connection = x11->connection();
    static const xcb_atom_t typeAtom = internAtom(connection, "_NET_WM_WINDOW_TYPE");
    static const xcb_atom_t notification = internAtom(connection, "_NET_WM_WINDOW_TYPE_NOTIFICATION");
    // Without both atoms there is no property to write or no type to put in it, so the window
    // keeps the type it has.
    if (typeAtom == XCB_ATOM_NONE || notification == XCB_ATOM_NONE)
        return;
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window.winId()), typeAtom,
        XCB_ATOM_ATOM, 32, 1, &notification);
    xcb_flush(connection);
}

} // namespace vorlen::panel_window_hints
