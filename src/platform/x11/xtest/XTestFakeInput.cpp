// The module "vorlen-xtest": the XTEST extension's library behind
// platform/x11/XTestInput, loaded at the first key it plays (see LateLibrary).
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdint>

extern "C" __attribute__((visibility("default"))) void vorlenXTestFakeInput(xcb_connection_t* connection,
    std::uint8_t type, std::uint8_t detail, std::uint8_t deviceid)
{
    xcb_test_fake_input(connection, type, detail, XCB_CURRENT_TIME, XCB_NONE, 0, 0, deviceid);
}
