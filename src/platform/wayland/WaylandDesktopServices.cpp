#include "platform/wayland/WaylandDesktopServices.h"

#include "platform/Log.h"
#include "platform/wayland/CompositorShortcuts.h"
#include "platform/wayland/VirtualKeyboardInjector.h"
#include "platform/wayland/WaylandActiveWindowTracker.h"
#include "platform/wayland/WaylandConnection.h"
#include "platform/wayland/WaylandFrontmostApplication.h"
#include "platform/wayland/WaylandPasteboard.h"
#include "platform/wayland/WaylandToplevels.h"
#include "platform/x11/X11DesktopServices.h"
#include "platform/x11/X11Pasteboard.h"

#include <QProcessEnvironment>
#include <QStringList>

namespace vorlen {

namespace {

// The protocols that decide what Vorlen can do here, for the log.
void logOfferedProtocols(const WaylandConnection& connection)
{
    QStringList offered;
    for (const char* interface : { "ext_data_control_manager_v1", "zwlr_data_control_manager_v1", "zwp_virtual_keyboard_manager_v1",
             "zwlr_foreign_toplevel_manager_v1", "zwlr_layer_shell_v1" }) {
        if (const auto global = connection.global(interface))
            offered.append(QStringLiteral("%1 v%2").arg(QLatin1String(interface)).arg(global->version));
    }
    qCInfo(lcPlatform).noquote() << "Wayland session; the compositor offers:" << (offered.isEmpty() ? QStringLiteral("none of ours") : offered.join(QStringLiteral(", ")));
}

} // namespace

Expected<void> addWaylandDesktopServices(DesktopServices& services, std::shared_ptr<WaylandConnection> connection)
{
    logOfferedProtocols(*connection);
    addX11WindowServices(services);

    auto pasteboard = std::make_unique<WaylandPasteboard>(connection);
    if (pasteboard->isValid()) {
        services.pasteboard = std::move(pasteboard);
        services.primarySelection = std::make_unique<WaylandPasteboard>(connection, WaylandPasteboard::Selection::primary);
    } else {
        // A compositor without the clipboard-manager protocol (GNOME's)
        // still bridges its clipboard into XWayland, which shows the copies
        // made while one of this program's windows has the focus.
        auto x11 = std::make_unique<X11Pasteboard>();
        if (!x11->isValid())
            return makeError(QStringLiteral("VorlenStartError"), QStringLiteral("noDisplay"),
                QStringLiteral("Vorlen cannot reach the clipboard: this Wayland compositor offers no clipboard-manager "
                               "protocol, and there is no XWayland."));
        qCWarning(lcPlatform) << "Wayland: no clipboard-manager protocol; the clipboard is read through XWayland";
        services.pasteboard = std::move(x11);
        services.primarySelection = std::make_unique<X11Pasteboard>(X11Pasteboard::Selection::primary);
    }

    auto toplevels = std::make_shared<WaylandToplevels>(connection);
    if (toplevels->isAvailable())
        services.activeWindows = std::make_unique<WaylandActiveWindowTracker>(toplevels, std::move(services.activeWindows));
    services.frontmostApplication = std::make_unique<WaylandFrontmostApplication>(toplevels, services.desktopEntries);
    services.keyInjector = std::make_unique<VirtualKeyboardInjector>(connection);
    // No client may grab keys: the user binds them in the compositor.
    services.shortcuts = std::make_unique<CompositorShortcuts>(*services.defaults,
        CompositorShortcuts::compositorOf(QProcessEnvironment::systemEnvironment()), CompositorShortcuts::programCommand());
    return {};
}

} // namespace vorlen
