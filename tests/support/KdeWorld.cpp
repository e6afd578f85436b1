/*
 * Runs a private KWin session for tests and gives them ways to act on it. KdeWorld::start() builds
 * a temporary folder with a copy of KWin, its configuration and two scripts, launches them under a
 * D-Bus session, and waits for a file in which the session leaves its environment. The socket,
 * display and bus addresses read from that file feed environment() and userLauncher(), on which
 * the later calls for keys, clipboard, windows and pictures rest. When the tests run as root, the
 * session belongs to another user, so files must be handed over and some programs started as that
 * user. The destructor ends the processes first and then deletes the folder.
 */
#include "support/KdeWorld.h"

#include "support/WaylandSessionClients.h"
#include "support/X11Desktop.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QStandardPaths>
#include <QTest>
#include <QThread>

#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vorlen::test {

namespace {

// The user scripts/install-deps makes for a compositor started by root.
constexpr const char* kdeSessionUser = "vorlen-wayland";
// A bare name, which a Wayland compositor places in XDG_RUNTIME_DIR; start() turns it into a full
// path.
constexpr const char* kdeSocketName = "kde-test";

// A file that cannot be opened reads as empty text, so log() works even before KWin has written
// anything.
QString readSessionFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Replaces what the file held. The permissions are set outright after the write, so the umask of
// the test run has no say in them.
bool writeSessionFile(const QString& path, const QByteArray& bytes, QFile::Permissions permissions)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.setPermissions(permissions);
}

// The desktop entry and typeKeys() both take the path from here: KWin grants the fake input only
// if the entry names the very executable that connects.
QString kwinKeysProgram()
{
    return QDir(QStringLiteral(VORLEN_TEST_PROGRAMS_DIR)).absoluteFilePath(QStringLiteral("kwin_keys"));
}

} // namespace

