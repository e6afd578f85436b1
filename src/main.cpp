// Vorlen: keeps what the user copies and pastes it back.
#include "app/TestControl.h"
#include "app/VorlenApp.h"
#include "model/PayloadKeys.h"
#include "platform/KeychainReadAhead.h"

#include "platform/Log.h"
#include "platform/linux/DesktopSessionWatch.h"
#include "platform/x11/X11DesktopServices.h"

#include <QApplication>
#include <QIcon>
#include <QMessageBox>
#include <QSessionManager>

#include <cstdio>
#include <cstdlib>
#include <functional>

namespace {

bool canShowWindows()
{
    const QString platform = QGuiApplication::platformName();
    return platform != u"offscreen" && platform != u"minimal" && QGuiApplication::primaryScreen();
}

} // namespace

int main(int argc, char** argv)
{
    // The vault's keys come from the Secret Service over D-Bus, which takes
    // about as long as the toolkit's start: asked for now, they arrive meanwhile.
    auto keychain = std::make_shared<vorlen::KeychainReadAhead>(vorlen::makeDesktopKeychain(),
        vorlen::PayloadKeys::vaultSearches(vorlen::PayloadKeys::defaultService()));
    QApplication application(argc, argv);
    // No display name: Qt would add it to every window title ("Vorlen
    // Settings — Vorlen"), and the window manager cut a dialog's title for it.
    QApplication::setApplicationName(QStringLiteral("Vorlen"));
    QApplication::setApplicationVersion(QString::fromLatin1(vorlen::vorlenVersion));
    QApplication::setDesktopFileName(QStringLiteral("vorlen"));
    // A tray program: closing its last window does not end it.
    QApplication::setQuitOnLastWindowClosed(false);
    // Ctrl+C in a terminal, or the session ending, quits the way the menu
    // does, so nothing pending is lost; a wait for the keyring that holds the
    // start (or any later call) is cut short first. Before the program runs
    // (its start failed and a dialog says why) there is no main loop to end.
    vorlen::DesktopSessionWatch session([keychain] { keychain->interruptWaits(); });
    session.watchDisplay(vorlen::displayConnectionSocket());
    session.watchSessionBus();
    std::function<void()> onSessionEnd = [] { QCoreApplication::quit(); };
    QObject::connect(&session, &vorlen::DesktopSessionWatch::ended, &application, [&onSessionEnd] { onSessionEnd(); });

    vorlen::VorlenStartOptions options;
    options.testControlSocket = vorlen::TestControl::requestedSocketName();
    // Under its own end-to-end tests the program never reaches past the machine.
    options.usesNetwork = options.testControlSocket.isEmpty();
    auto app = vorlen::VorlenApp::start([&keychain] { return vorlen::makeDesktopServices(keychain); },
        std::move(options));
    if (!app) {
        // Asked to end while it started (the start failed because a wait
        // was cut short): that is the whole story.
        if (const auto reason = session.reason(); reason != vorlen::DesktopSessionWatch::Reason::none) {
            qCInfo(lcApp) << "Vorlen ended before it finished starting";
            // The toolkit's teardown would talk to a display that is gone; nothing waits to be saved.
            if (reason == vorlen::DesktopSessionWatch::Reason::displayGone)
                std::_Exit(1);
            return reason == vorlen::DesktopSessionWatch::Reason::terminationSignal ? 0 : 1;
        }
        const QString message = app.error().message;
        std::fprintf(stderr, "vorlen: %s\n", qPrintable(message));
        if (app.error().code != u"alreadyRunning" && canShowWindows()) {
            QMessageBox box(QMessageBox::Critical, QStringLiteral("Vorlen"), message, QMessageBox::Ok);
            onSessionEnd = [&box] { box.reject(); };
            box.exec();
            onSessionEnd = [] {};
        }
        return app.error().code == u"alreadyRunning" ? 0 : 1;
    }
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/vorlen/vorlen.svg")));
    QObject::connect(&application, &QCoreApplication::aboutToQuit, app->get(), [&app] { (*app)->flushBeforeQuit(); });
    // The session manager may end the session without letting the program quit on its own.
    QObject::connect(&application, &QGuiApplication::commitDataRequest, app->get(), [&app](QSessionManager&) { (*app)->flushBeforeQuit(); });
    qCInfo(lcApp) << "Vorlen is running";
    const int status = application.exec();
    // A display or session bus that went away is no quit of the user's.
    const bool sessionLost = session.reason() == vorlen::DesktopSessionWatch::Reason::displayGone
        || session.reason() == vorlen::DesktopSessionWatch::Reason::sessionBusGone;
    // The program's own state goes first, while the toolkit is whole.
    app->reset();
    vorlen::releaseDesktopLibrariesBeforeExit();
    return sessionLost ? 1 : status;
}
