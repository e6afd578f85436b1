/*
 * Gives X11 tests a working desktop: a window manager, a text field program in a child process, a
 * screen cut in two, and keys played on an input device. The helpers that question the X server
 * open an xcb connection of their own to the default display and close it before they return, so
 * they share no state with Qt's connection. The child program is driven by lines of text: a
 * command goes to its standard input and one line comes back on its standard output. Waiting
 * mostly runs this process's event loop, which lets Qt notice new screens and serve a clipboard it
 * owns. Window activation depends on whether a window manager is announced, so a test that wants
 * one makes it first.
 */
#include "support/X11Desktop.h"

#include "platform/x11/XcbDisplay.h"
#include "support/EventLoopWait.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QHash>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>
#include <QWidget>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xinput.h>
#include <xcb/xtest.h>

// Xlib's one function this file needs, declared alone: its header's macros
// (None, Bool, KeyPress...) would reach every file built after this one.
extern "C" unsigned long XStringToKeysym(const char* name);

#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

namespace vorlen::test {

namespace {

// Whether the window manager answers a request from its event loop within
// the time: asked for the frame it would give a window not yet shown, it
// writes the frame's extents on that window. The request is sent again while
// no answer has come: openbox 3.6 can take events that arrive while it starts
// into a queue of its own and then sleep until more arrive, so a window shown
// in that time (or one request) can wait unanswered for as long as the
// server stays quiet.
bool answersFromItsEventLoop(int milliseconds)
{
    // xcb_connect gives back an object even when it fails, so the error is asked for separately
    // and the disconnect below runs on both paths.
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    bool answered = false;
    if (!xcb_connection_has_error(connection)) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        xcb_client_message_event_t request {};
        request.response_type = XCB_CLIENT_MESSAGE;
        request.format = 32;
        request.window = xcb_generate_id(connection);
        request.type = internAtom(connection, "_NET_REQUEST_FRAME_EXTENTS");
        const xcb_atom_t extents = internAtom(connection, "_NET_FRAME_EXTENTS");
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, request.window, root, 0, 0, 1, 1, 0,
            XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
        // Not started yet, so the first poll sends the request at once; later polls send it again
        // when 250 ms have passed since the last one.
        QElapsedTimer sinceRequest;
        answered = QTest::qWaitFor([&] {
            if (!sinceRequest.isValid() || sinceRequest.elapsed() >= 250) {
                // A client message for the window manager goes to the root with these two masks,
                // because the manager is the client that selects substructure redirection there.
                // The send is only buffered; asking for the property reply below flushes it.
                xcb_send_event(connection, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                    reinterpret_cast<const char*>(&request));
                sinceRequest.start();
            }
            auto* property = xcb_get_property_reply(connection,
                xcb_get_property(connection, 0, request.window, extents, XCB_ATOM_CARDINAL, 0, 4), nullptr);
            // The extents are four 32-bit numbers (left, right, top, bottom), 4 * 4 = 16 bytes. A
            // property not yet written has length 0, and a failed request gives a null reply; both
            // mean another poll.
            const bool written = property && xcb_get_property_value_length(property) == 16;
            free(property);
            return written;
        }, milliseconds);
        // Requests are buffered, so the flush sends this one before the connection closes.
        xcb_destroy_window(connection, request.window);
        xcb_flush(connection);
    }
    xcb_disconnect(connection);
    return answered;
}

} // namespace

bool TestWindowManager::isAnnounced()
{
    // The root names a check window that names itself (a window manager that
    // quit leaves the root's entry behind).
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    // Stays false when the server cannot be reached, so a caller cannot tell a missing server from
    // a missing window manager.
    bool announced = false;
    if (!xcb_connection_has_error(connection)) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        const char* name = "_NET_SUPPORTING_WM_CHECK";
        // The 1 asks for the atom only if it exists: on a server where no client has ever used the
        // name the reply is XCB_ATOM_NONE, and no property is read.
        auto* atom = xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, std::strlen(name), name), nullptr);
        // Gives 0 when the property is missing or the window no longer exists, since the reply is
        // then empty or null.
        auto checkWindowOf = [&](xcb_window_t window) -> xcb_window_t {
            auto* property = xcb_get_property_reply(connection,
                xcb_get_property(connection, 0, window, atom->atom, XCB_ATOM_WINDOW, 0, 1), nullptr);
            xcb_window_t check = 0;
            if (property && xcb_get_property_value_length(property) >= 4)
                check = *static_cast<xcb_window_t*>(xcb_get_property_value(property));
            free(property);
            return check;
        };
        if (atom && atom->atom != XCB_ATOM_NONE) {
            const xcb_window_t check = checkWindowOf(root);
            // If the root names window 0x400001, that window must name 0x400001 too. An entry left
            // behind points to a destroyed window, which reads as 0 and does not match.
            announced = check != 0 && checkWindowOf(check) == check;
        }
        free(atom);
    }
    xcb_disconnect(connection);
    return announced;
}

