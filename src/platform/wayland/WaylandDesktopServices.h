#pragma once

#include "platform/DesktopServices.h"
#include "platform/Error.h"

#include <memory>

namespace vorlen {

class WaylandConnection;

// The services of a Wayland session, over the program's own connection to
// the compositor: the clipboard through its clipboard-manager protocol
// (through XWayland where it has none), other programs' windows through its
// list of toplevels, key injection through its virtual keyboard (none where
// it has none), and shortcuts bound in its configuration. The program's own
// windows are drawn through XWayland, so their services stay X11. Needs the
// defaults store and the desktop entries in `services` already.
Expected<void> addWaylandDesktopServices(DesktopServices& services, std::shared_ptr<WaylandConnection> connection);

} // namespace vorlen
