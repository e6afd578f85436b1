/*
 * Opens an X connection together with its default screen's root window, and turns names into
 * atoms. The caller owns the returned connection and must disconnect it, as XcbDisplay has no
 * destructor.
 */
#include "platform/x11/XcbDisplay.h"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace vorlen {

std::optional<XcbDisplay> openXcbDisplay(const char* display)
{
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(display, &screenNumber);
    if (!connection || xcb_connection_has_error(connection)) {
        if (connection)
            xcb_disconnect(connection);
        return std::nullopt;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    // Screens can only be stepped through in order: a display of ":0.1" gives screenNumber 1,
    // hence one step.
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    if (!screens.data) {
        xcb_disconnect(connection);
        return std::nullopt;
    }
    return XcbDisplay { connection, screens.data->root, screenNumber };
}

xcb_atom_t internAtom(xcb_connection_t* connection, const char* name)
{
    // The 0 makes the server create the atom if the name is new.
    const auto cookie = xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name);
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection, cookie, nullptr), &std::free);
    return reply ? reply->atom : xcb_atom_t { XCB_ATOM_NONE };
}

} // namespace vorlen
