#include "app/AppState.h"
#include "app/UpdateService.h"
#include "capture/ClipboardMonitor.h"
#include "model/ClipItem.h"
#include "model/PayloadVault.h"
#include "model/UserPreferences.h"
#include "panels/AutoPasteController.h"
#include "platform/MemoryDefaultsStore.h"
#include "platform/x11/X11ActiveWindowTracker.h"
#include "platform/x11/X11Pasteboard.h"
#include "platform/x11/XTestKeyInjector.h"
#include "platform/x11/XcbGlobalShortcuts.h"
#include "store/ClipStore.h"
#include "support/FakeFrontmostApplication.h"
#include "support/MemoryKeychain.h"
#include "support/TempHome.h"
#include "support/X11Desktop.h"

#include "AppStateFakes.h"

#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

using namespace vorlen;
using namespace vorlen::test;

namespace {

// Copies text the way another program does: xclip owns the clipboard.
void copyWithAnotherProgram(const QString& text)
{
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"), { QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-i") });
    ASSERT_TRUE(xclip.waitForStarted(5000));
    xclip.write(text.toUtf8());
    xclip.closeWriteChannel();
    // xclip stays behind as the owner once it has read its input.
    ASSERT_TRUE(xclip.waitForFinished(5000));
}

ClipItemPtr clipWithText(ClipStore& store, const QString& text)
{
    for (const ClipItemPtr& clip : store.clips())
        if (store.plainText(*clip) == text)
            return clip;
    return nullptr;
}

// The whole road on a real X server: a window manager, another program with
// a focused text field, real capture, the system-wide shortcut and XTest.
TEST(PasteIntoAnotherProgram, PasteLastCopyAndAChosenClipLandInTheOtherProgramsField)
{
    TestWindowManager windowManager;
    if (!windowManager.isRunning())
        GTEST_SKIP() << "openbox is not installed";
    TempHome home;
    MemoryDefaultsStore defaults;
    defaults.setBool(QStringLiteral("hasCompletedOnboarding"), true);
    defaults.setInteger(QStringLiteral("onboardingVersion"), 13);
    UserPreferences preferences(defaults);
    auto vault = PayloadVault::create(std::make_shared<MemoryKeychain>());
    ASSERT_TRUE(vault.has_value());
    RecordingShelfPanel shelf;
    RecordingPasteHelperPanel pasteHelper;
    RecordingOnboardingWindow onboarding;
    UpdateService updates(UpdateConfiguration {});
    X11Pasteboard pasteboard;
    ASSERT_TRUE(pasteboard.isValid());
    X11ActiveWindowTracker windows;
    XTestKeyInjector keys;
    ASSERT_TRUE(keys.isTrusted());
    AutoPasteController autoPaste(windows, keys);
    FakeFrontmostApplication frontmost;
    XcbGlobalShortcuts shortcuts(defaults);
    AppState state(AppStateServices {
        .preferences = preferences,
        .vault = *vault,
        .shelfPanelController = shelf,
        .pasteHelperPanelController = pasteHelper,
        .autoPasteController = autoPaste,
        .onboardingWindowController = onboarding,
        .updateService = updates,
        .pasteboard = pasteboard,
        .activeWindows = windows,
        .frontmostApplication = frontmost,
        .shortcuts = shortcuts,
    });
    state.registerShortcuts();
    state.monitor().start();

    PasteTargetProcess target;
    ASSERT_TRUE(target.isReady());
    ASSERT_TRUE(target.activate());
    ASSERT_TRUE(QTest::qWaitFor([&] { return autoPaste.targetApplication() && autoPaste.targetApplication()->pid == target.pid(); }, 15000));

    copyWithAnotherProgram(QStringLiteral("first copied text"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return clipWithText(state.store(), QStringLiteral("first copied text")) != nullptr; }, 10000));
    copyWithAnotherProgram(QStringLiteral("second copied text"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return clipWithText(state.store(), QStringLiteral("second copied text")) != nullptr; }, 10000));

    // Ctrl+Alt+Super+L, the default of "pasteLastCopy", pressed while the other program has the focus.
    ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), { QStringLiteral("key"), QStringLiteral("ctrl+alt+super+l") }), 0);
    EXPECT_EQ(target.waitForText(QStringLiteral("second copied text"), 10000), QStringLiteral("second copied text"));

    // A clip chosen on the shelf goes to the remembered program the same way.
    target.clear();
    const ClipItemPtr first = clipWithText(state.store(), QStringLiteral("first copied text"));
    ASSERT_NE(first, nullptr);
    // Every status line from here on: the next capture poll may follow "Pasted" at once with its own line.
    QStringList statuses;
    QObject::connect(&state.monitor(), &ClipboardMonitor::statusChanged, &state,
        [&] { statuses.append(state.monitor().lastCaptureMessage()); });
    state.shelfHost().pasteClip(first);
    EXPECT_EQ(target.waitForText(QStringLiteral("first copied text"), 10000), QStringLiteral("first copied text"));
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return statuses.contains(QStringLiteral("Pasted %1 into active app").arg(first->displayTitle()));
    }, 15000)) << statuses.join(u'|').toStdString();
    // Our own writes are not captured again as new clips.
    EXPECT_EQ(state.store().clips().first()->id(), first->id());
}

} // namespace
