// Vorlen: keeps what the user copies and pastes it back.
#include "app/InstanceChannel.h"
#include "app/VorlenApp.h"
#include "model/PayloadKeys.h"
#include "platform/GlobalShortcuts.h"
#include "platform/KeychainReadAhead.h"

#include "platform/Log.h"
#include "platform/linux/LinuxDesktopServices.h"
#include "testcontrol/ProgramTestAnswers.h"
#include "testcontrol/TestControl.h"

#include <QApplication>
#include <QIcon>
#include <QMessageBox>
#include <QSessionManager>
#include <QSocketNotifier>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <cstdio>
#include <functional>
#include <vector>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int signalSocket[2] = { -1, -1 };
// What a termination signal does. Before the program runs (its start failed
// and a dialog says why) there is no main loop for quit() to end.
std::function<void()> onTerminationSignal = [] { QCoreApplication::quit(); };

void forwardSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] auto written = ::write(signalSocket[0], &byte, 1);
}

// Ctrl+C in a terminal, or the session ending, quits the way the menu does,
// so nothing pending is lost.
void quitOnTerminationSignals(QApplication& application)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalSocket) != 0)
        return;
    auto* notifier = new QSocketNotifier(signalSocket[1], QSocketNotifier::Read, &application);
    QObject::connect(notifier, &QSocketNotifier::activated, &application, [] {
        char byte = 0;
        [[maybe_unused]] auto bytes = ::read(signalSocket[1], &byte, 1);
        onTerminationSignal();
    });
    struct sigaction action = {};
    action.sa_handler = forwardSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : { SIGINT, SIGTERM, SIGHUP })
        ::sigaction(signal, &action, nullptr);
}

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

bool canShowWindows()
{
    const QString platform = QGuiApplication::platformName();
    return platform != u"offscreen" && platform != u"minimal" && QGuiApplication::primaryScreen();
}

} // namespace

int main(int argc, char** argv)
{
    // A key bound in the compositor: the running program does what the
    // shortcut does, and this start ends at once. With none running, this
    // one starts and does it once it is up.
    const std::optional<QString> shortcutOption = requestedShortcutOption(argc, argv);
    if (shortcutOption) {
        if (const std::optional<bool> taken = vorlen::InstanceChannel::send(*shortcutOption))
            return *taken ? 0 : 1;
    }
    // The vault's keys come from the Secret Service over D-Bus, which takes
    // about as long as the toolkit's start: asked for now, they arrive meanwhile.
    auto keychain = std::make_shared<vorlen::KeychainReadAhead>(vorlen::makeDesktopKeychain(),
        vorlen::PayloadKeys::vaultSearches(vorlen::PayloadKeys::defaultService()));
    std::vector<char*> arguments = argumentsWithWindowPlatform(argc, argv);
    int argumentCount = int(arguments.size()) - 1;
    QApplication application(argumentCount, arguments.data());
    // No display name: Qt would add it to every window title ("Vorlen
    // Settings — Vorlen"), and the window manager cut a dialog's title for it.
    QApplication::setApplicationName(QStringLiteral("Vorlen"));
    QApplication::setApplicationVersion(QString::fromLatin1(vorlen::vorlenVersion));
    QApplication::setDesktopFileName(QStringLiteral("vorlen"));
    // A tray program: closing its last window does not end it.
    QApplication::setQuitOnLastWindowClosed(false);
    quitOnTerminationSignals(application);

    vorlen::VorlenStartOptions options;
    options.usesNetwork = !offlineRequested(argc, argv);
    if (shortcutOption)
        options.startupShortcut = *vorlen::GlobalShortcuts::shortcutForCommandLineOption(*shortcutOption);
    auto app = vorlen::VorlenApp::start([&keychain] { return vorlen::makeDesktopServices(std::move(keychain)); },
        std::move(options));
    if (!app) {
        const QString message = app.error().message;
        std::fprintf(stderr, "vorlen: %s\n", qPrintable(message));
        if (app.error().code != u"alreadyRunning" && canShowWindows()) {
            QMessageBox box(QMessageBox::Critical, QStringLiteral("Vorlen"), message, QMessageBox::Ok);
            onTerminationSignal = [&box] { box.reject(); };
            box.exec();
            onTerminationSignal = [] {};
        }
        return app.error().code == u"alreadyRunning" ? 0 : 1;
    }
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/vorlen/vorlen.svg")));
    // Inert unless the program runs under its own end-to-end tests.
    vorlen::TestControl::listenOn(vorlen::TestControl::requestedSocketName(), vorlen::programTestAnswers((*app)->parts()),
        app->get());
    QObject::connect(&application, &QCoreApplication::aboutToQuit, app->get(), [&app] { (*app)->flushBeforeQuit(); });
    // The session manager may end the session without letting the program quit on its own.
    QObject::connect(&application, &QGuiApplication::commitDataRequest, app->get(), [&app](QSessionManager&) { (*app)->flushBeforeQuit(); });
    qCInfo(lcApp) << "Vorlen is running";
    const int status = application.exec();
    // The program's own state goes first, while the toolkit is whole.
    app->reset();
    vorlen::releaseDesktopLibrariesBeforeExit();
    return status;
}