// Every failure after the world is made returns through `fail`, and the local `world` is then
// destroyed: its destructor stops what already runs and removes the folder. A reason that quotes
// log() is put together before that, while the log file still exists.
std::unique_ptr<KdeWorld> KdeWorld::start(const Options& options, QString* whyNot)
{
    auto fail = [whyNot](const QString& reason) -> std::unique_ptr<KdeWorld> {
        if (whyNot)
            *whyNot = reason;
        return nullptr;
    };
    const QString kwin = QStandardPaths::findExecutable(QStringLiteral("kwin_wayland"));
    if (kwin.isEmpty())
        return fail(QStringLiteral("kwin_wayland is not installed (scripts/install-deps installs it)"));
    std::unique_ptr<KdeWorld> world(new KdeWorld);
    world->m_asOtherUser = ::geteuid() == 0;
    if (world->m_asOtherUser) {
        // getpwnam() returns storage that a later call may overwrite, so the two numbers are
        // copied at once.
        const passwd* user = ::getpwnam(kdeSessionUser);
        if (!user)
            return fail(QStringLiteral("the user %1 is missing (scripts/install-deps makes it)").arg(QLatin1String(kdeSessionUser)));
        world->m_uid = user->pw_uid;
        world->m_gid = user->pw_gid;
    } else {
        world->m_uid = ::geteuid();
        world->m_gid = ::getegid();
    }

    // mkdtemp() writes the chosen name over the X's, so it needs a writable buffer; afterwards
    // `pattern` holds the real path, which chmod uses below.
    QByteArray pattern = QByteArrayLiteral("/tmp/vorlen-kde-XXXXXX");
    if (!::mkdtemp(pattern.data()))
        return fail(QStringLiteral("cannot make a runtime folder"));
    const QString runtime = QString::fromLocal8Bit(pattern);
    // Set as soon as the folder exists, since the destructor removes only the folder named here.
    world->m_runtimeDirectory = runtime;
    world->m_home = runtime + QStringLiteral("/home");
    const QString bin = runtime + QStringLiteral("/bin");
    const QString applications = world->m_home + QStringLiteral("/data/applications");
    if (!QDir().mkpath(bin) || !QDir().mkpath(applications) || !QDir().mkpath(world->m_home + QStringLiteral("/config")))
        return fail(QStringLiteral("cannot make the session's folders"));
    // A plain copy carries no file capability.
    if (!QFile::copy(kwin, bin + QStringLiteral("/kwin_wayland")))
        return fail(QStringLiteral("cannot copy %1").arg(kwin));
    // 0755: the session's user must be able to read and run these files. The same set serves the
    // copy of KWin and the `ready` script.
    const QFile::Permissions executable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
        | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
    QFile::setPermissions(bin + QStringLiteral("/kwin_wayland"), executable);

    // The world's own keyboard: KWin lets it type once this entry names it.
    const QByteArray keysEntry = "[Desktop Entry]\nType=Application\nName=Test keys\nNoDisplay=true\nExec=" + kwinKeysProgram().toUtf8()
        + "\nX-KDE-Wayland-Interfaces=org_kde_kwin_fake_input\n";
    // The session says where its sockets are once KWin runs its first program.
    const QByteArray ready = "#!/bin/sh\nenv > '" + runtime.toLocal8Bit() + "/env.part' && mv '" + runtime.toLocal8Bit() + "/env.part' '"
        + runtime.toLocal8Bit() + "/env'\n";
    // The keyring is unlocked from a pipe, so nothing asks for a password. `exec` puts KWin in the
    // shell's place, so the D-Bus session lasts as long as KWin does. The last argument is the
    // program KWin starts once it is up, with the sockets in its environment.
    const QByteArray session = "printf secret | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1\n"
                               "exec '"
        + bin.toLocal8Bit() + "/kwin_wayland' --virtual --no-lockscreen --xwayland --socket " + kdeSocketName
        + " --width 1280 --height 800 '" + runtime.toLocal8Bit() + "/ready'\n";
    // No window decorations: the installed KWin has no decoration theme, and
    // its fallback needs Plasma's own QML modules, without which KWin ends
    // when the first decorated window (a program's dialog) appears.
    const QByteArray kwinConfig = "[org.kde.kdecoration2]\nNoPlugin=true\n";
    // `ready` is executed directly and needs the execute bit; `session` is passed to sh as an
    // argument and only has to be readable.
    if (!writeSessionFile(applications + QStringLiteral("/vorlen-test-keys.desktop"), keysEntry, QFile::ReadOwner | QFile::WriteOwner)
        || !writeSessionFile(world->m_home + QStringLiteral("/config/kwinrc"), kwinConfig, QFile::ReadOwner | QFile::WriteOwner)
        || !writeSessionFile(runtime + QStringLiteral("/ready"), ready, executable)
        || !writeSessionFile(runtime + QStringLiteral("/session"), session, QFile::ReadOwner | QFile::WriteOwner))
        return fail(QStringLiteral("cannot write the session's scripts"));
    // Comes after all the files are written: they were made by root, and two of them are readable
    // by their owner alone.
    if (!world->handOver(runtime))
        return fail(QStringLiteral("cannot hand the runtime folder to %1").arg(QLatin1String(kdeSessionUser)));
    ::chmod(pattern.constData(), 0700);

    // Built from nothing rather than from the system environment, so no display, bus or
    // configuration folder of the test run reaches KWin.
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/local/bin:/usr/bin:/bin"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    environment.insert(QStringLiteral("HOME"), world->m_home);
    environment.insert(QStringLiteral("XDG_DATA_HOME"), world->m_home + QStringLiteral("/data"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), world->m_home + QStringLiteral("/config"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), world->m_home + QStringLiteral("/cache"));
    environment.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("KDE"));
    environment.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
    // Drawn by the processor without OpenGL: a test sees no difference, and
    // it costs less than a software OpenGL.
    environment.insert(QStringLiteral("KWIN_COMPOSE"), options.pictures ? QStringLiteral("O2") : QStringLiteral("Q"));
    if (options.pictures)
        environment.insert(QStringLiteral("KWIN_SCREENSHOT_NO_PERMISSION_CHECKS"), QStringLiteral("1"));
    world->m_session.setProcessEnvironment(environment);
    world->m_session.setStandardOutputFile(QProcess::nullDevice());
    world->m_session.setStandardErrorFile(runtime + QStringLiteral("/kwin.log"));
    // A group of its own: the session's bus, KWin and its XWayland end together.
    world->m_session.setChildProcessModifier([] { ::setsid(); });
    QStringList command;
    // setpriv replaces itself with the command it is given, so the process ID stays the one
    // QProcess knows, which the destructor uses as the group's ID.
    if (world->m_asOtherUser) {
        command << QStringLiteral("setpriv") << QStringLiteral("--reuid=%1").arg(world->m_uid)
                << QStringLiteral("--regid=%1").arg(world->m_gid) << QStringLiteral("--clear-groups") << QStringLiteral("--");
    }
    // dbus-run-session puts the address of its new bus in the environment of its child; that is
    // how it ends up in the file `ready` writes.
    command << QStringLiteral("dbus-run-session") << QStringLiteral("--") << QStringLiteral("sh") << runtime + QStringLiteral("/session");
    world->m_session.start(command.first(), command.mid(1));
    if (!world->m_session.waitForStarted(10000))
        return fail(QStringLiteral("the session did not start"));

    const QString envFile = runtime + QStringLiteral("/env");
    const QDeadlineTimer deadline(30000);
    // `ready` writes to env.part and then renames it, so once `env` exists it is complete and can
    // be read without a further wait.
    while (!QFile::exists(envFile)) {
        if (world->m_session.state() == QProcess::NotRunning || deadline.hasExpired())
            return fail(QStringLiteral("KWin did not come up:\n%1").arg(world->log()));
        QThread::msleep(20);
    }
    // Only the first "=" divides name from value, since a bus address has more of them:
    // "DBUS_SESSION_BUS_ADDRESS=unix:path=/tmp/x" gives the value "unix:path=/tmp/x".
    for (const QString& line : readSessionFile(envFile).split(u'\n')) {
        const QString name = line.section(u'=', 0, 0);
        const QString value = line.section(u'=', 1);
        // Made absolute ("kde-test" becomes the runtime folder plus "/kde-test") because programs
        // started with environment() keep the XDG_RUNTIME_DIR of the test run and would look for a
        // bare name there.
        if (name == u"WAYLAND_DISPLAY")
            world->m_socketPath = value.startsWith(u'/') ? value : runtime + u'/' + value;
        else if (name == u"DISPLAY")
            world->m_xDisplay = value;
        else if (name == u"XAUTHORITY")
            world->m_xAuthority = value;
        else if (name == u"DBUS_SESSION_BUS_ADDRESS")
            world->m_sessionBus = value;
    }
    // XAUTHORITY may be absent, and environment() then removes the variable; without the other
    // three no program could join the session.
    if (world->m_socketPath.isEmpty() || world->m_xDisplay.isEmpty() || world->m_sessionBus.isEmpty())
        return fail(QStringLiteral("KWin's session named no Wayland socket, X display or bus:\n%1").arg(world->log()));
    return world;
}

