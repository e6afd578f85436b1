/*
 * Runs a headless GNOME Shell in a throwaway folder with its own session and system buses, and
 * drives it over D-Bus. start() builds the folder, launches the shell through a script and returns
 * a world only once the extension is enabled, the desktop is showing and a remote-desktop session
 * accepts input. What it learns on the way (bus address, X display, Wayland socket, remote session
 * path) is what the other methods work from: environment() and launcher() pass it to clients, and
 * the key and click methods send input through the remote session. The destructor stops the
 * processes and removes the folder. Most D-Bus calls block, and the waits spin the event loop.
 */
#include "support/GnomeWorld.h"

#include "support/X11Desktop.h"

#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <QThread>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

namespace vorlen::test {

namespace {

constexpr const char* gnomeShellUser = "vorlen-wayland";

// A file that cannot be read gives the same empty text as an empty one, so the log and the pid
// list may be asked for before they exist.
QString readShellFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

bool writeShellFile(const QString& path, const QByteArray& text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

// Both buses: anyone on the machine may connect (root runs the tests), and
// only the dconf service may be started on demand, so the shell's optional
// helpers (calendar, accessibility, notifications) cost nothing.
QByteArray busConfiguration(const QString& serviceDirectory)
{
    // The listen address in here is only a default: the start script gives each daemon its own
    // --address, which overrides it, so both buses can share this one file.
    return "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
           "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig>\n  <type>session</type>\n  <keep_umask/>\n  <listen>unix:tmpdir=/tmp</listen>\n"
           "  <auth>EXTERNAL</auth>\n  <servicedir>"
        + serviceDirectory.toUtf8()
        + "</servicedir>\n"
          "  <policy context=\"default\">\n    <allow user=\"*\"/>\n    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
          "    <allow eavesdrop=\"true\"/>\n    <allow own=\"*\"/>\n  </policy>\n</busconfig>\n";
}

// Copies depth first and stops at the first failure, leaving what was copied so far. QFile::copy
// does not overwrite, so the target should be fresh; hidden entries are not listed and so not
// copied.
bool copyTree(const QString& from, const QString& to)
{
    QDir source(from);
    if (!source.exists() || !QDir().mkpath(to))
        return false;
    for (const QFileInfo& entry : source.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString target = to + u'/' + entry.fileName();
        if (entry.isDir() ? !copyTree(entry.filePath(), target) : !QFile::copy(entry.filePath(), target))
            return false;
    }
    return true;
}

} // namespace

// The steps depend on each other's order, and each failing one returns null with its reason in
// `whyNot`, which may be null and stays untouched on success.
std::unique_ptr<GnomeWorld> GnomeWorld::start(QString* whyNot)
{
    auto fail = [whyNot](const QString& reason) -> std::unique_ptr<GnomeWorld> {
        if (whyNot)
            *whyNot = reason;
        return nullptr;
    };
    const QString shell = QStandardPaths::findExecutable(QStringLiteral("gnome-shell"));
    if (shell.isEmpty())
        return fail(QStringLiteral("gnome-shell is not installed (scripts/install-deps installs it)"));
    // Run as root, the shell is started under a separate user instead. `user` stays null otherwise
    // and is read only where `asRoot` holds; it points to static storage, so it is not freed and a
    // later lookup may overwrite it.
    const bool asRoot = ::geteuid() == 0;
    const passwd* user = asRoot ? ::getpwnam(gnomeShellUser) : nullptr;
    if (asRoot && !user)
        return fail(QStringLiteral("the user %1 is missing (scripts/install-deps makes it)").arg(QLatin1String(gnomeShellUser)));

    // From here on an early return destroys the world, and its destructor stops and removes
    // whatever exists by then.
    std::unique_ptr<GnomeWorld> world(new GnomeWorld);
    // mkdtemp writes the chosen name over the XXXXXX in place, so it needs this writable array,
    // which afterwards holds the real path.
    QByteArray pattern = QByteArrayLiteral("/tmp/vorlen-gnome-XXXXXX");
    if (!::mkdtemp(pattern.data()))
        return fail(QStringLiteral("cannot make a runtime folder"));
    world->m_runtimeDirectory = QString::fromLocal8Bit(pattern);
    const QString runtime = world->m_runtimeDirectory;
    // The shell's HOME will be the runtime folder, which makes this the place where it looks for
    // the user's extensions.
    const QString extensions = runtime + QStringLiteral("/.local/share/gnome-shell/extensions/") + QLatin1String(extensionUuid);
    if (!copyTree(QStringLiteral(VORLEN_GNOME_EXTENSION_DIR "/43/") + QLatin1String(extensionUuid), extensions))
        return fail(QStringLiteral("cannot install the extension from the build tree"));
    // The bus configuration names this folder as its service folder, so a service becomes
    // startable on demand by having its file here.
    QDir().mkpath(runtime + QStringLiteral("/services"));
    QFile::copy(QStringLiteral("/usr/share/dbus-1/services/ca.desrt.dconf.service"), runtime + QStringLiteral("/services/ca.desrt.dconf.service"));
    // The sockets do not exist yet. The start script makes them as $HOME/bus and $HOME/system-bus,
    // which are these paths because HOME is the runtime folder.
    world->m_sessionBus = QStringLiteral("unix:path=%1/bus").arg(runtime);
    const QString systemBus = QStringLiteral("unix:path=%1/system-bus").arg(runtime);
    // XWayland puts its socket in /tmp/.X11-unix, which the shell insists be
    // writable by all (as an X server that made it leaves it).
    ::mkdir("/tmp/.X11-unix", 01777);
    // The umask cuts the mode given to mkdir (with 022, 01777 becomes 01755), and the folder may
    // have existed before, so the mode is set again where we have the right to.
    if (asRoot)
        ::chmod("/tmp/.X11-unix", 01777);

    // The daemons run in the background and append their process ids to $HOME/pids, where the
    // destructor finds them. The loop gives their sockets up to 5 seconds (100 times 0.05) to
    // appear. The settings are written before the shell starts so that it finds the extension
    // enabled at start-up. The final exec puts the shell in the script's place, so m_shell's
    // process is gnome-shell itself and terminate() reaches it.
    const QByteArray script = "set -e\n"
                              "cd \"$HOME\"\n"
                              "dbus-daemon --config-file=\"$HOME/bus.conf\" --address=unix:path=\"$HOME/system-bus\" --nofork --print-pid=3 3>>\"$HOME/pids\" &\n"
                              "dbus-daemon --config-file=\"$HOME/bus.conf\" --address=unix:path=\"$HOME/bus\" --nofork --print-pid=3 3>>\"$HOME/pids\" &\n"
                              "for i in $(seq 100); do [ -S \"$HOME/bus\" ] && [ -S \"$HOME/system-bus\" ] && break; sleep 0.05; done\n"
                              "export DBUS_SESSION_BUS_ADDRESS=unix:path=\"$HOME/bus\"\n"
                              // A GNOME session keeps its secrets in gnome-keyring, unlocked at login.
                              "printf throwaway | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 || true\n"
                              "gnome-keyring-daemon --start --components=secrets >/dev/null 2>&1 || true\n"
                              "gsettings set org.gnome.shell disable-user-extensions false\n"
                              "gsettings set org.gnome.shell enabled-extensions \"['vorlen@kelmora.com']\"\n"
                              "gsettings set org.gnome.shell welcome-dialog-last-shown-version '999'\n"
                              "exec gnome-shell --headless --wayland --virtual-monitor 1280x800 --wayland-display=wayland-gnome\n";
    if (!writeShellFile(runtime + QStringLiteral("/bus.conf"), busConfiguration(runtime + QStringLiteral("/services")))
        || !writeShellFile(runtime + QStringLiteral("/start"), script))
        return fail(QStringLiteral("cannot write the session's files"));
    // The hand-over comes after the last file is written: anything root added later would still
    // belong to root.
    if (asRoot) {
        const QString owner = QStringLiteral("%1:%2").arg(user->pw_uid).arg(user->pw_gid);
        if (QProcess::execute(QStringLiteral("chown"), { QStringLiteral("-R"), owner, runtime }) != 0)
            return fail(QStringLiteral("cannot hand the runtime folder to %1").arg(QLatin1String(gnomeShellUser)));
    }
    ::chmod(pattern.constData(), 0700);

    // Built from nothing rather than from the system environment, so the display and session of
    // whoever runs the tests do not leak into the shell.
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/local/bin:/usr/bin:/bin"));
    environment.insert(QStringLiteral("HOME"), runtime);
    // The shell makes its Wayland socket in this folder, which is where m_socketPath later points.
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), world->m_sessionBus);
    environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), systemBus);
    environment.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
    environment.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("GNOME"));
    // Nothing reads the screen: no accessibility bus to start.
    environment.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("1"));
    environment.insert(QStringLiteral("GTK_A11Y"), QStringLiteral("none"));
    world->m_shell.setProcessEnvironment(environment);
    world->m_shell.setStandardOutputFile(runtime + QStringLiteral("/shell.log"));
    // Both streams share one log, so the second appends rather than truncating the file again.
    // start() later reads the X display from it.
    world->m_shell.setStandardErrorFile(runtime + QStringLiteral("/shell.log"), QIODevice::Append);
    const QStringList command { QStringLiteral("/bin/sh"), runtime + QStringLiteral("/start") };
    if (asRoot) {
        // setpriv takes on the user's ids, drops root's supplementary groups and then replaces
        // itself with the command, so the process m_shell watches stays the same one.
        world->m_shell.start(QStringLiteral("setpriv"),
            QStringList { QStringLiteral("--reuid=%1").arg(user->pw_uid), QStringLiteral("--regid=%1").arg(user->pw_gid),
                QStringLiteral("--clear-groups"), QStringLiteral("--") }
                + command);
    } else {
        world->m_shell.start(command.first(), command.mid(1));
    }
    // This only tells that the launching program runs; whether the shell is ready shows in the
    // polling below.
    if (!world->m_shell.waitForStarted(10000))
        return fail(QStringLiteral("gnome-shell did not start"));

    // Up once the shell has enabled the extension; its XWayland is named in its log by then.
    world->m_connectionName = QStringLiteral("gnome-world-%1").arg(quintptr(world.get()));
    // State 1 means enabled; -1 is normal while the bus or the shell is not up yet. The loop gives
    // up early when the process has ended. One query may block for 5 seconds, so the minute can be
    // overrun by about that much.
    const QDeadlineTimer deadline(60000);
    while (world->extensionState() != 1) {
        if (world->m_shell.state() == QProcess::NotRunning || deadline.hasExpired())
            return fail(QStringLiteral("gnome-shell did not come up with the extension enabled:\n%1").arg(world->log().right(4000)));
        QTest::qWait(100);
    }
    // The shell opens on its overview once its start-up animation ends,
    // where a new window does not get the focus; a session the user works
    // in shows the desktop.
    QTest::qWaitFor([&] { return world->overviewActive(); }, 15000);
    // The wait before this may time out without failing the start: showDesktop() sets the property
    // either way and confirms it. Closing too early would be undone when the start-up animation
    // opens the overview.
    if (!world->showDesktop())
        return fail(QStringLiteral("the shell's overview cannot be closed"));
    // From a log line with "Using public X11 display :1" the capture is ":1", ready for use as
    // DISPLAY.
    const QRegularExpressionMatch display = QRegularExpression(QStringLiteral("Using public X11 display (:\\d+)")).match(world->log());
    if (!display.hasMatch())
        return fail(QStringLiteral("gnome-shell named no XWayland display:\n%1").arg(world->log().right(4000)));
    world->m_xDisplay = display.captured(1);
    // The file's suffix varies, hence the wildcard, and its leading dot needs the Hidden filter.
    // With no match m_xAuthority stays empty and environment() sets no XAUTHORITY.
    const QStringList authorities = QDir(runtime).entryList({ QStringLiteral(".mutter-Xwaylandauth.*") }, QDir::Files | QDir::Hidden);
    if (!authorities.isEmpty())
        world->m_xAuthority = runtime + u'/' + authorities.first();
    world->m_socketPath = runtime + QStringLiteral("/wayland-gnome");
    if (!world->startRemoteDesktop())
        return fail(QStringLiteral("the shell's remote-desktop interface gives no keyboard"));
    return world;
}

