#pragma once

#include "platform/DesktopServices.h"
#include "platform/Error.h"

#include <memory>

namespace vorlen {

class WaylandConnection;

// The services of a Wayland session, over the program's own connection to
// the compositor, for what the compositor offers; what it does not offer
// goes through XWayland as under X11. The program's own windows are drawn
// through XWayland, so their services stay X11. Needs the defaults store and
// the desktop entries in `services` already.
Expected<void> addWaylandDesktopServices(DesktopServices& services, std::shared_ptr<WaylandConnection> connection);

// What the floating panels need of the compositor (their output, and the
// keyboard where XWayland cannot give it), where it offers the layer shell.
void addWaylandPanels(DesktopServices& services, std::shared_ptr<WaylandConnection> connection);

} // namespace vorlen
