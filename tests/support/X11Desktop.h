#pragma once

#include <QProcess>
#include <QRect>
#include <QString>

#include <memory>
#include <string>

class QWidget;

namespace vorlen::test {

// A window manager for X11 tests: Xvfb has none, and without one nothing
// maintains the active window. Starts openbox (scripts/install-deps installs
// it) and waits until it announces itself and answers from its event loop;
// stops it again on destruction. A test that needs it fails when it is not
// running: CI always has it, so its absence is a fault of the machine.
class TestWindowManager final {
public:
    TestWindowManager();
    ~TestWindowManager();
    TestWindowManager(const TestWindowManager&) = delete;
    TestWindowManager& operator=(const TestWindowManager&) = delete;

    bool isRunning() const { return m_running; }
    // Why it is not running, for the failure of a test that needs it.
    std::string whyNotRunning() const { return m_whyNot; }
    static bool isAnnounced();

private:
    std::unique_ptr<QProcess> m_process;
    bool m_running = false;
    std::string m_whyNot;
};

// A window's frame once the window manager has framed and placed it.
QRect settledFrame(QWidget& window);

// The test server's one screen cut in two monitors side by side, as a
// desktop with two displays has it (RandR monitors, which Qt and the window
// manager both follow); back to one screen on destruction. Tests that use it
// run alone on the server, as every X11 test does.
class TwoMonitors final {
public:
    TwoMonitors();
    ~TwoMonitors();
    TwoMonitors(const TwoMonitors&) = delete;
    TwoMonitors& operator=(const TwoMonitors&) = delete;

    // Whether Qt sees the two monitors as its screens.
    bool isReady() const { return m_ready; }
    QRect left() const { return m_left; }
    QRect right() const { return m_right; }

private:
    bool m_ready = false;
    QRect m_left;
    QRect m_right;
};

// The paste target program (tests/programs/paste_target): one focused text field.
class PasteTargetProcess final {
public:
    PasteTargetProcess();
    // Run in another session (a Wayland world's, with QT_QPA_PLATFORM=wayland
    // for a Wayland-native window) with these arguments.
    PasteTargetProcess(const QProcessEnvironment& environment, const QStringList& arguments);
    ~PasteTargetProcess();
    PasteTargetProcess(const PasteTargetProcess&) = delete;
    PasteTargetProcess& operator=(const PasteTargetProcess&) = delete;

    bool isReady() const { return m_ready; }
    qint64 pid() const { return m_process.processId(); }
    // The field's text now, asked of the program (keeps this event loop running
    // meanwhile, so a clipboard this process owns can be read).
    QString text();
    void clear();
    // The field's frame on the screen; empty when the program does not answer.
    QRect fieldGeometry();
    // The URLs of the last drop of files on the field (space-separated).
    QString droppedUrls();
    // The field's X window, which answers a drag over it; 0 when the program does not answer.
    quint32 windowId();
    // How often the server has told the field's window that it lost the
    // keyboard's focus; -1 when the program does not answer.
    int focusLosses();
    // Whether the field's window is the active one, as the program sees it.
    bool isActive();
    // Makes the field's window the active one, as a click on it would (the
    // window manager may keep the focus where it was when the window appears);
    // with no window manager, waits until the program has given itself the focus.
    bool activate();
    // Waits until the field's text equals `expected`; returns the last text seen.
    QString waitForText(const QString& expected, int milliseconds = 5000);
    // Copies `text` as the program itself would; true once it has.
    bool copy(const QString& text);
    // Copies `bytes` as the one form `mimeType` (HTML, a PNG, a file list).
    bool copyData(const QString& mimeType, const QByteArray& bytes);
    void quit();

private:
    QString readLine(int milliseconds);
    // Sends `command` and reads the program's answer; empty when it is gone.
    QString ask(const char* command);

    QProcess m_process;
    bool m_ready = false;
};

// Presses and releases `keys` (xdotool's names, "Down", "shift+x", apart by
// spaces) on the X server's own keyboard, as a hand on a keyboard does, and
// not through the made-up keyboard of XTEST that xdotool types on: a
// program that takes the keyboards apart from XTEST's is tried as a user
// meets it. False when the server has no keyboard of its own or a name is
// unknown.
bool pressOnKeyboard(const QString& keys);

// Turns the X server's key repeat off. A key the tests type stays down for
// as long as a busy machine takes between its press and its release, which
// may be longer than the server waits before repeating it: the key then
// acts twice.
void stopKeyRepeat();

} // namespace vorlen::test
