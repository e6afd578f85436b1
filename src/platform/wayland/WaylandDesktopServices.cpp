#include "platform/wayland/WaylandDesktopServices.h"

#include "platform/Log.h"
#include "platform/wayland/WaylandConnection.h"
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

Expected<void> addWaylandDesktopServices(DesktopServices& services, std::shared_ptr<WaylandConnection> connection)
{
    logOfferedProtocols(*connection);
    return addX11DesktopServices(services);
}

} // namespace vorlen
