/*
 * Fills the service table for an X11 session, building each service after the ones it depends on.
 * The clipboard comes first and doubles as the test for a reachable X server, and the floating
 * panels come last because they work through the window tracker and the panel keys.
 */
#include "platform/x11/X11DesktopServices.h"

#include "platform/x11/X11ActiveWindowTracker.h"
#include "platform/x11/X11FloatingPanels.h"
#include "platform/x11/X11FrontmostApplication.h"
#include "platform/x11/X11Pasteboard.h"
#include "platform/x11/X11TrayAppearance.h"
#include "platform/x11/XInputPointerMonitor.h"
#include "platform/x11/XTestKeyInjector.h"
#include "platform/x11/XcbGlobalShortcuts.h"
#include "platform/x11/XcbPanelKeys.h"

#include <QGuiApplication>

#include <xcb/xcb.h>

namespace vorlen {

Expected<void> addX11DesktopServices(DesktopServices& services)
{
    auto pasteboard = std::make_unique<X11Pasteboard>();
    // Tested while the pasteboard is still a local, so a failed start returns with `services`
    // untouched.
    if (!pasteboard->isValid())
        return makeError(QStringLiteral("VorlenStartError"), QStringLiteral("noDisplay"),
            QStringLiteral("Vorlen needs an X11 session: no X server could be reached."));
    services.pasteboard = std::move(pasteboard);
    services.primarySelection = std::make_unique<X11Pasteboard>(X11Pasteboard::Selection::primary);
    // Has to run before the floating panels are made: they dereference `activeWindows` and
    // `panelKeys`.
    addX11WindowServices(services);
    services.frontmostApplication = std::make_unique<X11FrontmostApplication>(services.desktopEntries);
    services.keyInjector = std::make_unique<XTestKeyInjector>();
    services.shortcuts = std::make_unique<XcbGlobalShortcuts>(*services.defaults);
    // The panels keep references to both objects, so neither may be replaced while the panels
    // live.
    services.floatingPanels = std::make_unique<X11FloatingPanels>(*services.activeWindows, *services.panelKeys);
    return {};
}

void addX11WindowServices(DesktopServices& services)
{
    services.activeWindows = std::make_unique<X11ActiveWindowTracker>();
    services.pointerMonitor = std::make_unique<XInputPointerMonitor>();
    services.panelKeys = std::make_unique<XcbPanelKeys>();
    services.trayAppearance = std::make_unique<X11TrayAppearance>();
}

int displayConnectionSocket()
{
    // Null before the application object exists or when Qt runs on another platform plugin; both
    // end in -1.
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    return connection ? xcb_get_file_descriptor(connection) : -1;
}

} // namespace vorlen
