/*
 * Exercises the X11 window tracker and the paste keystroke against a live X server. The fixture
 * tests run a window manager and a separate paste target process, while the plain tests open raw
 * xcb connections and act as window manager or compositor themselves. What the two sides tell each
 * other passes through the server: properties on the root window, selection owners, input focus
 * and the clipboard. That news arrives asynchronously, so raw requests are flushed and results are
 * polled with qWaitFor(), which keeps the event loop running until the condition holds or the time
 * is up.
 */
#include "platform/x11/X11ActiveWindowTracker.h"
#include "platform/x11/XTestKeyInjector.h"
#include "support/X11Desktop.h"

#include <QClipboard>
#include <QApplication>
#include <QLineEdit>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

using namespace vorlen;
using namespace vorlen::test;

namespace {

struct DesktopFixture : ::testing::Test {
    std::unique_ptr<TestWindowManager> windowManager;
    std::unique_ptr<X11ActiveWindowTracker> tracker;

    void SetUp() override
    {
        windowManager = std::make_unique<TestWindowManager>();
        ASSERT_TRUE(windowManager->isRunning()) << windowManager->whyNotRunning();
        // The window manager has to be running before the tracker is built: hasWindowManager() is
        // asserted straight after construction, with no wait.
        tracker = std::make_unique<X11ActiveWindowTracker>();
        ASSERT_TRUE(tracker->isConnected());
        ASSERT_TRUE(tracker->hasWindowManager());
    }
    void TearDown() override
    {
        // Reverse order of SetUp(), so the tracker never outlives its window manager. This also
        // runs when an ASSERT in SetUp() failed; resetting a pointer that was never filled does
        // nothing.
        tracker.reset();
        windowManager.reset();
    }
};

TEST_F(DesktopFixture, AnnouncesTheActivatedProgramAndGivesItTheFocusBack)
{
    // The spy is connected before the target is activated, because a signal sent earlier would not
    // be recorded.
    QSignalSpy activated(tracker.get(), &ActiveWindowTracker::applicationActivated);
    PasteTargetProcess target;
    ASSERT_TRUE(target.isReady());
    ASSERT_TRUE(target.activate());
    // A true result from activate() is not taken as proof that the focus has moved. The optional
    // is tested before its pid is read, since there may be no frontmost application in between.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const auto front = tracker->frontmostApplication();
        return front && front->pid == target.pid();
    }, 15000));
    // A copy, so that the target can still be named after it has lost the focus and even after it
    // has quit.
    const RunningApplication application = *tracker->frontmostApplication();
    EXPECT_EQ(application.bundleIdentifier, QStringLiteral("paste_target"));
    // The signal is waited for separately from the state above. The last entry is the one
    // compared, as earlier activations may have been recorded too.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !activated.isEmpty(); }, 15000));
    EXPECT_EQ(activated.last().at(0).value<RunningApplication>().pid, target.pid());
    EXPECT_TRUE(tracker->isActive(application));
    EXPECT_TRUE(tracker->isRunning(application));

    // One of our own windows takes over (the window manager focuses new
    // windows); it is announced as this program.
    QLineEdit ours;
    ours.show();
    // Both views must agree before going on: the tracker's, read from the X server, and Qt's own
    // idea of its active window.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const auto front = tracker->frontmostApplication();
        return front && front->pid == tracker->ownProcessId() && QApplication::activeWindow() == &ours;
    }, 15000));
    EXPECT_FALSE(tracker->isActive(application));
    EXPECT_EQ(tracker->frontmostApplication()->bundleIdentifier, tracker->ownBundleIdentifier());

    tracker->activate(application);
    EXPECT_TRUE(QTest::qWaitFor([&] { return tracker->isActive(application); }, 15000));

    target.quit();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !tracker->isRunning(application); }, 15000));
}