TestWindowManager::TestWindowManager()
{
    // A window manager that already runs is used as it is. m_process stays null, which is how the
    // destructor knows to leave it running.
    if (isAnnounced()) {
        m_running = true;
        return;
    }
    const QString program = QStandardPaths::findExecutable(QStringLiteral("openbox"));
    if (program.isEmpty()) {
        m_whyNot = "openbox is not installed (scripts/install-deps installs it)";
        return;
    }
    m_process = std::make_unique<QProcess>();
    // Openbox's error output goes straight to the test's own, where a failing run shows it.
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process->start(program, { QStringLiteral("--sm-disable") });
    if (!m_process->waitForStarted(20000)) {
        m_whyNot = "openbox did not start: " + m_process->errorString().toStdString();
        return;
    }
    // It announces itself before it has read its settings and theme; windows
    // are shown only once its event loop answers.
    if (!QTest::qWaitFor([] { return isAnnounced(); }, 20000))
        m_whyNot = "openbox did not announce itself on the X server within 20 s";
    else if (!answersFromItsEventLoop(20000))
        m_whyNot = "openbox did not answer from its event loop within 20 s";
    else
        m_running = true;
}

// Ends only an openbox this object started: a polite request first, a kill after 5 s, then a short
// wait for the killed process. When it has already ended, that last wait returns at once.
TestWindowManager::~TestWindowManager()
{
    if (!m_process)
        return;
    m_process->terminate();
    if (!m_process->waitForFinished(5000))
        m_process->kill();
    m_process->waitForFinished(2000);
    // Its check window goes with it; the next test starts from a bare server
    // (one that still saw it announced would take the leaving one for its own).
    (void)QTest::qWaitFor([] { return !isAnnounced(); }, 20000);
}

PasteTargetProcess::PasteTargetProcess()
    : PasteTargetProcess(QProcessEnvironment::systemEnvironment(), {})
{
}

// Starts the program and waits for its first line, which must be "ready". If it does not start, or
// says something else or nothing within 20 s, m_ready stays false and the object can still be
// destroyed normally.
PasteTargetProcess::PasteTargetProcess(const QProcessEnvironment& environment, const QStringList& arguments)
{
    // The environment and channel mode apply to a process when it starts, so they are set before
    // start(). Standard output stays on the pipe, since it carries the answers.
    m_process.setProcessEnvironment(environment);
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QStringLiteral(VORLEN_TEST_PROGRAMS_DIR "/paste_target"), arguments);
    if (!m_process.waitForStarted(5000))
        return;
    m_ready = readLine(20000) == QStringLiteral("ready");
}

PasteTargetProcess::~PasteTargetProcess()
{
    quit();
}

// Waits for one whole line and returns it without its line break, or an empty string on a timeout
// or when the program ended. Answers carry no mark of their question and are matched by order
// alone, so a command's answer has to be read before the next command that has one is sent.
QString PasteTargetProcess::readLine(int milliseconds)
{
    static_cast<void>(QTest::qWaitFor([this] { return m_process.canReadLine() || m_process.state() == QProcess::NotRunning; }, milliseconds));
    // Asked again after the wait, because a program that has ended may still have left a complete
    // line in the buffer.
    if (!m_process.canReadLine())
        return {};
    return QString::fromUtf8(m_process.readLine()).chopped(1);
}

QString PasteTargetProcess::text()
{
    // An ended program cannot answer, so the caller gets the empty result at once and not after
    // the 20 s limit.
    if (m_process.state() != QProcess::Running)
        return {};
    m_process.write("text\n");
    return readLine(20000);
}

QRect PasteTargetProcess::fieldGeometry()
{
    if (m_process.state() != QProcess::Running)
        return {};
    m_process.write("geometry\n");
    // The answer is x, y, width and height: "10 20 300 40" becomes a 300x40 rectangle at (10, 20).
    // A missing answer splits into one empty part, fails the count and gives an empty rectangle.
    const QStringList parts = readLine(20000).split(u' ');
    if (parts.size() != 4)
        return {};
    return QRect(parts[0].toInt(), parts[1].toInt(), parts[2].toInt(), parts[3].toInt());
}

