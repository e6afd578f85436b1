#include "platform/x11/XTestInput.h"

#include "platform/LateLibrary.h"

#include <xcb/xcbext.h>

namespace vorlen::xtest {

namespace {

// How xcb names an extension it caches the presence of; the XTEST library
// keeps one of its own.
xcb_extension_t xtestExtension = { "XTEST", 0 };

} // namespace

bool isPresent(xcb_connection_t* connection)
{
    const xcb_query_extension_reply_t* reply = xcb_get_extension_data(connection, &xtestExtension);
    return reply && reply->present;
}

void fakeInput(xcb_connection_t* connection, std::uint8_t type, xcb_keycode_t keycode, std::uint8_t deviceid)
{
    using FakeInput = void(xcb_connection_t*, std::uint8_t, std::uint8_t, std::uint8_t);
    static LateLibrary module(QStringLiteral("vorlen-xtest"));
    static FakeInput* const play = module.entry<FakeInput>("vorlenXTestFakeInput");
    if (play)
        play(connection, type, keycode, deviceid);
}

} // namespace vorlen::xtest
