#pragma once

#include "platform/DesktopServices.h"

#include <QProcessEnvironment>

namespace vorlen {

// True when the session is GNOME's (XDG_CURRENT_DESKTOP names it).
bool isGnomeSession(const QProcessEnvironment& environment);

// Under GNOME Shell with the program's extension answering: the focused
// window and application, the paste keys, the shortcuts and the top-bar
// indicator go through the extension. Without it, `services` stay as they
// were. Needs the Wayland or X11 services in `services` already.
void addGnomeShellServices(DesktopServices& services);

} // namespace vorlen
