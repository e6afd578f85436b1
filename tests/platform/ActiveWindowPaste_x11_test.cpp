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

using namespace vorlen;
using namespace vorlen::test;

namespace {

struct DesktopFixture : ::testing::Test {
    std::unique_ptr<TestWindowManager> windowManager;
    std::unique_ptr<X11ActiveWindowTracker> tracker;

    void SetUp() override
    {
        windowManager = std::make_unique<TestWindowManager>();
        if (!windowManager->isRunning())
            GTEST_SKIP() << "openbox is not installed";
        tracker = std::make_unique<X11ActiveWindowTracker>();
        ASSERT_TRUE(tracker->isConnected());
        ASSERT_TRUE(tracker->hasWindowManager());
    }
    void TearDown() override
    {
        tracker.reset();
        windowManager.reset();
    }
};

TEST_F(DesktopFixture, AnnouncesTheActivatedProgramAndGivesItTheFocusBack)
{
    QSignalSpy activated(tracker.get(), &ActiveWindowTracker::applicationActivated);
    PasteTargetProcess target;
    ASSERT_TRUE(target.isReady());
    ASSERT_TRUE(target.activate());
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const auto front = tracker->frontmostApplication();
        return front && front->pid == target.pid();
    }, 15000));
    const RunningApplication application = *tracker->frontmostApplication();
    EXPECT_EQ(application.bundleIdentifier, QStringLiteral("paste_target"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !activated.isEmpty(); }, 15000));
    EXPECT_EQ(activated.last().at(0).value<RunningApplication>().pid, target.pid());
    EXPECT_TRUE(tracker->isActive(application));
    EXPECT_TRUE(tracker->isRunning(application));

    // One of our own windows takes over (the window manager focuses new
    // windows); it is announced as this program.
    QLineEdit ours;
    ours.show();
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
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const auto front = tracker->frontmostApplication();
        return front && front->pid == target.pid();
    }, 15000));

    QGuiApplication::clipboard()->setText(QStringLiteral("first paste"));
    keys.postPasteKeystroke();
    EXPECT_EQ(target.waitForText(QStringLiteral("first paste")), QStringLiteral("first paste"));

    // The user still holds the modifiers of the shortcut that asked for the paste.
    target.clear();
    QGuiApplication::clipboard()->setText(QStringLiteral("second"));
    ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), { QStringLiteral("keydown"), QStringLiteral("ctrl+alt+super") }), 0);
    keys.postPasteKeystroke();
    EXPECT_EQ(target.waitForText(QStringLiteral("second")), QStringLiteral("second"));
    QProcess::execute(QStringLiteral("xdotool"), { QStringLiteral("keyup"), QStringLiteral("ctrl+alt+super") });
}

} // namespace
