#include "platform/x11/X11DesktopServices.h"

#include "platform/linux/JsonDefaultsStore.h"
#include "platform/linux/LinuxMemoryPressureSource.h"
#include "platform/linux/OllamaLanguageModel.h"
#include "platform/linux/SecretServiceKeychain.h"
#include "platform/linux/TesseractTextRecognizer.h"
#include "platform/linux/XdgAutostartLoginItem.h"
#include "platform/linux/XdgDesktopEntryCatalog.h"
#include "platform/linux/XdgDesktopSettings.h"
#include "platform/x11/X11ActiveWindowTracker.h"
#include "platform/x11/X11FrontmostApplication.h"
#include "platform/x11/X11Pasteboard.h"
#include "platform/x11/X11TrayAppearance.h"
#include "platform/x11/XInputPointerMonitor.h"
#include "platform/x11/XTestKeyInjector.h"
#include "platform/x11/XcbGlobalShortcuts.h"
#include "platform/x11/XcbPanelKeys.h"

#include <QGuiApplication>

#include <fontconfig/fontconfig.h>
#include <xcb/xcb.h>

namespace vorlen {

std::shared_ptr<Keychain> makeDesktopKeychain()
{
    return std::make_shared<SecretServiceKeychain>();
}

Expected<DesktopServices> makeDesktopServices(std::shared_ptr<Keychain> keychain)
{
    auto pasteboard = std::make_unique<X11Pasteboard>();
    if (!pasteboard->isValid())
        return makeError(QStringLiteral("VorlenStartError"), QStringLiteral("noDisplay"),
            QStringLiteral("Vorlen needs an X11 session: no X server could be reached."));

    DesktopServices services;
    services.desktopID = QGuiApplication::desktopFileName();
    if (services.desktopID.isEmpty())
        services.desktopID = QStringLiteral("vorlen");
    services.defaults = std::make_unique<JsonDefaultsStore>();
    services.pasteboard = std::move(pasteboard);
    services.primarySelection = std::make_unique<X11Pasteboard>(X11Pasteboard::Selection::primary);
    services.activeWindows = std::make_unique<X11ActiveWindowTracker>();
    services.pointerMonitor = std::make_unique<XInputPointerMonitor>();
    services.panelKeys = std::make_unique<XcbPanelKeys>();
    services.desktopEntries = std::make_shared<XdgDesktopEntryCatalog>();
    services.frontmostApplication = std::make_unique<X11FrontmostApplication>(services.desktopEntries);
    services.keyInjector = std::make_unique<XTestKeyInjector>();
    services.shortcuts = std::make_unique<XcbGlobalShortcuts>(*services.defaults);
    services.keychain = std::move(keychain);
    services.loginItem = std::make_shared<XdgAutostartLoginItem>(services.desktopID);
    services.desktopSettings = std::make_unique<XdgDesktopSettings>();
    services.trayAppearance = std::make_unique<X11TrayAppearance>();
    services.memoryPressure = std::make_unique<LinuxMemoryPressureSource>(Clock::system());
    services.languageModel = std::make_shared<OllamaLanguageModel>();
    services.textRecognizer = std::make_shared<TesseractTextRecognizer>();
    return services;
}

int displayConnectionSocket()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    return connection ? xcb_get_file_descriptor(connection) : -1;
}

void releaseDesktopLibrariesBeforeExit()
{
    // The toolkit's font database hands fontconfig's configuration back as
    // it goes, and asks for it first: a run that never drew a line of text
    // would read every font configuration file and font cache at quitting,
    // only to free them again. An empty configuration in its place is all
    // there is to free; one that a showing loaded is freed here instead.
    if (FcConfig* empty = FcConfigCreate()) {
        FcConfigSetCurrent(empty);
        // The current configuration holds its own reference.
        FcConfigDestroy(empty);
    }
}

} // namespace vorlen
