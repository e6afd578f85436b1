#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace vorlen::test {

class PasteTargetProcess;

// A KDE Plasma desktop of its own for the tests of one suite: KWin on a
// virtual output (1280x800) with its XWayland, in a D-Bus session of its own
// (KWin's global shortcut service lives there, and a Secret Service beside
// it), run as the user the install script makes ("vorlen-wayland") when the
// tests run as root. KWin runs from a copy of its binary the world makes:
// the installed one carries a file capability such machines cannot grant,
// and KWin's own platform plugin loads only into a binary named
// kwin_wayland.
//
// KWin grants its privileged protocols by the desktop entries it finds in
// its user's data folder (home()/data/applications), matched against the
// executable of the process that connects; a program that needs them runs as
// that user (userLauncher()), with its files below home().
class KdeWorld {
public:
    struct Options {
        // KWin composites with OpenGL (Mesa's software renderer), which its
        // screenshot interface needs, and lets anyone take pictures: for a
        // trial by hand. The tests do without; the processor's painter
        // costs less.
        bool pictures = false;
    };
    // None when KWin cannot be started here; `whyNot` says why.
    static std::unique_ptr<KdeWorld> start(const Options& options, QString* whyNot);
    static std::unique_ptr<KdeWorld> start(QString* whyNot) { return start(Options {}, whyNot); }
    ~KdeWorld();
    KdeWorld(const KdeWorld&) = delete;
    KdeWorld& operator=(const KdeWorld&) = delete;

    QString socketPath() const { return m_socketPath; }
    QString xDisplay() const { return m_xDisplay; }
    // The session's own bus, where KWin's shortcut service answers.
    QString sessionBus() const { return m_sessionBus; }
    // The home of programs run as the session's user; KWin reads the
    // desktop entries in its "data/applications" (a program started with
    // VORLEN_HOME=home() keeps its own there).
    QString home() const { return m_home; }

    // The environment of a program of this session run by this process
    // (a Wayland client as root needs no grant): the compositor, its
    // XWayland, and the session type of a Plasma session.
    QProcessEnvironment environment() const;
    // A command prefix that runs a program as the session's user, in the
    // session (its bus included) with home() as its home.
    QStringList userLauncher() const;
    // Runs `command` as the session's user to its end; its standard output,
    // or none when it failed.
    std::optional<QByteArray> runAsUser(const QStringList& command) const;
    // A socket this process may use in place of `socket`, which a program
    // of the session's user serves: such a program answers only its own
    // user, so a relay run as that user passes the lines on. Empty when the
    // tests run as that user already (use `socket` itself).
    QString relayTo(const QString& socket);
    // Gives `path` and everything below it to the session's user.
    bool handOver(const QString& path) const;

    // Linux key codes pressed (true) and released (false) in this order
    // through KWin's fake input, as a keyboard would type them; false when
    // KWin took none.
    bool typeKeys(const std::vector<std::pair<int, bool>>& keys) const;
    // Shift down and up: a program may set the clipboard only in answer to input.
    void tapShift() const;

    // The clipboard as a program of the session reads it.
    std::optional<QByteArray> paste(const QString& mimeType = {}) const;
    // Copies as wl-copy does, which then serves the copy in the background.
    bool copy(const QByteArray& bytes, const QString& mimeType = {}) const;
    // A Wayland-native window of a real toolkit known by `appId`: one text field.
    std::unique_ptr<PasteTargetProcess> openTextField(const QString& appId) const;

    // A picture of the whole screen saved as PNG at `path` (a world started
    // with `pictures` only).
    bool screenshot(const QString& path) const;

    // What KWin wrote to its log, for a failing test's message.
    QString log() const;

private:
    KdeWorld() = default;
    std::optional<QByteArray> run(const QStringList& command, const QByteArray& input, int timeoutMs = 10000) const;

    QString m_runtimeDirectory;
    QString m_home;
    QString m_socketPath;
    QString m_xDisplay;
    QString m_xAuthority;
    QString m_sessionBus;
    QProcess m_session;
    std::vector<std::unique_ptr<QProcess>> m_relays;
    unsigned m_uid = 0;
    unsigned m_gid = 0;
    bool m_asOtherUser = false;
};

// One world for a suite; a suite whose world cannot start fails.
class KdeWorldSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_world = KdeWorld::start(&s_whyNot).release(); }
    static void TearDownTestSuite()
    {
        delete s_world;
        s_world = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(s_world) << "KWin did not start: " << s_whyNot.toStdString(); }

    static inline KdeWorld* s_world = nullptr;
    static inline QString s_whyNot;
};

} // namespace vorlen::test