KdeWorld::~KdeWorld()
{
    // The relays are not in the session's process group, so the signals below would not reach
    // them.
    for (const std::unique_ptr<QProcess>& relay : m_relays) {
        relay->kill();
        relay->waitForFinished(5000);
    }
    // A session that never started has process ID 0, and kill() with 0 would signal the tests' own
    // group. The ID is also read before the wait, as QProcess forgets it once the process has
    // ended.
    if (m_session.state() != QProcess::NotRunning) {
        const pid_t group = pid_t(m_session.processId());
        ::kill(-group, SIGTERM);
        // KWin gets ten seconds to end by itself before the whole group is killed.
        if (!m_session.waitForFinished(10000)) {
            ::kill(-group, SIGKILL);
            m_session.waitForFinished(5000);
        }
        // XWayland and the bus may outlive the session's first process by a moment.
        ::kill(-group, SIGKILL);
    }
    // An empty path means the folder was never made, and QDir takes an empty path for the current
    // directory, which must not be deleted. The removal is last because the session's programs
    // keep files in there.
    if (!m_runtimeDirectory.isEmpty())
        QDir(m_runtimeDirectory).removeRecursively();
}

// The relay binds its own socket beside `socket`, so the session's user must be able to write to
// that folder. For each client it tries the program up to 600 times, 0.1 s apart, about a minute
// in all; other clients queue meanwhile.
QString KdeWorld::relayTo(const QString& socket)
{
    if (!m_asOtherUser)
        return {};
    const QString relay = socket + QStringLiteral(".relay");
    // Each connection to the relay gets one to the program, and the bytes
    // go both ways until either side closes.
    static const char* script = R"(
import os, socket, sys, threading, time
target, path = sys.argv[1], sys.argv[2]
server = socket.socket(socket.AF_UNIX)
server.bind(path)
server.listen(8)
def pump(a, b):
    try:
        while True:
            data = a.recv(65536)
            if not data:
                break
            b.sendall(data)
    except OSError:
        pass
    for s in (a, b):
        try:
            s.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
while True:
    client, _ = server.accept()
    # The program may not listen yet: a test connects as soon as the relay does.
    program = None
    for attempt in range(600):
        try:
            program = socket.socket(socket.AF_UNIX)
            program.connect(target)
            break
        except OSError:
            program.close()
            program = None
            time.sleep(0.1)
    if program is None:
        client.close()
        continue
    threading.Thread(target=pump, args=(client, program), daemon=True).start()
    threading.Thread(target=pump, args=(program, client), daemon=True).start()
)";
    auto process = std::make_unique<QProcess>();
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(m_runtimeDirectory + QStringLiteral("/relay.log"));
    const QStringList command = userLauncher() << QStringLiteral("python3") << QStringLiteral("-c") << QLatin1String(script) << socket << relay;
    process->start(command.first(), command.mid(1));
    // This waits for the process, not for its socket: the returned path may not exist yet, so a
    // caller has to repeat its first connection until it succeeds.
    process->waitForStarted(5000);
    // Kept for the life of the world; the destructor kills it.
    m_relays.push_back(std::move(process));
    return relay;
}

