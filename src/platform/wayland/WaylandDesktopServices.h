#pragma once

#include "platform/DesktopServices.h"
#include "platform/Error.h"

#include <QProcessEnvironment>
#include <QString>

#include <memory>

namespace vorlen {

class WaylandConnection;

// The services of a Wayland session, over the program's own connection to
// the compositor: the clipboard through its clipboard-manager protocol
// (through XWayland where it has none), other programs' windows through its
// list of toplevels, key injection through its virtual keyboard (none where
// it has none), and shortcuts bound in its configuration. The program's own
// windows are drawn through XWayland, so their services stay X11. Needs the
// defaults store and the desktop entries in `services` already; the floating
// panels come last, from addWaylandPanels.
Expected<void> addWaylandDesktopServices(DesktopServices& services, std::shared_ptr<WaylandConnection> connection);

// What a Wayland desktop keeps the program from doing, in one sentence for
// the user: no clipboard in the background without a clipboard-manager
// protocol, the shelf an ordinary window without XWayland, no tray under
// GNOME. Empty where it keeps nothing.
QString waylandLimitations(const WaylandConnection& connection, const QProcessEnvironment& environment);

// The floating panels: they ask the compositor for their output and, where
// XWayland cannot give it, the keyboard, where it offers the layer shell,
// and the X11 window services (the window tracker, the panel keys) for the
// rest. Made once the session's window tracker is the one it keeps.
void addWaylandPanels(DesktopServices& services, std::shared_ptr<WaylandConnection> connection);

} // namespace vorlen