TEST_F(DesktopFixture, ThePasteKeystrokeReachesTheActiveFieldEvenWithShortcutModifiersHeld)
{
    XTestKeyInjector keys;
    ASSERT_TRUE(keys.isTrusted());
    PasteTargetProcess target;
    ASSERT_TRUE(target.isReady());
    ASSERT_TRUE(target.activate());
    // postPasteKeystroke() takes no target window, so the key goes to whatever has the focus.
    // Sending it before the target is in front would paste elsewhere.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const auto front = tracker->frontmostApplication();
        return front && front->pid == target.pid();
    }, 15000));

    // Under X11 the clipboard's owner, here this process, hands the text over when another program
    // asks for it, so it must still be there while the target pastes.
    QGuiApplication::clipboard()->setText(QStringLiteral("first paste"));
    keys.postPasteKeystroke();
    EXPECT_EQ(target.waitForText(QStringLiteral("first paste")), QStringLiteral("first paste"));

    // The user still holds the modifiers of the shortcut that asked for the paste.
    target.clear();
    // Different from the first text, so that a leftover of the first paste cannot satisfy the
    // check.
    QGuiApplication::clipboard()->setText(QStringLiteral("second"));
    // execute() gives the exit code, or a negative value if the program could not be started, so a
    // machine without xdotool stops here.
    ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), { QStringLiteral("keydown"), QStringLiteral("ctrl+alt+super") }), 0);
    keys.postPasteKeystroke();
    EXPECT_EQ(target.waitForText(QStringLiteral("second")), QStringLiteral("second"));
    // Held keys are state of the X server and outlast the xdotool process that pressed them, so
    // they must be released for the tests that follow. The check above is an EXPECT for that
    // reason: after a failed paste this line still runs.
    QProcess::execute(QStringLiteral("xdotool"), { QStringLiteral("keyup"), QStringLiteral("ctrl+alt+super") });
}

// Plays a window manager by hand, so the test picks the window ids: a closed
// window's id handed to the next window must not hide that window's activation.
TEST(ActiveWindowTracker, AnnouncesANewWindowThatReusesAClosedWindowsId)
{
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(connection));
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    // The 0 asks the server to create the atom if it does not exist yet. The reply is allocated by
    // xcb and belongs to the caller, hence the free().
    auto atom = [&](const char* name) {
        auto* reply = xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, std::strlen(name), name), nullptr);
        const xcb_atom_t value = reply->atom;
        free(reply);
        return value;
    };
    const xcb_atom_t check = atom("_NET_SUPPORTING_WM_CHECK");
    const xcb_atom_t active = atom("_NET_ACTIVE_WINDOW");
    const xcb_atom_t wmPid = atom("_NET_WM_PID");
    // Passing the address of a parameter is fine: xcb has taken the bytes by the time the call
    // returns.
    auto setWindow = [&](xcb_window_t on, xcb_atom_t property, xcb_window_t value) {
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, on, property, XCB_ATOM_WINDOW, 32, 1, &value);
    };
    // The pid is only a property value: 4001, 4002 and 4003 tell apart three windows that share
    // one id, and the test starts no such processes.
    auto createWindow = [&](xcb_window_t id, std::uint32_t pid) {
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, id, screen->root, 0, 0, 10, 10, 0,
            XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, wmPid, XCB_ATOM_CARDINAL, 32, 1, &pid);
    };
    const xcb_window_t manager = xcb_generate_id(connection);
    createWindow(manager, 0);
    // By the window manager convention the check window names itself and the root names the check
    // window; both entries are needed for a manager to count as present.
    setWindow(manager, check, manager);
    setWindow(screen->root, check, manager);
    const xcb_window_t reused = xcb_generate_id(connection);
    createWindow(reused, 4001);
    setWindow(screen->root, active, reused);
    // The root still names the destroyed window, so the tracker starts with an active id that has
    // no window behind it.
    xcb_destroy_window(connection, reused);
    // A round trip: the server has done all of the above before the tracker looks.
    free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));

    {
        X11ActiveWindowTracker tracker;
        ASSERT_TRUE(tracker.hasWindowManager());
        QSignalSpy activated(&tracker, &ActiveWindowTracker::applicationActivated);
        // The server accepts an id again once its window is gone. The pid is set before the root
        // names the window, so it can be read when the change is announced. The root's entry gets
        // the value it already had, yet the server still reports the write.
        createWindow(reused, 4002);
        setWindow(screen->root, active, reused);
        xcb_flush(connection);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !activated.isEmpty(); }, 10000));
        EXPECT_EQ(activated.last().at(0).value<RunningApplication>().pid, 4002);

        // Closed, nothing active for a moment, then its id again.
        activated.clear();
        // The spy was emptied first, otherwise the entry for 4002 would end the next wait at once.
        // This time the root's entry goes from the id to 0 and back to the id.
        xcb_destroy_window(connection, reused);
        setWindow(screen->root, active, 0);
        xcb_flush(connection);
        // Gives the tracker time to take in the state without an active window before the id comes
        // back.
        QTest::qWait(200);
        createWindow(reused, 4003);
        setWindow(screen->root, active, reused);
        xcb_flush(connection);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !activated.isEmpty(); }, 10000));
        EXPECT_EQ(activated.last().at(0).value<RunningApplication>().pid, 4003);
    }
    xcb_delete_property(connection, screen->root, check);
    xcb_delete_property(connection, screen->root, active);
    xcb_disconnect(connection);
}

