#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace vorlen::test {

// A Wayland desktop of its own for the tests of one suite: a headless sway
// (its output 1280x800, no input devices) with its own runtime folder. Sway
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
    // it failed or took longer than `timeoutMs`.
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

    // What sway wrote to its log, for a failing test's message.
    QString log() const;

private:
    WaylandWorld() = default;

    QString m_runtimeDirectory;
    QString m_socketPath;
    QString m_xDisplay;
    QString m_swaySocket;
    QProcess m_sway;
};

} // namespace vorlen::test
