#pragma once

class QWidget;

namespace vorlen {

// Window-manager hints of the floating panels. Applied to a window that is not
// on screen (a window manager reads them when the window is mapped, and drops
// them when it is unmapped), so callers apply them before every show. They do
// nothing where the window system is not X11 (offscreen tests).
namespace panel_window_hints {

// On every desktop, above other windows, left out of taskbars and pagers.
void applyFloatingPanel(QWidget& window);

// A notification: Qt marks tool-tip windows as tool tips, and desktops treat
// notifications as the on-screen messages that never take the focus.
void applyNotification(QWidget& window);

} // namespace panel_window_hints

} // namespace vorlen
