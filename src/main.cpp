// Vorlen: keeps what the user copies and pastes it back.
#include "app/InstanceChannel.h"
#include "app/VorlenApp.h"
#include "model/PayloadKeys.h"
#include "platform/EndingThreads.h"
#include "platform/GlobalShortcuts.h"
#include "platform/KeychainReadAhead.h"

#include "platform/Log.h"
#include "platform/persistence/RecordArena.h"
#include "platform/linux/LinuxDesktopServices.h"
#include "store/ClipStore.h"
#if VORLEN_TEST_ANSWERS
#include "testcontrol/ProgramTestAnswers.h"
#include "testcontrol/TestControl.h"
#endif

#include <QApplication>
#include <QIcon>
#include <QMessageBox>
#include <QSessionManager>

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

// The shortcut an option on the command line asks for (`vorlen --show-shelf`,
// which a Wayland compositor runs on a key); none without one.
std::optional<QString> requestedShortcutOption(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const QString argument = QString::fromLocal8Bit(argv[i]);
        if (vorlen::GlobalShortcuts::shortcutForCommandLineOption(argument))
            return argument;
    }
    return std::nullopt;
}

// `--offline`: link previews, page snapshots and map tiles ask only their
// caches. The program's own end-to-end tests and benchmarks run so, to reach
// nothing past the machine.
bool offlineRequested(int argc, char** argv)
{
    return std::any_of(argv + 1, argv + argc, [](const char* argument) { return std::strcmp(argument, "--offline") == 0; });
}

// The program's windows are X11 windows (their hints, focus and panels go
// through the X server), so in a Wayland session they go through XWayland
// even where Qt's Wayland plugin is installed, unless the user chose a
// platform. Said as an argument: the environment would reach the programs
// started from here.
std::vector<char*> argumentsWithWindowPlatform(int argc, char** argv)
{
    std::vector<char*> arguments(argv, argv + argc);
    static char platformOption[] = "-platform";
    static char xcb[] = "xcb";
    const bool chosen = !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")
        || std::any_of(argv, argv + argc, [](const char* argument) { return std::strcmp(argument, "-platform") == 0; });
    if (!chosen && !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") && !qEnvironmentVariableIsEmpty("DISPLAY")) {
        arguments.insert(arguments.begin() + 1, { platformOption, xcb });
    }
    arguments.push_back(nullptr);
    return arguments;
}

// The application, which lets a screen reader keep its keys before any of
// the program's windows sees them (see ReaderKeyGate).
class Application final : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override
    {
        return m_readerKeys.holds(receiver, event) || QApplication::notify(receiver, event);
    }

private:
    vorlen::ReaderKeyGate m_readerKeys;
};

bool canShowWindows()
{
    const QString platform = QGuiApplication::platformName();
    return platform != u"offscreen" && platform != u"minimal" && QGuiApplication::primaryScreen();
}

} // namespace

int main(int argc, char** argv)
{
    vorlen::waitAtExitForEndingThreads();
    // A key bound in the compositor: the running program does what the
    // shortcut does, and this start ends at once. With none running, this
    // one starts and does it once it is up.
    const std::optional<QString> shortcutOption = requestedShortcutOption(argc, argv);
    if (shortcutOption) {
        if (const std::optional<bool> taken = vorlen::InstanceChannel::send(*shortcutOption))
            return *taken ? 0 : 1;
    }
    vorlen::ClipStore::prepareLaunchRead();
    // The vault's keys come from the Secret Service over D-Bus, which takes
    // about as long as the toolkit's start: asked for now, they arrive meanwhile.
    auto keychain = std::make_shared<vorlen::KeychainReadAhead>(vorlen::makeDesktopKeychain(),
        vorlen::PayloadKeys::vaultSearches(vorlen::PayloadKeys::defaultService()));
    std::vector<char*> arguments = argumentsWithWindowPlatform(argc, argv);
    int argumentCount = int(arguments.size()) - 1;
    Application application(argumentCount, arguments.data());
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
    const std::unique_ptr<vorlen::DesktopSessionWatch> session = vorlen::watchDesktopSession([keychain] { keychain->interruptWaits(); });
    std::function<void()> onSessionEnd = [] { QCoreApplication::quit(); };
    QObject::connect(session.get(), &vorlen::DesktopSessionWatch::ended, &application, [&onSessionEnd] { onSessionEnd(); });

    vorlen::VorlenStartOptions options;
    options.usesNetwork = !offlineRequested(argc, argv);
    if (shortcutOption)
        options.startupShortcut = *vorlen::GlobalShortcuts::shortcutForCommandLineOption(*shortcutOption);
    auto app = vorlen::VorlenApp::start([&keychain] { return vorlen::makeDesktopServices(std::move(keychain)); },
        std::move(options));
    if (!app) {
        // No launch read them; a launch that ran gave back what its read
        // did not take when the read was done (ClipStore).
        vorlen::RecordArena::letGoOfPreparedBlocks();
        // Asked to end while it started (the start failed because a wait
        // was cut short): that is the whole story.
        if (const auto reason = session->reason(); reason != vorlen::DesktopSessionWatch::Reason::none) {
            qCInfo(lcApp) << "Vorlen ended before it finished starting";
            // The toolkit's teardown would talk to a display that is gone; nothing waits to be saved.
            if (reason == vorlen::DesktopSessionWatch::Reason::displayGone)
                std::_Exit(1);
            return reason == vorlen::DesktopSessionWatch::Reason::terminationSignal ? 0 : 1;
        }
        const QString message = app.error().message;
        if (app.error().code != u"alreadyRunning")
            session->noteFailedStart();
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
#if VORLEN_TEST_ANSWERS
    // Inert unless the program runs under its own end-to-end tests.
    vorlen::TestControl::listenOn(vorlen::TestControl::requestedSocketName(), vorlen::programTestAnswers((*app)->parts()),
        app->get());
#endif
    QObject::connect(&application, &QCoreApplication::aboutToQuit, app->get(), [&app] { (*app)->flushBeforeQuit(); });
    // The session manager may end the session without letting the program quit on its own.
    QObject::connect(&application, &QGuiApplication::commitDataRequest, app->get(), [&app](QSessionManager&) { (*app)->flushBeforeQuit(); });
    qCInfo(lcApp) << "Vorlen is running";
    const int status = application.exec();
    // A display or session bus that went away is no quit of the user's.
    const bool sessionLost = session->reason() == vorlen::DesktopSessionWatch::Reason::displayGone
        || session->reason() == vorlen::DesktopSessionWatch::Reason::sessionBusGone;
    // The program's own state goes first, while the toolkit is whole.
    app->reset();
    vorlen::releaseDesktopLibrariesBeforeExit();
    return sessionLost ? 1 : status;
}
