#include "platform/linux/LinuxDesktopServices.h"

#include "platform/Log.h"
#include "platform/linux/DesktopSession.h"
#include "platform/linux/GnomeShellDesktopServices.h"
#include "platform/linux/JsonDefaultsStore.h"
#include "platform/linux/LinuxMemoryPressureSource.h"
#include "platform/linux/OllamaLanguageModel.h"
#include "platform/linux/SecretServiceKeychain.h"
#include "platform/linux/TesseractTextRecognizer.h"
#include "platform/linux/XdgAutostartLoginItem.h"
#include "platform/linux/XdgDesktopEntryCatalog.h"
#include "platform/linux/XdgDesktopSettings.h"
#include "platform/wayland/KWinInterfaceGrant.h"
#include "platform/wayland/WaylandConnection.h"
#include "platform/wayland/WaylandDesktopServices.h"
#include "platform/x11/X11DesktopServices.h"

#include <QGuiApplication>

#include <fontconfig/fontconfig.h>

namespace vorlen {

namespace {

// What does not depend on the display server: files, the keyring, D-Bus
// settings, memory, the local model and text recognition.
DesktopServices sessionIndependentServices(std::shared_ptr<Keychain> keychain)
{
    DesktopServices services;
    services.desktopID = QGuiApplication::desktopFileName();
    if (services.desktopID.isEmpty())
        services.desktopID = QStringLiteral("vorlen");
    services.defaults = std::make_unique<JsonDefaultsStore>();
    services.desktopEntries = std::make_shared<XdgDesktopEntryCatalog>();
    services.keychain = std::move(keychain);
    services.loginItem = std::make_shared<XdgAutostartLoginItem>(services.desktopID);
    services.desktopSettings = std::make_unique<XdgDesktopSettings>();
    services.memoryPressure = std::make_unique<LinuxMemoryPressureSource>(Clock::system());
    services.languageModel = std::make_shared<OllamaLanguageModel>();
    services.textRecognizer = std::make_shared<TesseractTextRecognizer>();
    return services;
}

} // namespace

std::shared_ptr<Keychain> makeDesktopKeychain()
{
    return std::make_shared<SecretServiceKeychain>();
}

Expected<DesktopServices> makeDesktopServices(std::shared_ptr<Keychain> keychain)
{
    const DesktopSession session = DesktopSession::fromEnvironment();
    if (session.isWayland()) {
        if (std::shared_ptr<WaylandConnection> connection = KWinInterfaceGrant::connectWithGrant(session.waylandSocket)) {
            DesktopServices services = sessionIndependentServices(std::move(keychain));
            VORLEN_TRY(addWaylandDesktopServices(services, connection));
            if (isGnomeSession(QProcessEnvironment::systemEnvironment()))
                addGnomeShellServices(services);
            // After the shell's window tracker, which the panels ask where
            // the front window is.
            addWaylandPanels(services, std::move(connection));
            return services;
        }
        qCWarning(lcPlatform) << "No Wayland compositor answers at" << session.waylandSocket << "- using the X server";
    }
    DesktopServices services = sessionIndependentServices(std::move(keychain));
    VORLEN_TRY(addX11DesktopServices(services));
    return services;
}

std::unique_ptr<DesktopSessionWatch> watchDesktopSession(std::function<void()> interruptWaits)
{
    auto watch = std::make_unique<DesktopSessionWatch>(std::move(interruptWaits));
    watch->watchDisplay(displayConnectionSocket());
    watch->watchSessionBus();
    return watch;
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
