/*
 * Starts a headless sway in a runtime folder of its own and runs clients against it. The
 * configuration makes sway write its session's environment to a file; start() waits for that file,
 * reads the socket names from it, and puts a keyboard on the seat before it hands out the world.
 * Clients get environment(), or the launcher() prefix, to reach this session rather than the one
 * the tests run in. The destructor lets go of the keyboard, then stops sway, then removes the
 * folder.
 */
#include "support/WaylandWorld.h"

#include "platform/wayland/VirtualKeyboardInjector.h"
#include "platform/wayland/WaylandConnection.h"
#include "support/WaylandSessionClients.h"
#include "support/X11Desktop.h"

#include "wayland/virtual-keyboard-unstable-v1-client-protocol.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTest>
#include <QThread>

#include <pwd.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace vorlen::test {

namespace {

// The user scripts/install-deps makes for a compositor started by root.
constexpr const char* unprivilegedUser = "vorlen-wayland";

// A file that cannot be opened reads as empty.
QString readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

std::unique_ptr<WaylandWorld> WaylandWorld::start(const Options& options, QString* whyNot)
{
    // Returning through this also destroys the world built so far, which stops sway and removes
    // the folder. Messages that quote the log are put together before that happens.
    auto fail = [whyNot](const QString& reason) -> std::unique_ptr<WaylandWorld> {
        if (whyNot)
            *whyNot = reason;
        return nullptr;
    };
    const QString sway = QStandardPaths::findExecutable(QStringLiteral("sway"));
    if (sway.isEmpty())
        return fail(QStringLiteral("sway is not installed (scripts/install-deps installs it)"));
    const bool asRoot = ::geteuid() == 0;
    const passwd* user = asRoot ? ::getpwnam(unprivilegedUser) : nullptr;
    if (asRoot && !user)
        return fail(QStringLiteral("sway refuses root, and the user %1 is missing (scripts/install-deps makes it)").arg(QLatin1String(unprivilegedUser)));

    std::unique_ptr<WaylandWorld> world(new WaylandWorld);
    // Not below the tests' own temporary folder: only its owner may enter it,
    // and the compositor may not be that owner.
    QByteArray pattern = QByteArrayLiteral("/tmp/vorlen-wayland-XXXXXX");
    // mkdtemp replaces the X's in place, so `pattern` holds the real path from here on.
    if (!::mkdtemp(pattern.data()))
        return fail(QStringLiteral("cannot make a runtime folder"));
    world->m_runtimeDirectory = QString::fromLocal8Bit(pattern);
    const QString runtime = world->m_runtimeDirectory;
    const QString config = runtime + QStringLiteral("/config");
    {
        // The block closes the file, and so flushes it, before sway is started to read it.
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return fail(QStringLiteral("cannot write the compositor's configuration"));
        QByteArray text = "output HEADLESS-1 resolution 1280x800\n";
        text += options.xwayland ? "xwayland enable\n" : "xwayland disable\n";
        // The session's own variables tell the tests where its sockets are;
        // they appear only once root may use its XWayland.
        QByteArray ready;
        // Needed only when sway runs as the other user while the tests stay root, since the X
        // server would otherwise turn root away. The semicolon lets the environment be written
        // even if xhost fails.
        if (options.xwayland && asRoot)
            ready += "xhost +si:localuser:root >/dev/null 2>&1; ";
        // Written under another name and then renamed, which is atomic within a folder: the wait
        // below cannot find a half-written file.
        ready += "env > " + runtime.toLocal8Bit() + "/env.part && mv " + runtime.toLocal8Bit() + "/env.part " + runtime.toLocal8Bit() + "/env";
        text += "exec sh -c '" + ready + "'\n";
        file.write(text);
    }
    if (asRoot) {
        // mkdtemp gives the folder to the calling user alone, so without this the unprivileged
        // sway could neither read its configuration nor create its sockets.
        if (::chown(pattern.constData(), user->pw_uid, user->pw_gid) != 0 || ::chown(QFile::encodeName(config).constData(), user->pw_uid, user->pw_gid) != 0)
            return fail(QStringLiteral("cannot hand the runtime folder to %1").arg(QLatin1String(unprivilegedUser)));
    }
    ::chmod(pattern.constData(), 0700);

    // Built from nothing rather than from the system's environment, so that a DISPLAY or
    // WAYLAND_DISPLAY of the machine running the tests does not reach sway.
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/local/bin:/usr/bin:/bin"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    environment.insert(QStringLiteral("HOME"), runtime);
    // These wlroots settings let sway run with no screen, no graphics card and no input device: a
    // headless output, drawn in software.
    environment.insert(QStringLiteral("WLR_BACKENDS"), QStringLiteral("headless"));
    environment.insert(QStringLiteral("WLR_RENDERER"), QStringLiteral("pixman"));
    environment.insert(QStringLiteral("WLR_LIBINPUT_NO_DEVICES"), QStringLiteral("1"));
    world->m_sway.setProcessEnvironment(environment);
    world->m_sway.setStandardOutputFile(QProcess::nullDevice());
    world->m_sway.setStandardErrorFile(runtime + QStringLiteral("/sway.log"));
    if (asRoot) {
        // setpriv switches the ids and then replaces itself with sway, so the process held in
        // m_sway is sway itself and the destructor's signals reach it.
        world->m_sway.start(QStringLiteral("setpriv"),
            { QStringLiteral("--reuid=%1").arg(user->pw_uid), QStringLiteral("--regid=%1").arg(user->pw_gid), QStringLiteral("--clear-groups"),
                QStringLiteral("--"), sway, QStringLiteral("-c"), config });
    } else {
        world->m_sway.start(sway, { QStringLiteral("-c"), config });
    }
    if (!world->m_sway.waitForStarted(10000))
        return fail(QStringLiteral("sway did not start"));

    const QString envFile = runtime + QStringLiteral("/env");
    const QDeadlineTimer deadline(20000);
    while (!QFile::exists(envFile)) {
        // A sway that exits early ends the wait at once instead of using up the 20 seconds.
        if (world->m_sway.state() == QProcess::NotRunning || deadline.hasExpired())
            return fail(QStringLiteral("sway did not come up:\n%1").arg(world->log()));
        QThread::msleep(20);
    }
    for (const QString& line : readFile(envFile).split(u'\n')) {
        const QString name = line.section(u'=', 0, 0);
        // Takes everything after the first '=', so a value that contains one stays whole: "A=b=c"
        // gives "b=c".
        const QString value = line.section(u'=', 1);
        // A bare name such as wayland-1 is relative to sway's runtime folder, which is not the
        // XDG_RUNTIME_DIR of the tests; clients can find the socket only by its full path.
        if (name == u"WAYLAND_DISPLAY")
            world->m_socketPath = value.startsWith(u'/') ? value : runtime + u'/' + value;
        else if (name == u"DISPLAY" && options.xwayland)
            world->m_xDisplay = value;
        else if (name == u"SWAYSOCK")
            world->m_swaySocket = value;
    }
    if (world->m_socketPath.isEmpty())
        return fail(QStringLiteral("sway named no Wayland socket"));
    if (!world->attachKeyboard())
        return fail(QStringLiteral("no keyboard could be put on sway's seat"));
    return world;
}

// The headless backend brings no keyboard, so the seat gets this one. The connection stays open as
// long as the world, because the keyboard would vanish with it. On failure the members already set
// are left for the destructor.
bool WaylandWorld::attachKeyboard()
{
    m_keyboardConnection = WaylandConnection::open(m_socketPath);
    if (!m_keyboardConnection || !m_keyboardConnection->seat())
        return false;
    m_keyboardManager = m_keyboardConnection->bind<zwp_virtual_keyboard_manager_v1>(zwp_virtual_keyboard_manager_v1_interface, 1);
    if (!m_keyboardManager)
        return false;
    const QByteArray keymap = VirtualKeyboardInjector::keymap();
    const int fd = ::memfd_create("world-keymap", MFD_CLOEXEC);
    if (fd < 0)
        return false;
    // One byte more than size(): QByteArray keeps a null after its data, and the keymap is sent
    // with it.
    const bool written = ::write(fd, keymap.constData(), size_t(keymap.size() + 1)) == keymap.size() + 1;
    if (written) {
        m_keyboard = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(m_keyboardManager, m_keyboardConnection->seat());
        zwp_virtual_keyboard_v1_keymap(m_keyboard, 1, fd, std::uint32_t(keymap.size() + 1));
    }
    ::close(fd);
    // The roundtrip shows that the compositor took the keymap without closing the connection on an
    // error.
    return written && m_keyboardConnection->roundtrip();
}

void WaylandWorld::tapShift() const
{
    constexpr std::uint32_t leftShift = 42;
    constexpr std::uint32_t shiftMask = 1;
    zwp_virtual_keyboard_v1_key(m_keyboard, 0, leftShift, 1);
    zwp_virtual_keyboard_v1_modifiers(m_keyboard, shiftMask, 0, 0, 0);
    zwp_virtual_keyboard_v1_key(m_keyboard, 0, leftShift, 0);
    // Masks of zero leave no modifier held, so keys pressed later are not shifted.
    zwp_virtual_keyboard_v1_modifiers(m_keyboard, 0, 0, 0, 0);
    m_keyboardConnection->roundtrip();
}

WaylandWorld::~WaylandWorld()
{
    // The protocol objects go before the connection they belong to, and while sway is still
    // running.
    if (m_keyboard)
        zwp_virtual_keyboard_v1_destroy(m_keyboard);
    if (m_keyboardManager)
        zwp_virtual_keyboard_manager_v1_destroy(m_keyboardManager);
    m_keyboardConnection.reset();
    if (m_sway.state() != QProcess::NotRunning) {
        m_sway.terminate();
        // Sway has five seconds to end by itself before it is killed.
        if (!m_sway.waitForFinished(5000)) {
            m_sway.kill();
            m_sway.waitForFinished(5000);
        }
    }
    // Comes after sway has ended, as its log and sockets are in the folder. The check matters: a
    // QDir made from an empty path is the current directory, which would be removed instead.
    if (!m_runtimeDirectory.isEmpty())
        QDir(m_runtimeDirectory).removeRecursively();
}

QProcessEnvironment WaylandWorld::environment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("WAYLAND_DISPLAY"), m_socketPath);
    // Without an XWayland the variable is removed, not just left alone, or X11 clients would open
    // on the display of the machine running the tests.
    if (m_xDisplay.isEmpty())
        environment.remove(QStringLiteral("DISPLAY"));
    else
        environment.insert(QStringLiteral("DISPLAY"), m_xDisplay);
    environment.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
    environment.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("sway"));
    environment.insert(QStringLiteral("SWAYSOCK"), m_swaySocket);
    return environment;
}