// Both are followed from their announcements rather than asked of the server
// at each showing; each start and each end must still come through, also an
// end that leaves the root's entry behind.
TEST(ActiveWindowTracker, FollowsACompositorAndAWindowManagerThatStartAndStop)
{
    int screenNumber = 0;
    xcb_connection_t* manager = xcb_connect(nullptr, &screenNumber);
    ASSERT_FALSE(xcb_connection_has_error(manager));
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(manager));
    // The display name can select a screen other than the first: for screen 0 the loop takes no
    // step, for screen 1 it takes one.
    for (int i = 0; i < screenNumber; ++i)
        xcb_screen_next(&screens);
    const xcb_screen_t* screen = screens.data;
    auto atom = [&](const QByteArray& name) {
        auto* reply = xcb_intern_atom_reply(manager, xcb_intern_atom(manager, 0, name.size(), name.constData()), nullptr);
        const xcb_atom_t value = reply->atom;
        free(reply);
        return value;
    };
    const xcb_atom_t check = atom("_NET_SUPPORTING_WM_CHECK");
    // The compositor selection exists once per screen: screen 0 gives _NET_WM_CM_S0.
    const xcb_atom_t compositorSelection = atom("_NET_WM_CM_S" + QByteArray::number(screenNumber));
    // The connection is a parameter because a window goes when the client that created it
    // disconnects. An input-only window must have border width 0 and depth 0, which is what the
    // arguments pass.
    auto makeWindow = [&](xcb_connection_t* connection) {
        const xcb_window_t window = xcb_generate_id(connection);
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, -10, -10, 1, 1, 0,
            XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        return window;
    };

    X11ActiveWindowTracker tracker;
    ASSERT_TRUE(tracker.isConnected());
    // Both must be seen as absent first, or the later waits for true would prove nothing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tracker.hasCompositor() && !tracker.hasWindowManager(); }, 10000))
        << "this test wants an X server without a window manager or a compositor";

    // A compositor takes its selection, then quits without giving it up.
    xcb_connection_t* compositor = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(compositor));
    // A connection of its own, so that closing it ends this compositor as a quitting program
    // would: the server destroys its window and the selection is left without an owner.
    xcb_set_selection_owner(compositor, makeWindow(compositor), compositorSelection, XCB_CURRENT_TIME);
    // Without the flush the request could stay in this connection's buffer, since the waiting loop
    // below does not send it.
    xcb_flush(compositor);
    EXPECT_TRUE(QTest::qWaitFor([&] { return tracker.hasCompositor(); }, 10000));
    xcb_disconnect(compositor);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !tracker.hasCompositor(); }, 10000));
    // One that gives it up by hand.
    const xcb_window_t owner = makeWindow(manager);
    xcb_set_selection_owner(manager, owner, compositorSelection, XCB_CURRENT_TIME);
    xcb_flush(manager);
    EXPECT_TRUE(QTest::qWaitFor([&] { return tracker.hasCompositor(); }, 10000));
    // Here the owner window and its connection live on and only the selection changes hands, a
    // different path to the same result.
    xcb_set_selection_owner(manager, XCB_NONE, compositorSelection, XCB_CURRENT_TIME);
    xcb_flush(manager);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !tracker.hasCompositor(); }, 10000));

    // A window manager names its check window, then quits and leaves the
    // root's entry behind; another starts with a new one.
    for (int round = 0; round < 2; ++round) {
        // A new id each round: in round 1 the root's entry goes from a destroyed window to a
        // living one.
        const xcb_window_t checkWindow = makeWindow(manager);
        // The window names itself before the root points to it, so the pair is complete when the
        // root's change is announced.
        xcb_change_property(manager, XCB_PROP_MODE_REPLACE, checkWindow, check, XCB_ATOM_WINDOW, 32, 1, &checkWindow);
        xcb_change_property(manager, XCB_PROP_MODE_REPLACE, screen->root, check, XCB_ATOM_WINDOW, 32, 1, &checkWindow);
        xcb_flush(manager);
        EXPECT_TRUE(QTest::qWaitFor([&] { return tracker.hasWindowManager(); }, 10000)) << "round " << round;
        // The root's property is not touched here, so the tracker can only learn of the end from
        // the check window itself.
        xcb_destroy_window(manager, checkWindow);
        xcb_flush(manager);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !tracker.hasWindowManager(); }, 10000)) << "round " << round;
    }
    xcb_delete_property(manager, screen->root, check);
    xcb_disconnect(manager);
}

} // namespace