QString PasteTargetProcess::droppedUrls()
{
    if (m_process.state() != QProcess::Running)
        return {};
    m_process.write("urls\n");
    return readLine(20000);
}

quint32 PasteTargetProcess::windowId()
{
    if (m_process.state() != QProcess::Running)
        return 0;
    m_process.write("window\n");
    // toUInt gives 0 for an empty answer or one that is not a number, the same value as for a
    // program that is gone.
    return readLine(20000).toUInt();
}

QString PasteTargetProcess::ask(const char* command)
{
    if (m_process.state() != QProcess::Running)
        return {};
    m_process.write(command);
    m_process.write("\n");
    return readLine(20000);
}

int PasteTargetProcess::focusLosses()
{
    // Tells a real count of 0 from no answer: "0" gives 0, while an empty line fails to convert
    // and gives -1.
    bool ok = false;
    const int count = ask("focus-losses").toInt(&ok);
    return ok ? count : -1;
}

bool PasteTargetProcess::isActive() { return ask("active") == u"1"; }

bool PasteTargetProcess::copy(const QString& text)
{
    if (m_process.state() != QProcess::Running)
        return false;
    // The text travels unencoded and a line break ends the command, so `text` must be a single
    // line.
    m_process.write("copy " + text.toUtf8() + '\n');
    return readLine(20000) == QStringLiteral("copied");
}

bool PasteTargetProcess::copyData(const QString& mimeType, const QByteArray& bytes)
{
    if (m_process.state() != QProcess::Running)
        return false;
    // Base64 has neither spaces nor line breaks, so any bytes fit in the one-line command: "a", a
    // line break and "b" travel as "YQpi".
    m_process.write("copy-data " + mimeType.toUtf8() + ' ' + bytes.toBase64() + '\n');
    return readLine(20000) == QStringLiteral("copied");
}

void PasteTargetProcess::clear()
{
    if (m_process.state() == QProcess::Running)
        m_process.write("clear\n");
    // Two commands are sent but one line is read, so clear itself has no answer. The reply to the
    // text question shows that the program has got past the clear.
    text();
}

namespace {

// The managed window of a process, from the window manager's client list.
xcb_window_t managedWindowOf(qint64 pid)
{
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    xcb_window_t found = 0;
    if (!xcb_connection_has_error(connection)) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        const xcb_atom_t clientList = internAtom(connection, "_NET_CLIENT_LIST");
        const xcb_atom_t wmPid = internAtom(connection, "_NET_WM_PID");
        // The length is counted in 32-bit units, so up to 1024 windows are read.
        auto* list = xcb_get_property_reply(connection,
            xcb_get_property(connection, 0, root, clientList, XCB_ATOM_WINDOW, 0, 1024), nullptr);
        if (list) {
            const auto* windows = static_cast<const xcb_window_t*>(xcb_get_property_value(list));
            // The value's length is in bytes, four for each window. A root without the list gives
            // length 0, and the loop does not run.
            const int count = xcb_get_property_value_length(list) / 4;
            for (int i = 0; i < count && !found; ++i) {
                auto* property = xcb_get_property_reply(connection,
                    xcb_get_property(connection, 0, windows[i], wmPid, XCB_ATOM_CARDINAL, 0, 1), nullptr);
                // A window that does not state its process has an empty property and is passed
                // over; the first window with the right process id ends the search.
                if (property && xcb_get_property_value_length(property) >= 4
                    && *static_cast<const std::uint32_t*>(xcb_get_property_value(property)) == pid)
                    found = windows[i];
                free(property);
            }
            free(list);
        }
    }
    xcb_disconnect(connection);
    return found;
}

} // namespace

// Takes one of two ways. With no window manager there is nobody to ask, so it polls the program
// until it reports itself active; otherwise it finds the program's window in the manager's list
// and has xdotool activate it.
bool PasteTargetProcess::activate()
{
    if (!TestWindowManager::isAnnounced())
        return QTest::qWaitFor([&] { return isActive(); }, 20000);
    xcb_window_t window = 0;
    // The window enters the list once the manager has taken it over, which may be after the
    // program said it was ready, hence the polling.
    if (!QTest::qWaitFor([&] { return (window = managedWindowOf(pid())) != 0; }, 20000))
        return false;
    // With --sync xdotool returns after the window has become active. A missing or failing xdotool
    // gives a code other than 0, and so false.
    return QProcess::execute(QStringLiteral("xdotool"),
               { QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(window) })
        == 0;
}