QStringList WaylandWorld::launcher() const
{
    // The result goes in front of a program's own arguments, for callers that pass a command line
    // rather than an environment: env -u DISPLAY WAYLAND_DISPLAY=... and so on, then the program.
    QStringList command { QStringLiteral("env") };
    if (m_xDisplay.isEmpty())
        command << QStringLiteral("-u") << QStringLiteral("DISPLAY");
    const QProcessEnvironment session = environment();
    for (const char* name : { "WAYLAND_DISPLAY", "DISPLAY", "XDG_SESSION_TYPE", "XDG_CURRENT_DESKTOP", "SWAYSOCK" }) {
        const QString key = QLatin1String(name);
        if (session.contains(key))
            command << QStringLiteral("%1=%2").arg(key, session.value(key));
    }
    return command;
}

// Gives nothing when the program cannot start, runs out of time, crashes or exits with a code
// other than 0. An empty array is a success without output.
std::optional<QByteArray> WaylandWorld::run(const QString& program, const QStringList& arguments, const QByteArray& input, int timeoutMs) const
{
    QProcess process;
    process.setProcessEnvironment(environment());
    process.start(program, arguments);
    if (!process.waitForStarted(5000))
        return std::nullopt;
    process.write(input);
    process.closeWriteChannel();
    // Keeps the test's event loop turning, so the program can wait for something the test's own
    // thread has to serve, such as a clipboard read; a blocking wait would hold up both.
    if (!QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, timeoutMs)) {
        process.kill();
        process.waitForFinished(1000);
        return std::nullopt;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return process.readAllStandardOutput();
}