bool KdeWorld::handOver(const QString& path) const
{
    if (!m_asOtherUser)
        return true;
    if (::chown(QFile::encodeName(path).constData(), m_uid, m_gid) != 0)
        return false;
    // Hidden and System bring in dot files, sockets and dangling links, which a plain listing
    // leaves out.
    QDirIterator it(path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        // lchown() changes a link itself, not what it points to, so nothing outside `path` changes
        // owner. The first failure stops the walk, with the entries before it already handed over.
        if (::lchown(QFile::encodeName(it.next()).constData(), m_uid, m_gid) != 0)
            return false;
    }
    return true;
}

bool KdeWorld::screenshot(const QString& path) const
{
    // Only the session's user may speak on its bus.
    const QString inside = m_runtimeDirectory + QStringLiteral("/screenshot.png");
    // QFile::copy() does not overwrite, so an old picture at `path` would make the last step fail.
    QFile::remove(inside);
    QFile::remove(path);
    const QStringList command = userLauncher() << QStringLiteral("/usr/bin/python3")
                                               << QStringLiteral(VORLEN_SOURCE_DIR "/tests/programs/kwin_screenshot.py") << inside;
    QProcess process;
    process.setProcessEnvironment(environment());
    process.start(command.first(), command.mid(1));
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning().noquote() << "No picture of KWin's screen:" << process.readAllStandardError();
        return false;
    }
    // The session's user writes only inside its own folder; this process makes the copy, so `path`
    // may lie where that user cannot write.
    return QFile::copy(inside, path);
}

// Starts from the environment of the test run, so HOME, XDG_RUNTIME_DIR and the session bus
// address stay those of the tests. A program that needs the session's own goes through
// userLauncher().
QProcessEnvironment KdeWorld::environment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("WAYLAND_DISPLAY"), m_socketPath);
    environment.insert(QStringLiteral("DISPLAY"), m_xDisplay);
    if (m_xAuthority.isEmpty())
        environment.remove(QStringLiteral("XAUTHORITY"));
    else
        environment.insert(QStringLiteral("XAUTHORITY"), m_xAuthority);
    environment.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
    environment.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("KDE"));
    environment.remove(QStringLiteral("SWAYSOCK"));
    return environment;
}

