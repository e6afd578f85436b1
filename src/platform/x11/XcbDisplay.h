#pragma once

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <optional>

namespace vorlen {

// A private connection to the X server and the root window of its default
// screen. Each X11 layer keeps its own connection so that a slow reply in one
// (a stalled clipboard owner) never holds up another's events.
struct XcbDisplay {
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = XCB_NONE;
    int screenNumber = 0;
};

// An xcb reply or event, which the C allocator made and frees.
struct XcbFree {
    void operator()(void* pointer) const { std::free(pointer); }
};
template <class T>
using XcbReply = std::unique_ptr<T, XcbFree>;

// None when the display cannot be reached; nothing is left open then.
std::optional<XcbDisplay> openXcbDisplay(const char* display = nullptr);

// XCB_ATOM_NONE when the server does not answer.
xcb_atom_t internAtom(xcb_connection_t* connection, const char* name);

} // namespace vorlen
