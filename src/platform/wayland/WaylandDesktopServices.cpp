#include "platform/wayland/WaylandDesktopServices.h"

#include "platform/Log.h"
#include "platform/wayland/WaylandConnection.h"
#include "platform/wayland/WaylandPanels.h"
#include "platform/x11/X11DesktopServices.h"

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

QString waylandLimitations(const WaylandConnection& connection, const QProcessEnvironment& environment)
{
    const bool gnome = environment.value(QStringLiteral("XDG_CURRENT_DESKTOP")).contains(QStringLiteral("GNOME"), Qt::CaseInsensitive);
    QStringList limits;
    if (!connection.offers("zwlr_data_control_manager_v1") && !connection.offers("ext_data_control_manager_v1"))
        limits.append(QStringLiteral("Vorlen sees copies only while one of its windows or an XWayland program has the focus"));
    // GNOME hosts no tray icons without an extension.
    if (gnome)
        limits.append(QStringLiteral("Settings is on the shelf (no tray)"));
    if (limits.isEmpty())
        return {};
    return (gnome ? QStringLiteral("On GNOME, ") : QStringLiteral("On this desktop, ")) + limits.join(QStringLiteral("; "))
        + u'.';
}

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
    services.limitations = waylandLimitations(*connection, QProcessEnvironment::systemEnvironment());
    addWaylandPanels(services, connection);
    return {};
}

} // namespace vorlen