// The values are fixed at the time of the call, so the list is of use only after start() has read
// them. setpriv and env each replace themselves with the next command, so killing the started
// process hits the program itself.
QStringList KdeWorld::userLauncher() const
{
    QStringList command;
    if (m_asOtherUser) {
        command << QStringLiteral("setpriv") << QStringLiteral("--reuid=%1").arg(m_uid) << QStringLiteral("--regid=%1").arg(m_gid)
                << QStringLiteral("--clear-groups") << QStringLiteral("--");
    }
    command << QStringLiteral("env") << QStringLiteral("-u") << QStringLiteral("SWAYSOCK") << QStringLiteral("HOME=%1").arg(m_home)
            << QStringLiteral("XDG_RUNTIME_DIR=%1").arg(m_runtimeDirectory) << QStringLiteral("WAYLAND_DISPLAY=%1").arg(m_socketPath)
            << QStringLiteral("DISPLAY=%1").arg(m_xDisplay) << QStringLiteral("XAUTHORITY=%1").arg(m_xAuthority)
            << QStringLiteral("DBUS_SESSION_BUS_ADDRESS=%1").arg(m_sessionBus) << QStringLiteral("XDG_SESSION_TYPE=wayland")
            << QStringLiteral("XDG_CURRENT_DESKTOP=KDE");
    return command;
}

// `command` must not be empty. None stands for a program that did not start, ran too long, crashed
// or returned a code other than 0; a success without output is an empty array, not none.
std::optional<QByteArray> KdeWorld::run(const QStringList& command, const QByteArray& input, int timeoutMs) const
{
    QProcess process;
    process.setProcessEnvironment(environment());
    process.start(command.first(), command.mid(1));
    if (!process.waitForStarted(5000))
        return std::nullopt;
    process.write(input);
    // A program that reads its input to the end would otherwise wait until the timeout.
    process.closeWriteChannel();
    // Waits with the event loop running: if this process owns the clipboard, it must be able to
    // answer while the command asks for it.
    if (!QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, timeoutMs)) {
        process.kill();
        process.waitForFinished(1000);
        return std::nullopt;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return process.readAllStandardOutput();
}

std::optional<QByteArray> KdeWorld::runAsUser(const QStringList& command) const
{
    return run(userLauncher() + command, {});
}

bool KdeWorld::typeKeys(const std::vector<std::pair<int, bool>>& keys) const
{
    QStringList command = userLauncher();
    command << kwinKeysProgram();
    // One argument for each change, in order: Shift down and up becomes "42:1 42:0". A single run
    // of the program gets the whole sequence.
    for (const auto& [key, pressed] : keys)
        command << QStringLiteral("%1:%2").arg(key).arg(pressed ? 1 : 0);
    return run(command, {}).has_value();
}

void KdeWorld::tapShift() const
{
    constexpr int leftShift = 42;
    // The result is dropped, so a tap KWin refused shows only in what the test does next.
    typeKeys({ { leftShift, true }, { leftShift, false } });
}

std::optional<QByteArray> KdeWorld::paste(const QString& mimeType) const
{
    // wl-paste may add a line break to text; without it the bytes can be compared with what was
    // copied.
    QStringList command { QStringLiteral("wl-paste"), QStringLiteral("--no-newline") };
    // With no type given, wl-paste chooses one from those on offer.
    if (!mimeType.isEmpty())
        command << QStringLiteral("--type") << mimeType;
    return run(command, {});
}

bool KdeWorld::copy(const QByteArray& bytes, const QString& mimeType) const
{
    return copyWithWlCopy(environment(), bytes, mimeType);
}

std::unique_ptr<PasteTargetProcess> KdeWorld::openTextField(const QString& appId) const
{
    return openWaylandTextField(environment(), appId);
}

QString KdeWorld::log() const
{
    // The last 4000 characters, or the whole log when it is shorter: the end is where a failure
    // shows.
    return readSessionFile(m_runtimeDirectory + QStringLiteral("/kwin.log")).right(4000);
}

} // namespace vorlen::test
