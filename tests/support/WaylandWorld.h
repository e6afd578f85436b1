#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

#include <memory>
#include <optional>

struct zwp_virtual_keyboard_manager_v1;
struct zwp_virtual_keyboard_v1;

namespace vorlen {
class WaylandConnection;
}

namespace vorlen::test {

class PasteTargetProcess;

// A Wayland desktop of its own for the tests of one suite: a headless sway
// (its output 1280x800) with its own runtime folder, and a keyboard on its
// seat, as every desktop has (a virtual one: a window gets the keyboard's
// focus, and a program can copy, only where the seat has a keyboard). Sway
// refuses to run as root, so a test run as root starts it as the
// unprivileged user scripts/install-deps makes ("vorlen-wayland") and is let
// into its XWayland; a test run as anyone else starts it as itself. The
// tests' own processes connect to it by the socket's full path.
class WaylandWorld {
public:
    struct Options {
        // XWayland, for a program that draws through it (Vorlen's windows).
        // Without it the world starts faster.
        bool xwayland = false;
    };

    // None when the world cannot be made here; `whyNot` says why (sway is
    // not installed, the unprivileged user is missing, sway did not start).
    static std::unique_ptr<WaylandWorld> start(const Options& options, QString* whyNot);
    static std::unique_ptr<WaylandWorld> start(QString* whyNot) { return start(Options {}, whyNot); }
    ~WaylandWorld();
    WaylandWorld(const WaylandWorld&) = delete;
    WaylandWorld& operator=(const WaylandWorld&) = delete;

    // The compositor's socket, as a full path (what WAYLAND_DISPLAY takes).
    QString socketPath() const { return m_socketPath; }
    // Its XWayland display (":1"); empty without XWayland.
    QString xDisplay() const { return m_xDisplay; }
    QString swaySocket() const { return m_swaySocket; }

    // The environment of a program of this desktop's session: this process's
    // own, with the compositor, its XWayland and the session type of a
    // sway session in place of any display it had.
    QProcessEnvironment environment() const;
    // The same as a command prefix (`env` and the settings) for a program
    // started by a launcher list.
    QStringList launcher() const;

    // Runs a program of the session (wl-copy, wl-paste, swaymsg) to its end,
    // with `input` on its standard input; its standard output, or none when
    // it failed or took longer than `timeoutMs`. This process's event loop
    // runs meanwhile, so that a clipboard it owns can be read.
    std::optional<QByteArray> run(const QString& program, const QStringList& arguments, const QByteArray& input = {},
        int timeoutMs = 10000) const;
    // A sway command ("focus left", "[app_id=x] focus"); true when sway did it.
    bool swaymsg(const QString& command) const;
    // The clipboard as a program of the session reads it (wl-paste).
    std::optional<QByteArray> paste(const QString& mimeType = {}) const;
    // The MIME types the clipboard offers now.
    QStringList offeredTypes() const;
    // Copies as wl-copy does, which then serves the copy in the background
    // until another takes the clipboard.
    bool copy(const QByteArray& bytes, const QString& mimeType = {}) const;

    // Shift goes down and up on the seat's keyboard, as a hand's would
    // before Ctrl+C: a program may set the clipboard only in answer to an
    // input event, and Shift alone types nothing.
    void tapShift() const;

    // A Wayland-native window of a real toolkit (tests/programs/paste_target
    // on Qt's Wayland plugin) known by `appId`: one text field.
    std::unique_ptr<PasteTargetProcess> openTextField(const QString& appId) const;

    // What sway wrote to its log, for a failing test's message.
    QString log() const;

private:
    WaylandWorld() = default;

    QString m_runtimeDirectory;
    QString m_socketPath;
    QString m_xDisplay;
    QString m_swaySocket;
    QProcess m_sway;
    // The seat's keyboard.
    bool attachKeyboard();
    std::shared_ptr<WaylandConnection> m_keyboardConnection;
    zwp_virtual_keyboard_manager_v1* m_keyboardManager = nullptr;
    zwp_virtual_keyboard_v1* m_keyboard = nullptr;
};

// A suite of tests in one world: made before the suite's first test, gone
// after its last; each test fails, with the reason, where none can be made: a
// machine without the compositor must not pass its suites by running none.
template <bool withXWayland = false>
class WaylandWorldSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_world = WaylandWorld::start({ .xwayland = withXWayland }, &s_whyNot).release(); }
    static void TearDownTestSuite()
    {
        delete s_world;
        s_world = nullptr;
    }
    void SetUp() override
    {
        if (!s_world)
            GTEST_FAIL() << "no Wayland world: " << s_whyNot.toStdString();
    }

    static inline WaylandWorld* s_world = nullptr;
    static inline QString s_whyNot;
};

} // namespace vorlen::test