// Qt keeps connections by name, so repeated calls return the same one, and the name holds the
// world's address so that two worlds do not share it. The result may still be unconnected; calls
// on it then give error replies, which the callers treat as failure.
QDBusConnection GnomeWorld::bus() const
{
    QDBusConnection connection = QDBusConnection::connectToBus(m_sessionBus, m_connectionName);
    if (!connection.isConnected()) {
        // A connection tried before the bus listened stays closed under its name.
        QDBusConnection::disconnectFromBus(m_connectionName);
        connection = QDBusConnection::connectToBus(m_sessionBus, m_connectionName);
    }
    return connection;
}

// Gives the shell's own state number, of which this class uses 1 (enabled) and 2 (disabled), or -1
// when there is no usable answer.
int GnomeWorld::extensionState() const
{
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.gnome.Shell"), QStringLiteral("/org/gnome/Shell"),
        QStringLiteral("org.gnome.Shell.Extensions"), QStringLiteral("GetExtensionInfo"));
    call.setArguments({ QLatin1String(extensionUuid) });
    // Until the daemon has made its socket a connection could only fail, so early polls stop here.
    if (!QFile::exists(m_runtimeDirectory + QStringLiteral("/bus")))
        return -1;
    const QDBusMessage reply = bus().call(call, QDBus::Block, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return -1;
    // The reply's dictionary arrives as a QDBusArgument, which qdbus_cast unpacks into the map.
    const QVariantMap info = qdbus_cast<QVariantMap>(reply.arguments().first());
    return info.value(QStringLiteral("state"), -1).toInt();
}

