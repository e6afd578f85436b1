#pragma once

#include <xcb/xcb.h>

#include <cstdint>

namespace vorlen::xtest {

// Whether the X server has the XTEST extension. Asked without XTEST's own
// library, which only playing a key needs.
bool isPresent(xcb_connection_t* connection);

// An event of `type` (a key press or release, or XInput 1's device key
// event for `deviceid`; 0 is the core keyboard) played as if it came from a
// device. The XTEST library is loaded the first time; nothing is sent when
// it cannot be.
void fakeInput(xcb_connection_t* connection, std::uint8_t type, xcb_keycode_t keycode, std::uint8_t deviceid = 0);

} // namespace vorlen::xtest
