#include "platform/wayland/WaylandDesktopServices.h"

#include "platform/Log.h"
#include "platform/linux/KGlobalAccelShortcuts.h"
#include "platform/wayland/CompositorShortcuts.h"
#include "platform/wayland/KWinInterfaceGrant.h"
#include "platform/wayland/KWinFakeInputInjector.h"
#include "platform/wayland/PlasmaWindows.h"
#include "platform/wayland/VirtualKeyboardInjector.h"
#include "platform/wayland/WaylandActiveWindowTracker.h"
#include "platform/wayland/WaylandConnection.h"
#include "platform/wayland/WaylandFrontmostApplication.h"
#include "platform/wayland/WaylandPanels.h"
#include "platform/wayland/WaylandPasteboard.h"
#include "platform/wayland/WaylandToplevels.h"
#include "platform/x11/X11DesktopServices.h"
#include "platform/x11/X11FloatingPanels.h"
#include "platform/x11/X11Pasteboard.h"

#include <QDBusConnection>
#include <QProcessEnvironment>
#include <QStringList>

namespace vorlen {

namespace {

// The protocols that decide what Vorlen can do here, for the log.
void logOfferedProtocols(const WaylandConnection& connection)
{
    QStringList offered;
    for (const char* interface : { "ext_data_control_manager_v1", "zwlr_data_control_manager_v1", "zwp_virtual_keyboard_manager_v1",
             "zwlr_foreign_toplevel_manager_v1", "zwlr_layer_shell_v1",
             "org_kde_kwin_fake_input", "org_kde_plasma_window_management" }) {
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
    // The windows draw through XWayland; without it the toolkit falls back to
    // the compositor's own windows, which it places and tiles like any other.
    if (environment.value(QStringLiteral("DISPLAY")).isEmpty())
        limits.append(QStringLiteral("the shelf opens as an ordinary window, because there is no XWayland"));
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
    // The panels are XWayland's windows: what the compositor does not give
    // them, they get as on X11, from the window tracker the session ended with.
    const auto windowSystem = [&] { return std::make_unique<X11FloatingPanels>(*services.activeWindows, *services.panelKeys); };
    auto panels = std::make_unique<WaylandPanels>(std::move(connection), options, windowSystem());
    if (panels->isAvailable())
        services.floatingPanels = std::move(panels);
    else
        services.floatingPanels = windowSystem();
}

Expected<void> addWaylandDesktopServices(DesktopServices& services, std::shared_ptr<WaylandConnection> connection)
{
    logOfferedProtocols(*connection);
    addX11WindowServices(services);

    // The clipboards read on connections of their own: an owner whose offer
    // floods a connection until the compositor ends it takes neither the
    // windows nor the keyboard along, and the clipboard makes its own again.
    const WaylandPasteboard::Connector connector = [] { return WaylandConnection::open(); };
    auto pasteboard = std::make_unique<WaylandPasteboard>(connector);
    if (pasteboard->isValid()) {
        services.pasteboard = std::move(pasteboard);
        services.primarySelection = std::make_unique<WaylandPasteboard>(connector, WaylandPasteboard::Selection::primary);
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

    std::shared_ptr<WaylandWindowList> toplevels;
    if (connection->offers("org_kde_plasma_window_management"))
        toplevels = std::make_shared<PlasmaWindows>(connection);
    else
        toplevels = std::make_shared<WaylandToplevels>(connection);
    if (toplevels->isAvailable())
        services.activeWindows = std::make_unique<WaylandActiveWindowTracker>(toplevels, std::move(services.activeWindows));
    services.frontmostApplication = std::make_unique<WaylandFrontmostApplication>(toplevels, services.desktopEntries);
    if (connection->offers("org_kde_kwin_fake_input"))
        services.keyInjector = std::make_unique<KWinFakeInputInjector>(connection);
    else
        services.keyInjector = std::make_unique<VirtualKeyboardInjector>(connection);
    // No client may grab keys: Plasma's shortcut service takes them, or
    // else the user binds them in the compositor.
    if (KWinInterfaceGrant::isKdeSession(QProcessEnvironment::systemEnvironment())
        && KGlobalAccelShortcuts::isAvailable(QDBusConnection::sessionBus())) {
        services.shortcuts = std::make_unique<KGlobalAccelShortcuts>(*services.defaults, QDBusConnection::sessionBus());
    } else {
        services.shortcuts = std::make_unique<CompositorShortcuts>(*services.defaults,
            CompositorShortcuts::compositorOf(QProcessEnvironment::systemEnvironment()), CompositorShortcuts::programCommand());
    }
    services.limitations = waylandLimitations(*connection, QProcessEnvironment::systemEnvironment());
    return {};
}

} // namespace vorlen