bool GnomeWorld::screenshot(const QString& path) const
{
    // The shell takes pictures only for its own screenshot tools, which it
    // knows by their bus names: the tests' connection takes one of them.
    QDBusConnection connection = bus();
    if (!connection.registerService(QStringLiteral("org.gnome.Screenshot")))
        return false;
    // The shell may run as another user who cannot write to `path`, so it saves into its own
    // folder and we copy from there. Removing the old picture first keeps a failed shot from
    // passing off the previous one.
    const QString inside = m_runtimeDirectory + QStringLiteral("/screenshot.png");
    QFile::remove(inside);
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.gnome.Shell.Screenshot"), QStringLiteral("/org/gnome/Shell/Screenshot"),
        QStringLiteral("org.gnome.Shell.Screenshot"), QStringLiteral("Screenshot"));
    // The arguments are, in order: include the pointer, flash the screen, file name.
    call.setArguments({ false, false, inside });
    const QDBusMessage reply = connection.call(call, QDBus::Block, 20000);
    connection.unregisterService(QStringLiteral("org.gnome.Screenshot"));
    // QFile::copy refuses to overwrite, so an existing target has to go first.
    QFile::remove(path);
    return reply.type() == QDBusMessage::ReplyMessage && QFile::copy(inside, path);
}