bool WaylandWorld::swaymsg(const QString& command) const
{
    return run(QStringLiteral("swaymsg"), { command }).has_value();
}

std::optional<QByteArray> WaylandWorld::paste(const QString& mimeType) const
{
    // wl-paste would otherwise add a newline to text, and the bytes would differ from those
    // copied.
    QStringList arguments { QStringLiteral("--no-newline") };
    if (!mimeType.isEmpty())
        arguments << QStringLiteral("--type") << mimeType;
    return run(QStringLiteral("wl-paste"), arguments);
}

QStringList WaylandWorld::offeredTypes() const
{
    const std::optional<QByteArray> listed = run(QStringLiteral("wl-paste"), { QStringLiteral("--list-types") });
    // A failed wl-paste and a clipboard without types both give an empty list.
    return listed ? QString::fromUtf8(*listed).split(u'\n', Qt::SkipEmptyParts) : QStringList();
}

bool WaylandWorld::copy(const QByteArray& bytes, const QString& mimeType) const
{
    return copyWithWlCopy(environment(), bytes, mimeType);
}

std::unique_ptr<PasteTargetProcess> WaylandWorld::openTextField(const QString& appId) const
{
    return openWaylandTextField(environment(), appId);
}

QString WaylandWorld::log() const
{
    return readFile(m_runtimeDirectory + QStringLiteral("/sway.log"));
}

} // namespace vorlen::test