QString PasteTargetProcess::waitForText(const QString& expected, int milliseconds)
{
    QString last;
    // Each poll is a full question and answer. The time limit is looked at between polls, so a
    // program that stops answering can hold the call longer than `milliseconds`.
    static_cast<void>(QTest::qWaitFor([&] {
        last = text();
        return last == expected;
    }, milliseconds));
    return last;
}

void PasteTargetProcess::quit()
{
    // Makes a second call harmless, as when a test quits the program itself and the destructor
    // does so again.
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.write("quit\n");
    if (!m_process.waitForFinished(3000)) {
        m_process.kill();
        m_process.waitForFinished(2000);
    }
}

TwoMonitors::TwoMonitors()
{
    const QScreen* whole = QGuiApplication::primaryScreen();
    if (!whole || QStandardPaths::findExecutable(QStringLiteral("xrandr")).isEmpty())
        return;
    // Qt's geometry is in device-independent pixels; the ratio turns it back into the server's
    // pixels, which xrandr takes.
    const QSize size = whole->geometry().size() * whole->devicePixelRatio();
    // An odd width loses its last column: 1281 gives two halves of 640.
    const int half = size.width() / 2;
    // Millimetres keep about 96 dots an inch; the screen's one output goes
    // with the left monitor, which takes the place of the output's own.
    const auto monitor = [&](const char* name, int x, const char* output) {
        // The shape is width/mm x height/mm + x + y, and 254 / 960 is 25.4 mm over 96 dots in
        // whole numbers. On a 1280x800 screen the left half is 640/169x800/211+0+0 and the right
        // one 640/169x800/211+640+0.
        const QString shape = QStringLiteral("%1/%2x%3/%4+%5+0")
                                  .arg(half).arg(half * 254 / 960).arg(size.height()).arg(size.height() * 254 / 960).arg(x);
        return QProcess::execute(QStringLiteral("xrandr"),
                   { QStringLiteral("--setmonitor"), QLatin1String(name), shape, QLatin1String(output) })
            == 0;
    };
    // When the left monitor fails the right one is not tried. Returning here leaves m_ready false,
    // and the destructor still removes whichever was made.
    if (!monitor("vorlen-left", 0, "screen") || !monitor("vorlen-right", half, "none"))
        return;
    m_ready = waitUntil([] { return QGuiApplication::screens().size() == 2; }, 10000);
    // The halves are told apart by name, so the order in which Qt lists its screens does not
    // matter.
    for (const QScreen* screen : QGuiApplication::screens()) {
        if (screen->name() == QLatin1String("vorlen-left"))
            m_left = screen->geometry();
        else if (screen->name() == QLatin1String("vorlen-right"))
            m_right = screen->geometry();
    }
    m_ready = m_ready && !m_left.isEmpty() && !m_right.isEmpty();
}

TwoMonitors::~TwoMonitors()
{
    for (const char* name : { "vorlen-left", "vorlen-right" })
        QProcess::execute(QStringLiteral("xrandr"), { QStringLiteral("--delmonitor"), QLatin1String(name) });
    // Waits until Qt has seen the change too, so that the next test does not start with two
    // screens.
    waitUntil([] { return QGuiApplication::screens().size() == 1; }, 10000);
}

QRect settledFrame(QWidget& window)
{
    // Holds the previous sample; it starts empty, so the frame has to be seen twice before it
    // counts as settled.
    QRect frame;
    waitUntil([&] {
        const QRect now = window.frameGeometry();
        // A frame taller than the window's content shows that a title bar was added. Samples of
        // height 300, 322 and 322 for a content of 300 settle at the third. A window that gets no
        // frame runs into the time limit, and the last sample is returned.
        const bool settled = now == frame && now.height() > window.height();
        frame = now;
        return settled;
    }, 3000, 100);
    return frame;
}