// A failed call also reads as false. start() therefore waits for true, and showDesktop() asks only
// after its own call was answered.
bool GnomeWorld::overviewActive() const
{
    QDBusMessage get = QDBusMessage::createMethodCall(QStringLiteral("org.gnome.Shell"), QStringLiteral("/org/gnome/Shell"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get.setArguments({ QStringLiteral("org.gnome.Shell"), QStringLiteral("OverviewActive") });
    const QDBusMessage reply = bus().call(get, QDBus::Block, 5000);
    // Properties.Get wraps the value in a D-Bus variant, which has to be opened before toBool().
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
        && qvariant_cast<QDBusVariant>(reply.arguments().first()).variant().toBool();
}

// The reply means only that the shell took the new value; the overview closes with an animation,
// so the property is polled for up to 10 seconds more.
bool GnomeWorld::showDesktop() const
{
    QDBusMessage set = QDBusMessage::createMethodCall(QStringLiteral("org.gnome.Shell"), QStringLiteral("/org/gnome/Shell"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"));
    set.setArguments({ QStringLiteral("org.gnome.Shell"), QStringLiteral("OverviewActive"), QVariant::fromValue(QDBusVariant(false)) });
    return bus().call(set, QDBus::Block, 10000).type() == QDBusMessage::ReplyMessage
        && QTest::qWaitFor([this] { return !overviewActive(); }, 10000);
}

// A reply alone does not prove the change, so this returns true only once extensionState() reports
// the wanted state, within 10 seconds.
bool GnomeWorld::setExtensionEnabled(bool enabled)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.gnome.Shell"), QStringLiteral("/org/gnome/Shell"),
        QStringLiteral("org.gnome.Shell.Extensions"), enabled ? QStringLiteral("EnableExtension") : QStringLiteral("DisableExtension"));
    call.setArguments({ QLatin1String(extensionUuid) });
    const QDBusMessage reply = bus().call(call, QDBus::Block, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage)
        return false;
    const int wanted = enabled ? 1 : 2;
    return QTest::qWaitFor([&] { return extensionState() == wanted; }, 10000);
}

// CreateSession answers with the object path that the key and click calls are addressed to, and
// the session takes input only after Start. These calls all use the one connection from bus(),
// which is the session's owner.
bool GnomeWorld::startRemoteDesktop()
{
    const QDBusMessage created = bus().call(QDBusMessage::createMethodCall(QStringLiteral("org.gnome.Mutter.RemoteDesktop"),
                                                QStringLiteral("/org/gnome/Mutter/RemoteDesktop"), QStringLiteral("org.gnome.Mutter.RemoteDesktop"),
                                                QStringLiteral("CreateSession")),
        QDBus::Block, 10000);
    if (created.type() != QDBusMessage::ReplyMessage || created.arguments().isEmpty())
        return false;
    m_remoteSession = qvariant_cast<QDBusObjectPath>(created.arguments().first()).path();
    const QDBusMessage started = bus().call(QDBusMessage::createMethodCall(QStringLiteral("org.gnome.Mutter.RemoteDesktop"),
                                                m_remoteSession, QStringLiteral("org.gnome.Mutter.RemoteDesktop.Session"), QStringLiteral("Start")),
        QDBus::Block, 10000);
    return started.type() == QDBusMessage::ReplyMessage;
}

// Expects a started remote session. An empty list counts as sent.
bool GnomeWorld::setKeys(const QList<quint32>& keysyms, bool pressed)
{
    bool sent = true;
    for (const quint32 keysym : keysyms) {
        QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.gnome.Mutter.RemoteDesktop"), m_remoteSession,
            QStringLiteral("org.gnome.Mutter.RemoteDesktop.Session"), QStringLiteral("NotifyKeyboardKeysym"));
        call.setArguments({ QVariant::fromValue(uint(keysym)), pressed });
        // The call stands left of `sent` so that it is made even after an earlier failure;
        // swapped, one failed release would leave the remaining keys held down.
        sent = bus().call(call, QDBus::Block, 5000).type() == QDBusMessage::ReplyMessage && sent;
    }
    return sent;
}

bool GnomeWorld::click(const QPoint& point)
{
    auto call = [this](const char* method, const QVariantList& arguments) {
        QDBusMessage message = QDBusMessage::createMethodCall(QStringLiteral("org.gnome.Mutter.RemoteDesktop"), m_remoteSession,
            QStringLiteral("org.gnome.Mutter.RemoteDesktop.Session"), QLatin1String(method));
        message.setArguments(arguments);
        return bus().call(message, QDBus::Block, 5000).type() == QDBusMessage::ReplyMessage;
    };
    // Absolute motion needs a screen cast stream; relative motion stops at
    // the screen's edges, so the pointer goes to a corner first: the bottom
    // right one (at the top left the shell opens its overview).
    constexpr int leftButton = 0x110;
    // The last pixel of the 1280x800 monitor the start script asks for; the two must change
    // together. For the point (100, 50) the second motion is (-1179, -749) from this corner.
    constexpr double right = 1279, bottom = 799;
    // The chain stops at the first failure, so no button is pressed where the pointer did not
    // arrive. The distances must be doubles to match the method's D-Bus signature.
    return call("NotifyPointerMotionRelative", { 100000.0, 100000.0 })
        && call("NotifyPointerMotionRelative", { point.x() - right, point.y() - bottom })
        && call("NotifyPointerButton", { leftButton, true }) && call("NotifyPointerButton", { leftButton, false });
}

// Plays one chord, not a text: Control and V go down in that order and come up as V, then Control,
// so the modifier is held throughout.
bool GnomeWorld::typeKeys(const QList<quint32>& keysyms)
{
    const bool pressed = setKeys(keysyms, true);
    // The releases come first in the expression, so they are sent even when a press failed and no
    // key stays down.
    return setKeys(QList<quint32>(keysyms.crbegin(), keysyms.crend()), false) && pressed;
}

// Must cope with a world that start() gave up on at any step. The shell goes before the buses it
// talks to, and the folder goes last because it holds the pid list.
GnomeWorld::~GnomeWorld()
{
    QDBusConnection::disconnectFromBus(m_connectionName);
    if (m_shell.state() != QProcess::NotRunning) {
        m_shell.terminate();
        // The shell gets 10 seconds to end by itself before it is killed.
        if (!m_shell.waitForFinished(10000)) {
            m_shell.kill();
            m_shell.waitForFinished(5000);
        }
    }
    // The buses the start script left running, by the ids they wrote.
    for (const QString& line : readShellFile(m_runtimeDirectory + QStringLiteral("/pids")).split(u'\n', Qt::SkipEmptyParts)) {
        bool number = false;
        const pid_t pid = pid_t(line.trimmed().toInt(&number));
        // kill() takes 0 and negative numbers as process groups, 0 being our own, and 1 is the
        // init process; a line that is not a number is skipped as well.
        if (number && pid > 1)
            ::kill(pid, SIGTERM);
    }
    // The path is empty when mkdtemp failed, and QDir takes an empty path as the current
    // directory, which would then be deleted.
    if (!m_runtimeDirectory.isEmpty())
        QDir(m_runtimeDirectory).removeRecursively();
}

// For clients the tests start: they keep the caller's environment and only the variables that
// choose the session are replaced.
QProcessEnvironment GnomeWorld::environment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // An absolute path is used as it stands, so clients find the socket without sharing the
    // shell's XDG_RUNTIME_DIR.
    environment.insert(QStringLiteral("WAYLAND_DISPLAY"), m_socketPath);
    environment.insert(QStringLiteral("DISPLAY"), m_xDisplay);
    if (!m_xAuthority.isEmpty())
        environment.insert(QStringLiteral("XAUTHORITY"), m_xAuthority);
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_sessionBus);
    environment.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
    environment.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("GNOME"));
    environment.remove(QStringLiteral("SWAYSOCK"));
    return environment;
}

