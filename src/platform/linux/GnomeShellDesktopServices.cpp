#include "platform/linux/GnomeShellDesktopServices.h"

#include "platform/Log.h"
#include "platform/linux/GnomeShellActiveWindowTracker.h"
#include "platform/linux/GnomeShellBridge.h"
#include "platform/linux/GnomeShellExtension.h"
#include "platform/linux/GnomeShellFrontmostApplication.h"
#include "platform/linux/GnomeShellKeyInjector.h"
#include "platform/linux/GnomeShellShortcuts.h"

#include <QCoreApplication>

namespace vorlen {

bool isGnomeSession(const QProcessEnvironment& environment)
{
    const QStringList desktops = environment.value(QStringLiteral("XDG_CURRENT_DESKTOP")).split(u':', Qt::SkipEmptyParts);
    return std::any_of(desktops.begin(), desktops.end(), [](const QString& desktop) { return desktop.compare(u"GNOME", Qt::CaseInsensitive) == 0; });
}

void addGnomeShellServices(DesktopServices& services)
{
    auto bridge = std::make_shared<GnomeShellBridge>();
    // The shell answers at once when the extension is enabled; a shell that
    // is busy starting may take a moment.
    constexpr int helloTimeoutMs = 3000;
    services.shellExtension = std::make_shared<GnomeShellExtension>(bridge, GnomeShellExtension::userExtensionsFolder(),
        GnomeShellExtension::runningShellMajorVersion());
    // The shell hands every copy to XWayland, where the program reads it,
    // whichever window has the focus: what is missing is only what the
    // extension gives.
    if (!bridge->isServing() || !bridge->askIfAnswering(helloTimeoutMs)) {
        services.limitations = QStringLiteral("On GNOME without Vorlen's extension, Vorlen only copies a chosen clip "
                                              "(paste with Ctrl+V), cards of Wayland apps name no app, and Settings is on "
                                              "the shelf (no tray).");
        qCInfo(lcPlatform) << "GNOME Shell: Vorlen's extension does not answer; paste, the source application and "
                              "the shortcuts work as without it";
        return;
    }
    qCInfo(lcPlatform) << "GNOME Shell: Vorlen's extension answers";
    services.activeWindows = std::make_unique<GnomeShellActiveWindowTracker>(bridge, std::move(services.activeWindows));
    services.frontmostApplication = std::make_unique<GnomeShellFrontmostApplication>(bridge, services.desktopEntries,
        QCoreApplication::applicationPid());
    services.keyInjector = std::make_unique<GnomeShellKeyInjector>(bridge);
    services.shortcuts = std::make_unique<GnomeShellShortcuts>(*services.defaults, bridge);
    services.limitations.clear();
}

} // namespace vorlen