bool pressOnKeyboard(const QString& keys)
{
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return false;
    }
    // XTEST plays a key on a given device when the key comes as an XInput 1
    // device event: DeviceKeyPress and DeviceKeyRelease follow the
    // extension's first event.
    const xcb_query_extension_reply_t* xinput = xcb_get_extension_data(connection, &xcb_input_id);
    // Stays empty when no keyboard fits. The extension data above belongs to xcb's cache and is
    // not freed here.
    std::optional<std::uint8_t> keyboard;
    if (xinput && xinput->present) {
        // The server answers XInput 2's questions once a client announced it.
        free(xcb_input_xi_query_version_reply(connection, xcb_input_xi_query_version(connection, 2, 2), nullptr));
        auto* devices = xcb_input_xi_query_device_reply(connection,
            xcb_input_xi_query_device(connection, XCB_INPUT_DEVICE_ALL), nullptr);
        // Without a reply the iterator is empty and the loop is skipped; the first keyboard that
        // fits ends it.
        for (auto it = devices ? xcb_input_xi_query_device_infos_iterator(devices) : xcb_input_xi_device_info_iterator_t {};
             devices && it.rem && !keyboard; xcb_input_xi_device_info_next(&it)) {
            const QByteArray name(xcb_input_xi_device_info_name(it.data), xcb_input_xi_device_info_name_length(it.data));
            // A keyboard a program holds by XInput 2 floats apart from the core one.
            bool hasKeys = false;
            for (auto each = xcb_input_xi_device_info_classes_iterator(it.data); each.rem; xcb_input_device_class_next(&each))
                hasKeys = hasKeys || each.data->type == XCB_INPUT_DEVICE_CLASS_TYPE_KEY;
            const bool isKeyboard = it.data->type == XCB_INPUT_DEVICE_TYPE_SLAVE_KEYBOARD
                || (it.data->type == XCB_INPUT_DEVICE_TYPE_FLOATING_SLAVE && hasKeys);
            // The XTEST keyboard is a slave keyboard too, so its name is what rules it out.
            if (isKeyboard && !name.contains("XTEST"))
                keyboard = std::uint8_t(it.data->deviceid);
        }
        free(devices);
    }
    xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(connection);
    // False from the start without a keyboard. The check inside the loop then stops before `play`,
    // which reads `keyboard` and `xinput` without testing them.
    bool pressed = keyboard.has_value();
    const auto play = [&](bool press, xcb_keycode_t code) {
        xcb_test_fake_input(connection, xinput->first_event + (press ? 1 : 2), code, XCB_CURRENT_TIME, XCB_NONE, 0, 0,
            *keyboard);
        // The reply matters only as a round trip: it flushes the fake key and arrives after the
        // server has handled it, which keeps the keys in order.
        free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
        // As xdotool does, a moment between keys for the programs that read them.
        QTest::qWait(12);
    };
    // "Down shift+x" is two chords, the second with two keys; extra spaces between chords are
    // ignored.
    for (const QString& chord : keys.split(u' ', Qt::SkipEmptyParts)) {
        std::vector<xcb_keycode_t> codes;
        for (QString name : chord.split(u'+')) {
            // xdotool's short names of the modifiers.
            static const QHash<QString, QString> modifiers { { QStringLiteral("shift"), QStringLiteral("Shift_L") },
                { QStringLiteral("ctrl"), QStringLiteral("Control_L") }, { QStringLiteral("alt"), QStringLiteral("Alt_L") },
                { QStringLiteral("super"), QStringLiteral("Super_L") } };
            // Only the modifiers' short names ignore case. Other names pass unchanged, because
            // keysym names tell "x" from "X".
            name = modifiers.value(name.toLower(), name);
            const unsigned long keysym = XStringToKeysym(name.toLatin1().constData());
            // The list ends with XCB_NO_SYMBOL and its first key code is used. Only the key is
            // looked up, not the Shift level it needs, so a capital has to be written as
            // "shift+x".
            xcb_keycode_t* found = keysym != 0 ? xcb_key_symbols_get_keycode(symbols, xcb_keysym_t(keysym)) : nullptr;
            if (found && *found != XCB_NO_SYMBOL)
                codes.push_back(*found);
            else
                pressed = false;
            free(found);
        }
        // The whole chord is resolved before a key goes down, so an unknown name leaves nothing
        // held. Chords before it have already been played.
        if (!pressed)
            break;
        // Keys go down in the order written and come up in reverse, so in "shift+x" Shift is held
        // for the whole of x.
        for (const xcb_keycode_t code : codes)
            play(true, code);
        for (auto code = codes.rbegin(); code != codes.rend(); ++code)
            play(false, *code);
    }
    xcb_key_symbols_free(symbols);
    xcb_disconnect(connection);
    return pressed;
}

void stopKeyRepeat()
{
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const std::uint32_t off = XCB_AUTO_REPEAT_MODE_OFF;
    // The checked request is waited for, so the setting is in force on return. It belongs to the
    // server, outlasts this connection and is not turned back on here.
    if (!xcb_connection_has_error(connection))
        std::free(xcb_request_check(connection, xcb_change_keyboard_control_checked(connection, XCB_KB_AUTO_REPEAT_MODE, &off)));
    xcb_disconnect(connection);
}

} // namespace vorlen::test