// The same session as environment(), but as a command prefix: a program and its arguments appended
// to this list run inside it. Variables not named here come from whoever runs the command.
QStringList GnomeWorld::launcher() const
{
    QStringList command { QStringLiteral("env"), QStringLiteral("-u"), QStringLiteral("SWAYSOCK") };
    const QProcessEnvironment session = environment();
    for (const char* name : { "WAYLAND_DISPLAY", "DISPLAY", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS", "XDG_SESSION_TYPE", "XDG_CURRENT_DESKTOP" }) {
        const QString key = QLatin1String(name);
        // XAUTHORITY can be absent, and then it is left out rather than set to nothing.
        if (session.contains(key))
            command << QStringLiteral("%1=%2").arg(key, session.value(key));
    }
    return command;
}

std::unique_ptr<PasteTargetProcess> GnomeWorld::openTextField(const QString& appId) const
{
    // A window opened while the overview shows would not get the focus.
    showDesktop();
    QProcessEnvironment client = environment();
    // Forces a native Wayland window; with DISPLAY set as well, Qt could otherwise end up on
    // XWayland.
    client.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    // Switches off the leak check at exit in a client built with AddressSanitizer, replacing any
    // options inherited from the caller.
    client.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    return std::make_unique<PasteTargetProcess>(client, QStringList { QStringLiteral("--app-id"), appId });
}

// Reads the whole file anew at each call, so the text grows while the shell runs; callers that
// report it cut it to the last 4000 characters.
QString GnomeWorld::log() const
{
    return readShellFile(m_runtimeDirectory + QStringLiteral("/shell.log"));
}

} // namespace vorlen::test
