#pragma once

#include <QDBusConnection>
#include <QPoint>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

#include <memory>

namespace vorlen::test {

class PasteTargetProcess;

// A GNOME desktop of its own for the tests of one suite: a headless
// gnome-shell (one virtual monitor of 1280x800, with XWayland) on a session
// bus of its own, a second private bus standing for the system bus, and
// Vorlen's shell extension installed from the build tree and enabled before
// the start. The shell refuses nothing as root, but its XWayland and the
// rest of a session should not run as root either: a test run as root
// starts it as the unprivileged user scripts/install-deps makes
// ("vorlen-wayland"). The buses let root in, so the tests and the program
// under test speak to the shell as any session program would.
class GnomeWorld {
public:
    // None when the world cannot be made here; `whyNot` says why.
    static std::unique_ptr<GnomeWorld> start(QString* whyNot);
    ~GnomeWorld();
    GnomeWorld(const GnomeWorld&) = delete;
    GnomeWorld& operator=(const GnomeWorld&) = delete;

    QString socketPath() const { return m_socketPath; }
    QString xDisplay() const { return m_xDisplay; }
    QString sessionBusAddress() const { return m_sessionBus; }
    // The tests' own connection to the session's bus.
    QDBusConnection bus() const;

    // The environment of a program of this GNOME session.
    QProcessEnvironment environment() const;
    // The same as a command prefix for a program started by a launcher list.
    QStringList launcher() const;

    // A Wayland-native window of a real toolkit (tests/programs/paste_target
    // on Qt's Wayland plugin) known by `appId`: one text field.
    std::unique_ptr<PasteTargetProcess> openTextField(const QString& appId) const;

    // Keys typed on the session's keyboard through the shell's remote-desktop
    // interface, as X keysyms: each pressed in order, then released in
    // reverse (a combination). False when the shell refused them.
    bool typeKeys(const QList<quint32>& keysyms);
    // Keys pressed (or released) and left so, as a hand still on them.
    bool setKeys(const QList<quint32>& keysyms, bool pressed);
    // The pointer moved to `point` (screen pixels) and its left button clicked there.
    bool click(const QPoint& point);
    // Shift alone, as a hand's before Ctrl+C: a Wayland program may take the
    // clipboard only in answer to an input event, and Shift types nothing.
    bool tapShift() { return typeKeys({ 0xffe1 }); }

    // A picture of the whole screen, top bar included, saved as PNG at `path`.
    bool screenshot(const QString& path) const;

    // Whether the shell shows its overview, and leaving it for the desktop.
    bool overviewActive() const;
    bool showDesktop() const;

    // Turns the program's extension on or off in the running shell.
    bool setExtensionEnabled(bool enabled);
    // The extension's state as the shell reports it (1: enabled).
    int extensionState() const;

    static constexpr const char* extensionUuid = "vorlen@kelmora.com";

    QString log() const;

private:
    GnomeWorld() = default;
    bool startRemoteDesktop();

    QString m_runtimeDirectory;
    QString m_socketPath;
    QString m_xDisplay;
    QString m_xAuthority;
    QString m_sessionBus;
    QString m_connectionName;
    QString m_remoteSession;
    QProcess m_shell;
};

// A suite of tests in one GNOME world: made before the suite's first test,
// gone after its last. A world that cannot be made fails each test with the
// reason: a GNOME suite never passes without its shell.
class GnomeWorldSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_world = GnomeWorld::start(&s_whyNot).release(); }
    static void TearDownTestSuite()
    {
        delete s_world;
        s_world = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(s_world) << "GNOME Shell did not start: " << s_whyNot.toStdString(); }

    static inline GnomeWorld* s_world = nullptr;
    static inline QString s_whyNot;
};

} // namespace vorlen::test
