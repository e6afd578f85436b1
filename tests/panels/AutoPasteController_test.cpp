#include "panels/AutoPasteController.h"
#include "support/FakeActiveWindowTracker.h"
#include "support/FakeKeyInjector.h"
#include "support/ManualClock.h"
#include "support/MemoryPasteboard.h"

#include <gtest/gtest.h>

using namespace vorlen;
using namespace vorlen::test;

namespace {

const RunningApplication kEditor { 101, 5001, QStringLiteral("gedit") };
const RunningApplication kTerminal { 202, 5002, QStringLiteral("xterm") };

struct AutoPasteFixture : ::testing::Test {
    FakeActiveWindowTracker windows;
    FakeKeyInjector keys;
    ManualClock clock;
    AutoPasteController controller { windows, keys, clock };
};

TEST_F(AutoPasteFixture, RemembersTheLastOtherApplicationThatBecameActive)
{
    const RunningApplication ownWindow { 303, windows.ownPid, windows.ownIdentifier };
    const RunningApplication ownClassOtherProcess { 304, 9999, windows.ownIdentifier };
    const RunningApplication nameless { 305, 7000, QString() };
    struct Case {
        RunningApplication activated;
        std::optional<RunningApplication> targetAfter;
    };
    const Case cases[] = {
        { kEditor, kEditor },
        { ownWindow, kEditor }, // opening the shelf activates this program
        { kTerminal, kTerminal },
        { ownClassOtherProcess, kTerminal }, // a second instance of this program
        { nameless, nameless },
    };
    EXPECT_FALSE(controller.targetApplication().has_value());
    for (const auto& c : cases) {
        windows.activateFromOutside(c.activated);
        EXPECT_EQ(controller.targetApplication(), c.targetAfter) << c.activated.window;
    }
}

TEST_F(AutoPasteFixture, PasteActivatesTheTargetAndSendsTheKeystrokeOnlyOnceItIsActive)
{
    windows.activateFromOutside(kEditor);
    windows.active = RunningApplication { 303, windows.ownPid, windows.ownIdentifier }; // the shelf is up
    std::optional<PasteDelivery> sent;
    ASSERT_EQ(controller.paste(0.04, [&](PasteDelivery done) { sent = done; }), AutoPasteStatus::pasted);

    clock.advance(0.039);
    EXPECT_TRUE(windows.activationRequests.isEmpty());
    clock.advance(0.001);
    ASSERT_EQ(windows.activationRequests.size(), 1);
    EXPECT_EQ(windows.activationRequests[0], kEditor);
    clock.advance(0.2199);
    EXPECT_EQ(keys.pasteKeystrokes, 0);
    EXPECT_FALSE(sent.has_value());
    clock.advance(0.0001); // 0.04 + 0.22 s after the request
    EXPECT_EQ(keys.pasteKeystrokes, 1);
    EXPECT_EQ(sent, PasteDelivery::sent);
}

TEST_F(AutoPasteFixture, ATargetThatNeverBecomesActiveGetsNoKeystrokeAndTheCallerLearnsIt)
{
    windows.activateFromOutside(kEditor);
    windows.active = kTerminal;
    windows.obeysActivation = false;
    std::optional<PasteDelivery> sent;
    ASSERT_EQ(controller.paste(0.04, [&](PasteDelivery done) { sent = done; }), AutoPasteStatus::pasted);
    clock.advance(1.0);
    EXPECT_FALSE(sent.has_value()) << "the desktop may still say it is active";
    clock.advance(AutoPasteController::activationWaitSeconds);
    EXPECT_EQ(keys.pasteKeystrokes, 0);
    EXPECT_EQ(sent, PasteDelivery::targetNotActive);
}

// A desktop that makes the target active later than asked (a busy one, or a
// compositor handing the keyboard back from a panel): the keystroke goes in
// as soon as it says so, and only then.
TEST_F(AutoPasteFixture, ATargetActiveLateGetsTheKeystrokeOnceTheDesktopSaysSo)
{
    windows.activateFromOutside(kEditor);
    windows.active.reset();
    windows.obeysActivation = false;
    std::optional<PasteDelivery> sent;
    ASSERT_EQ(controller.paste(0.04, [&](PasteDelivery done) { sent = done; }), AutoPasteStatus::pasted);
    clock.advance(1.0);
    EXPECT_EQ(keys.pasteKeystrokes, 0);
    windows.activateFromOutside(kTerminal); // another window first: not the target
    EXPECT_EQ(keys.pasteKeystrokes, 0);
    windows.activateFromOutside(kEditor);
    EXPECT_EQ(keys.pasteKeystrokes, 1);
    EXPECT_EQ(sent, PasteDelivery::sent);
    clock.advance(AutoPasteController::activationWaitSeconds);
    EXPECT_EQ(keys.pasteKeystrokes, 1);
}

TEST_F(AutoPasteFixture, RefusalsComeBeforeAnythingIsScheduled)
{
    // No permission wins even without a target.
    keys.trusted = false;
    EXPECT_EQ(controller.paste(0.04), AutoPasteStatus::notTrusted);
    EXPECT_EQ(controller.pasteIntoFrontmost(0.04), AutoPasteStatus::notTrusted);
    keys.trusted = true;
    EXPECT_EQ(controller.paste(0.04), AutoPasteStatus::noTarget);
    // A target that quit stays remembered but cannot be pasted into.
    windows.activateFromOutside(kEditor);
    windows.closedWindows.insert(kEditor.window);
    EXPECT_EQ(controller.paste(0.04), AutoPasteStatus::noTarget);
    EXPECT_EQ(controller.targetApplication(), kEditor);
    // A desktop where no program can type into another's window leaves the
    // clip on the clipboard, target or not, whatever "trusted" says.
    keys.injectionWay = KeyInjectionWay::none;
    EXPECT_EQ(controller.paste(0.04), AutoPasteStatus::copyOnly);
    EXPECT_EQ(controller.pasteIntoFrontmost(0.04), AutoPasteStatus::copyOnly);
    clock.advance(1.0);
    EXPECT_EQ(clock.pendingCount(), 0);
    EXPECT_EQ(keys.pasteKeystrokes, 0);
    EXPECT_TRUE(windows.activationRequests.isEmpty());
}

TEST_F(AutoPasteFixture, TwoQuickPastesEachRunToTheirEnd)
{
    windows.activateFromOutside(kEditor);
    ASSERT_EQ(controller.paste(0.04), AutoPasteStatus::pasted);
    clock.advance(0.1);
    ASSERT_EQ(controller.paste(0.04), AutoPasteStatus::pasted);
    clock.advance(1.0);
    EXPECT_EQ(windows.activationRequests.size(), 2);
    EXPECT_EQ(keys.pasteKeystrokes, 2);
}

TEST_F(AutoPasteFixture, PasteIntoFrontmostSendsTheKeystrokeAfterTheDelayWithoutActivating)
{
    windows.active = kTerminal;
    ASSERT_EQ(controller.pasteIntoFrontmost(0.04), AutoPasteStatus::pasted);
    clock.advance(0.039);
    EXPECT_EQ(keys.pasteKeystrokes, 0);
    clock.advance(0.001);
    EXPECT_EQ(keys.pasteKeystrokes, 1);
    EXPECT_EQ(keys.keystrokes, std::vector<PasteKeystroke> { PasteKeystroke::shiftInsert });
    EXPECT_TRUE(windows.activationRequests.isEmpty());
}

// A panel that held the keyboard has just let it go, and no window is
// active yet: the keystroke goes to the window the desktop then names,
// whenever that comes; where none comes, nothing is sent and the caller hears so.
TEST_F(AutoPasteFixture, PasteIntoFrontmostWaitsForAWindowToBeActive)
{
    for (const bool windowComes : { true, false }) {
        SCOPED_TRACE(windowComes ? "a window comes" : "none comes");
        windows.active.reset();
        keys.keystrokes.clear();
        std::optional<PasteDelivery> delivery;
        ASSERT_EQ(controller.pasteIntoFrontmost(0.04, [&](PasteDelivery d) { delivery = d; }), AutoPasteStatus::pasted);
        clock.advance(0.5);
        EXPECT_FALSE(delivery.has_value());
        EXPECT_TRUE(keys.keystrokes.empty());
        if (windowComes)
            windows.activateFromOutside(kTerminal);
        clock.advance(AutoPasteController::activationWaitSeconds);
        EXPECT_EQ(delivery, windowComes ? PasteDelivery::sent : PasteDelivery::targetUnknown);
        EXPECT_EQ(keys.keystrokes, windowComes ? std::vector<PasteKeystroke> { PasteKeystroke::shiftInsert } : std::vector<PasteKeystroke> {});
        // A later activation belongs to no paste.
        windows.activateFromOutside(kEditor);
        EXPECT_EQ(keys.keystrokes.size(), windowComes ? 1u : 0u);
    }
}

// Each kind of window gets the keystroke it pastes with; xterm's kind pastes
// PRIMARY, which then holds the clipboard's text; a window that names no
// program gets nothing, and the caller hears so.
TEST_F(AutoPasteFixture, TheKeystrokeSuitsTheTargetsKindOfWindow)
{
    MemoryPasteboard clipboard;
    MemoryPasteboard primary;
    controller.setSelections(&clipboard, &primary);
    struct Case {
        QString windowClass;
        std::optional<PasteKeystroke> keystroke;
        bool primaryHoldsTheText;
    };
    const Case cases[] = {
        { QStringLiteral("gedit"), PasteKeystroke::controlV, false },
        { QStringLiteral("Gnome-terminal"), PasteKeystroke::controlShiftV, false },
        { QStringLiteral("Lxterminal"), PasteKeystroke::controlShiftV, false },
        { QStringLiteral("konsole"), PasteKeystroke::controlShiftV, false },
        { QStringLiteral("XTerm"), PasteKeystroke::shiftInsert, true },
        { QStringLiteral("URxvt"), PasteKeystroke::shiftInsert, true },
        { QString(), std::nullopt, false },
    };
    std::uint32_t window = 500;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.windowClass.toStdString());
        ASSERT_TRUE(clipboard.writeItem({ { QStringLiteral("text/plain;charset=utf-8"), QByteArray("ls -la ~") } }));
        primary.clearContents();
        keys.keystrokes.clear();
        const RunningApplication target { ++window, 6000 + qint64(window), c.windowClass };
        windows.activateFromOutside(target);
        std::optional<PasteDelivery> delivery;
        ASSERT_EQ(controller.paste(0.04, [&](PasteDelivery d) { delivery = d; }), AutoPasteStatus::pasted);
        clock.advance(0.3);
        EXPECT_EQ(delivery, c.keystroke ? PasteDelivery::sent : PasteDelivery::targetUnknown);
        EXPECT_EQ(keys.keystrokes, c.keystroke ? std::vector<PasteKeystroke> { *c.keystroke } : std::vector<PasteKeystroke> {});
        const auto held = primary.items();
        EXPECT_EQ(!held.empty(), c.primaryHoldsTheText);
        if (!held.empty())
            EXPECT_EQ(held.front()->data(QStringLiteral("text/plain;charset=utf-8")), QByteArray("ls -la ~"));

        // The same window frontmost for the paste helper's paste.
        keys.keystrokes.clear();
        delivery.reset();
        ASSERT_EQ(controller.pasteIntoFrontmost(0.04, [&](PasteDelivery d) { delivery = d; }), AutoPasteStatus::pasted);
        clock.advance(0.1);
        EXPECT_EQ(delivery, c.keystroke ? PasteDelivery::sent : PasteDelivery::targetUnknown);
        EXPECT_EQ(keys.keystrokes, c.keystroke ? std::vector<PasteKeystroke> { *c.keystroke } : std::vector<PasteKeystroke> {});
    }
}

} // namespace
