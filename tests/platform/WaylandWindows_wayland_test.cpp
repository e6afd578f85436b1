// Other programs' windows and the paste keystroke in a real compositor: the
// list of toplevels, activation, the frontmost application's name, and the
// virtual keyboard typing into a Wayland-native text field.
#include "platform/wayland/VirtualKeyboardInjector.h"
#include "platform/wayland/WaylandActiveWindowTracker.h"
#include "platform/wayland/WaylandConnection.h"
#include "platform/wayland/WaylandFrontmostApplication.h"
#include "platform/wayland/WaylandPasteboard.h"
#include "platform/wayland/WaylandToplevels.h"
#include "support/FakeActiveWindowTracker.h"
#include "support/FakeDesktopEntryCatalog.h"
#include "support/WaylandWorld.h"
#include "support/X11Desktop.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace vorlen {
namespace {

// Runs the window tracking and paste code against a live compositor that the suite shares through
// s_world. Each test opens its own connection, then text fields that stand in for other programs'
// windows. What the compositor reports arrives through the event loop, so the tests poll with a
// timeout before they look at state that depends on it. The first test follows one window from
// activation through losing the front to quitting, the second checks how app ids are cut and
// filtered, and the last pastes into a field twice, with a different keystroke each time.
class WaylandWindowsTest : public test::WaylandWorldSuite<> {
protected:
    void SetUp() override
    {
        WaylandWorldSuite::SetUp();
        // A fatal assertion in the base SetUp returns only from that function, so without this
        // check the code below would go on with a world that failed to start.
        if (HasFatalFailure())
            return;
        connection = WaylandConnection::open(s_world->socketPath());
        ASSERT_TRUE(connection);
    }

    std::shared_ptr<WaylandConnection> connection;
};

TEST_F(WaylandWindowsTest, TheActivatedWindowIsKnownByItsAppIdAndCanBeActivatedAgain)
{
    // The tracker and the name lookup share this one list, so a wait on the tracker also covers
    // what frontmost reads from it.
    auto toplevels = std::make_shared<WaylandToplevels>(connection);
    ASSERT_TRUE(toplevels->isAvailable());
    auto catalog = std::make_shared<test::FakeDesktopEntryCatalog>(QList<DesktopEntry> {
        DesktopEntry { .id = QStringLiteral("org.example.Writer"), .name = QStringLiteral("Example Writer") },
    });
    WaylandActiveWindowTracker tracker(toplevels, std::make_unique<test::FakeActiveWindowTracker>());
    WaylandFrontmostApplication frontmost(toplevels, catalog);
    // Connected before any window opens, so that the first activation cannot slip past the spy.
    QSignalSpy activated(&tracker, &ActiveWindowTracker::applicationActivated);

    auto writer = s_world->openTextField(QStringLiteral("org.example.Writer"));
    ASSERT_TRUE(writer->isReady());
    // Fatal on timeout, because the optional is dereferenced right after.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const auto front = tracker.frontmostApplication();
        return front && front->bundleIdentifier == u"org.example.Writer";
    }, 10000));
    // A copy that outlives the window's time in front: it is used below to ask about the writer,
    // and to activate it, while another program is active.
    const RunningApplication writerApp = *tracker.frontmostApplication();
    // With no process id to go by, the bundle identifier is what tells these applications apart
    // here.
    EXPECT_EQ(writerApp.pid, 0);
    EXPECT_TRUE(tracker.isRunning(writerApp));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !activated.isEmpty(); }, 5000));
    const FrontmostApplicationInfo named = frontmost.frontmostApplication();
    EXPECT_EQ(named.identifier, QStringLiteral("org.example.Writer"));
    EXPECT_EQ(named.name, QStringLiteral("Example Writer"));

    // A program without a desktop entry is known by its app_id alone.
    auto other = s_world->openTextField(QStringLiteral("no-entry-tool"));
    ASSERT_TRUE(other->isReady());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tracker.isActive(writerApp); }, 10000));
    const FrontmostApplicationInfo unnamed = frontmost.frontmostApplication();
    EXPECT_EQ(unnamed.identifier, QStringLiteral("no-entry-tool"));
    EXPECT_EQ(unnamed.name, QStringLiteral("no-entry-tool"));
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return activated.last().at(0).value<RunningApplication>().bundleIdentifier == u"no-entry-tool";
    }, 5000));

    tracker.activate(writerApp);
    EXPECT_TRUE(QTest::qWaitFor([&] { return tracker.isActive(writerApp); }, 10000));

    writer->quit();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !tracker.isRunning(writerApp); }, 10000));
}

TEST_F(WaylandWindowsTest, AppIdsFromOtherProgramsAreBounded)
{
    EXPECT_EQ(WaylandToplevels::boundedAppId("org.example.App"), QStringLiteral("org.example.App"));
    // The control characters 0x01, 0x1b and the newline are dropped one by one, while the
    // printable rest of the escape sequence, "[31m", stays.
    EXPECT_EQ(WaylandToplevels::boundedAppId("bad\x01\x1b[31mid\n"), QStringLiteral("bad[31mid"));
    // 2000 one-byte characters must come back at exactly the limit, so this check holds only while
    // the limit is no more than 2000.
    EXPECT_EQ(WaylandToplevels::boundedAppId(QByteArray(2000, 'x').constData()).size(), WaylandToplevels::maximumAppIdLength);
    EXPECT_EQ(WaylandToplevels::boundedAppId(nullptr), QString());
}

// The keystrokes go through the program's own key map, whatever the user's
// layout: Ctrl+V and Shift+Insert both paste in a Qt text field.
TEST_F(WaylandWindowsTest, ThePasteKeystrokeReachesAWaylandNativeField)
{
    VirtualKeyboardInjector keys(connection);
    ASSERT_TRUE(keys.isTrusted());
    EXPECT_EQ(keys.way(), KeyInjectionWay::virtualKeyboard);
    WaylandPasteboard clipboard(connection);
    auto field = s_world->openTextField(QStringLiteral("paste-target"));
    ASSERT_TRUE(field->isReady());
    auto toplevels = std::make_shared<WaylandToplevels>(connection);
    // Keystrokes go to whichever window has the focus, so the field must be in front before any
    // are sent.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const auto front = toplevels->activated();
        return front && front->appId == u"paste-target";
    }, 10000));

    // The clipboard is filled before the keystroke, since the field asks for its content as soon
    // as it handles the paste.
    ASSERT_TRUE(clipboard.writeItem({ { QStringLiteral("text/plain;charset=utf-8"), QByteArray("first paste") } }));
    keys.postPasteKeystroke(PasteKeystroke::controlV);
    EXPECT_EQ(field->waitForText(QStringLiteral("first paste")), QStringLiteral("first paste"));

    // Emptying the field and using a different text keep the first paste from passing for the
    // second.
    field->clear();
    ASSERT_TRUE(clipboard.writeItem({ { QStringLiteral("text/plain;charset=utf-8"), QByteArray("second") } }));
    keys.postPasteKeystroke(PasteKeystroke::shiftInsert);
    EXPECT_EQ(field->waitForText(QStringLiteral("second")), QStringLiteral("second"));
}

} // namespace
} // namespace vorlen
