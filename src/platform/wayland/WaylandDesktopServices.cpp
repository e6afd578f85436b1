#include "platform/wayland/WaylandDesktopServices.h"

#include "platform/Log.h"
#include "platform/wayland/WaylandConnection.h"
#include "platform/wayland/WaylandPanels.h"
#include "platform/x11/X11DesktopServices.h"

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

void addWaylandPanels(DesktopServices& services, std::shared_ptr<WaylandConnection> connection)
{
    // wlroots' own window manager for XWayland centres what it manages and
    // gives the focus only to what it manages; others (KWin) place and
    // activate the program's windows as on X11.
    WaylandPanels::Options options;
    options.windowManagerPlacesWindows = WaylandPanels::xwaylandWindowManagerName() != QLatin1String("wlroots wm");
    auto panels = std::make_unique<WaylandPanels>(std::move(connection), options);
    if (panels->isAvailable())
        services.floatingPanels = std::move(panels);
}

Expected<void> addWaylandDesktopServices(DesktopServices& services, std::shared_ptr<WaylandConnection> connection)
{
    logOfferedProtocols(*connection);
    VORLEN_TRY(addX11DesktopServices(services));
    addWaylandPanels(services, connection);
    return {};
}

} // namespace vorlen
