#pragma once

#include "platform/DesktopServices.h"
#include "platform/Error.h"

namespace vorlen {

// The services of an X11 session over their own X connections: the
// clipboard and PRIMARY, the frontmost application, key injection, the
// shortcuts, and what the program's own windows need (below). Needs the
// defaults store and the desktop entries in `services` already. Fails with
// the code "noDisplay" when no X server can be reached.
Expected<void> addX11DesktopServices(DesktopServices& services);

// What the program's own windows need of the X server the toolkit draws on:
// window tracking and hints, clicks elsewhere, the paste helper's keys and
// the tray panel's look. Under Wayland the toolkit draws through XWayland,
// so these stay X11 there too.
void addX11WindowServices(DesktopServices& services);

// The socket of the toolkit's own connection to the X server (which closes
// when the server goes); -1 without one (the toolkit draws elsewhere).
int displayConnectionSocket();

} // namespace vorlen
