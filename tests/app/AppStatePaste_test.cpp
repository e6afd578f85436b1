/*
 * Follows a paste from the application state to the clipboard, the keystroke, the status line and
 * the copied badge, using the harness's pretend windows, keyboard and clock. A clip is written to
 * the clipboard at once, while the keystroke waits for the manual clock, so tests check both
 * before and after advancing it. Pastes start from a shelf card, from the newest clip or from a
 * shortcut, and the failing ones must leave clip order, shelf and keyboard untouched. Shortcut
 * actions also pass through the Qt event loop, which the tests have to run themselves.
 */
#include "AppStateHarness.h"

#include "app/CopiedBadge.h"
#include "panels/AutoPasteController.h"
#include "store/ClipDeletion.h"

#include <gtest/gtest.h>

using namespace vorlen;
using namespace vorlen::test;

namespace {

const RunningApplication kEditor { 101, 5001, QStringLiteral("gedit") };

TEST(AppStatePaste, PastingACardWithAutoPasteReportsPastedOnlyOnceTheKeystrokeWasSent)
{
    AppStateHarness h;
    // Added first, so that it is not at the front and the paste has to move it there.
    const ClipItemPtr older = h.addTextClip(QStringLiteral("older words"));
    h.addTextClip(QStringLiteral("newer words"));
    h.windows.activateFromOutside(kEditor);
    h.shelf.visible = true;

    h.state->shelfHost().pasteClip(older);
    EXPECT_EQ(h.clipboardText(), QStringLiteral("older words"));
    EXPECT_EQ(h.store().clips().first()->id(), older->id()); // moved up
    EXPECT_EQ(h.state->monitor().ignoredFingerprint(), older->fingerprintValue());
    EXPECT_EQ(h.state->selection().selectedClipID(), older->id());
    EXPECT_FALSE(h.shelf.visible);
    EXPECT_TRUE(h.state->copiedBadge().controller().isShown());
    EXPECT_EQ(h.state->copiedBadge().window().word(), QStringLiteral("Copied"));
    // Taken before the clock moves: the clip is on the clipboard but no key has been sent, so the
    // status must not yet be the "Pasted" one.
    const QString before = h.status();
    h.clock.advance(0.04 + 0.22);
    EXPECT_EQ(h.keys.pasteKeystrokes, 1);
    EXPECT_EQ(h.status(), QStringLiteral("Pasted %1 into active app").arg(older->displayTitle()));
    EXPECT_NE(before, h.status());
    // The badge says what happened, as the status line does.
    EXPECT_TRUE(h.state->copiedBadge().controller().isShown());
    EXPECT_EQ(h.state->copiedBadge().window().word(), QStringLiteral("Pasted"));
}

TEST(AppStatePaste, EachApplicationStateShowsItsOwnBadgeOnItsOwnClock)
{
    // Adds up to 1.48 seconds, after which the badge must be gone.
    constexpr double wholeBadge = 0.12 + 1.15 + 0.16 + 0.05;
    {
        // Destroyed while its badge is still showing. A badge shared between states would be left
        // with a clock that no longer exists, and the second one would never time out.
        auto first = std::make_unique<AppStateHarness>();
        first->state->shelfHost().showCopiedFeedback();
        EXPECT_TRUE(first->state->copiedBadge().controller().isShown());
    } // the first state goes, and its clock with it

    auto second = std::make_unique<AppStateHarness>();
    second->state->shelfHost().showCopiedFeedback();
    EXPECT_TRUE(second->state->copiedBadge().controller().isShown());
    second->clock.advance(wholeBadge);
    EXPECT_FALSE(second->state->copiedBadge().controller().isShown());
}

TEST(AppStatePaste, TheStatusSaysWhyNoPasteHappened)
{
    struct Case {
        const char* name;
        bool autoPaste;
        bool trusted;
        bool remembered;
        bool targetObeys;
        QString status; // %1: the clip's title
        // Only the last case changes this, so the others give just the first six values.
        KeyInjectionWay way = KeyInjectionWay::xtest;
    };
    const Case cases[] = {
        { "auto-paste off", false, true, true, true, QStringLiteral("Copied %1 to clipboard") },
        { "no permission", true, false, true, true, QStringLiteral("Use an X11 session to paste automatically") },
        { "no target", true, true, false, true, QStringLiteral("Copied %1. Select an app to paste.") },
        { "target never active", true, true, true, false, QStringLiteral("Copied %1. Select an app to paste.") },
        // A Wayland desktop that lets no program type into another's window.
        { "no way to inject", true, false, true, true, QStringLiteral("Copied %1 to clipboard"), KeyInjectionWay::none },
    };
    for (const auto& c : cases) {
        // A new harness for each case, so no status, target or badge carries over from the one
        // before.
        AppStateHarness h;
        const ClipItemPtr clip = h.addTextClip(QStringLiteral("hello"));
        h.preferences->setAutoPasteAfterRestore(c.autoPaste);
        h.keys.trusted = c.trusted;
        h.keys.injectionWay = c.way;
        if (c.remembered)
            h.windows.activateFromOutside(kEditor);
        // The editor was active earlier but no window is now, so a paste has to ask for the
        // remembered window to be activated. Without a remembered window there is nothing to ask
        // for, and both failures give the same status.
        h.windows.active.reset();
        h.windows.obeysActivation = c.targetObeys;
        h.state->shelfHost().pasteClip(clip);
        // Goes beyond the full activation wait, so a keystroke sent late would still be counted
        // below.
        h.clock.advance(1.0 + AutoPasteController::activationWaitSeconds);
        // Uses replace and not arg because the X11 message has no %1, and arg would warn about
        // that. The copy is needed since replace changes the string in place and the case is
        // const.
        EXPECT_EQ(h.status(), QString(c.status).replace(QStringLiteral("%1"), clip->displayTitle())) << c.name;
        EXPECT_EQ(h.keys.pasteKeystrokes, 0) << c.name;
        EXPECT_EQ(h.clipboardText(), QStringLiteral("hello")) << c.name;
        EXPECT_EQ(h.state->copiedBadge().window().word(), QStringLiteral("Copied")) << c.name;
    }
}

// A window that names no program may take any paste key or none: the clip
// waits on the clipboard and the status says so, never "Pasted".
TEST(AppStatePaste, AWindowThatNamesNoProgramGetsNoKeystrokeAndTheStatusSaysToPaste)
{
    const RunningApplication nameless { 303, 5003, QString() };
    {
        AppStateHarness h;
        const ClipItemPtr clip = h.addTextClip(QStringLiteral("hello"));
        h.preferences->setAutoPasteAfterRestore(true);
        h.windows.activateFromOutside(nameless);
        h.state->shelfHost().pasteClip(clip);
        h.clock.advance(1.0);
        EXPECT_EQ(h.keys.pasteKeystrokes, 0);
        EXPECT_EQ(h.status(), QStringLiteral("Copied \u2014 press the paste key"));
        EXPECT_EQ(h.clipboardText(), QStringLiteral("hello"));
    }
    {
        AppStateHarness h;
        h.addTextClip(QStringLiteral("newest"));
        h.windows.activateFromOutside(nameless);
        // Reaches the same status by the newest-clip route, with no card chosen.
        h.state->pasteLastCopy();
        h.clock.advance(1.0);
        EXPECT_EQ(h.keys.pasteKeystrokes, 0);
        EXPECT_EQ(h.status(), QStringLiteral("Copied \u2014 press the paste key"));
        EXPECT_EQ(h.clipboardText(), QStringLiteral("newest"));
        // Nothing went in: the badge says what did happen.
        EXPECT_TRUE(h.state->copiedBadge().controller().isShown());
        EXPECT_EQ(h.state->copiedBadge().window().word(), QStringLiteral("Copied"));
    }
    {
        // No window took the keyboard back at all.
        AppStateHarness h;
        const ClipItemPtr clip = h.addTextClip(QStringLiteral("chosen"));
        h.windows.active.reset();
        h.state->pasteClipIntoFrontmost(clip);
        // A little longer than the activation wait, so the state has given up on a window before
        // the checks.
        h.clock.advance(AutoPasteController::activationWaitSeconds + 0.1);
        EXPECT_EQ(h.keys.pasteKeystrokes, 0);
        EXPECT_EQ(h.status(), QStringLiteral("Copied \u2014 press the paste key"));
        EXPECT_TRUE(h.state->copiedBadge().controller().isShown());
    }
}

TEST(AppStatePaste, PasteLastCopyPastesTheNewestClipOfAnyFolderIntoTheFrontmostApplication)
{
    AppStateHarness h;
    // The sample clips of a first start go first.
    for (int guard = 0; !h.store().clips().isEmpty() && guard < 100; ++guard)
        h.store().deletion().deleteClip(h.store().clips().first());
    h.clock.advance(1);
    ASSERT_TRUE(h.store().clips().isEmpty());
    // With no clips there is nothing to write, so the only result is the error message.
    h.state->pasteLastCopy();
    EXPECT_EQ(h.store().lastErrorMessage(), QStringLiteral("Copy something first"));
    EXPECT_EQ(h.pasteboard.writeCount(), 0);

    h.addTextClip(QStringLiteral("first"));
    h.addTextClip(QStringLiteral("second"));
    h.windows.activateFromOutside(kEditor);
    const QString status = h.status();
    h.state->pasteLastCopy();
    EXPECT_EQ(h.clipboardText(), QStringLiteral("second"));
    // The text is on the clipboard before the clock moves, and the key follows 0.04 seconds later:
    // none at 0.039, one after the last 0.001. Sending it earlier could paste the old contents.
    h.clock.advance(0.039);
    EXPECT_EQ(h.keys.pasteKeystrokes, 0);
    h.clock.advance(0.001);
    EXPECT_EQ(h.keys.pasteKeystrokes, 1);
    // The editor is already active, so the paste must not ask for it to be activated.
    EXPECT_TRUE(h.windows.activationRequests.isEmpty());
    EXPECT_EQ(h.status(), status); // no status, no badge change, no selection
    EXPECT_FALSE(h.state->selection().selectedClipID().has_value());
}

TEST(AppStatePaste, AFailedRestoreWritesNothingAndShowsTheError)
{
    AppStateHarness h;
    // The older of the two, so a wrong move to the front would show in the order of the clips.
    const ClipItemPtr keep = h.addTextClip(QStringLiteral("keep"));
    const ClipItemPtr clip = h.addTextClip(QStringLiteral("gone"));
    h.pasteboard.setWriteFails(true);
    h.shelf.visible = true;
    h.state->shelfHost().pasteClip(keep);
    EXPECT_EQ(h.pasteboard.writeCount(), 0);
    EXPECT_TRUE(h.store().lastErrorMessage().has_value());
    EXPECT_EQ(h.store().clips().first()->id(), clip->id()); // not moved up
    EXPECT_FALSE(h.state->monitor().ignoredFingerprint().has_value());
    // A successful paste hides the shelf; a failed one leaves it open.
    EXPECT_TRUE(h.shelf.visible);
    h.clock.advance(1.0);
    EXPECT_EQ(h.keys.pasteKeystrokes, 0);
}

// A clip whose payload file was swapped with another clip's, or replaced by
// a link, is never put on the clipboard: the restore fails as a failed
// write does, and says why.
TEST(AppStatePaste, ASwappedOrLinkedPayloadFileIsNeverPutOnTheClipboard)
{
    AppStateHarness h;
    // Different letters and lengths, so the clipboard text shows which payload was read.
    const ClipItemPtr first = h.addTextClip(QString(5000, u'a'));
    const ClipItemPtr second = h.addTextClip(QString(7000, u'b'));
    QStringList paths;
    for (const ClipItemPtr& clip : { first, second }) {
        // Bound to its clip as it was stored.
        const ClipPayloadRef ref = clip->representations().first().payload;
        // The test depends on this: only a file bound to its clip can be told from another clip's
        // validly sealed file.
        ASSERT_TRUE(h.vault->sealedBytes(ref.fileName).value().startsWith(PayloadVault::boundFileMagic()));
        paths.append(h.vault->filePath(ref.fileName).value());
    }
    // Goes through a third name because QFile::rename does not replace an existing file. A failed
    // assertion in here leaves only the lambda, not the test, though the failure is still
    // recorded.
    const auto swap = [&] {
        ASSERT_TRUE(QFile::rename(paths[0], paths[0] + QStringLiteral(".swap")));
        ASSERT_TRUE(QFile::rename(paths[1], paths[0]));
        ASSERT_TRUE(QFile::rename(paths[0] + QStringLiteral(".swap"), paths[1]));
    };
    swap();
    h.shelf.visible = true;
    for (const ClipItemPtr& clip : { first, second }) {
        // Clears the first clip's error, so the second clip cannot pass on a message left from the
        // first.
        h.store().clearLastErrorMessage();
        h.state->shelfHost().pasteClip(clip);
        EXPECT_EQ(h.pasteboard.writeCount(), 0);
        EXPECT_TRUE(h.store().lastErrorMessage().value_or(QString()).contains(QStringLiteral("damaged")));
        EXPECT_TRUE(h.shelf.visible);
    }

    // Swapping again puts each file back. The paste then works, which shows that the refusals came
    // from the exchange and left no lasting mark on the clip.
    swap();
    h.state->shelfHost().pasteClip(first);
    EXPECT_EQ(h.pasteboard.writeCount(), 1);
    EXPECT_EQ(h.clipboardText(), QString(5000, u'a'));
    // The successful paste hid the shelf, so it is opened again by hand.
    h.shelf.visible = true;
    const QString elsewhere = paths[0] + QStringLiteral(".kept");
    ASSERT_TRUE(QFile::rename(paths[0], elsewhere));
    // The link leads to the very bytes that were accepted a moment ago, so being a link is the
    // only ground for refusal. The write count therefore stays at 1.
    ASSERT_TRUE(QFile::link(elsewhere, paths[0]));
    h.store().clearLastErrorMessage();
    h.state->shelfHost().pasteClip(first);
    EXPECT_EQ(h.pasteboard.writeCount(), 1);
    EXPECT_TRUE(h.store().lastErrorMessage().has_value());
    h.clock.advance(1.0);
    EXPECT_EQ(h.keys.pasteKeystrokes, 0);
}

TEST(AppStatePaste, ThePasteHelperOpensOnlyWhenAllowedAndRemembersTheFrontmostApplication)
{
    AppStateHarness h;
    for (int i = 0; i < 12; ++i)
        h.addTextClip(QStringLiteral("clip %1").arg(i));
    h.windows.active = kEditor;

    // Each obstacle is tried alone: first the preference is off, then it is on with the shelf
    // open. Only with both cleared does the same call open the helper.
    h.preferences->setPasteHelperEnabled(false);
    h.state->pasteHelper().toggle(std::nullopt);
    EXPECT_FALSE(h.pasteHelper.visible);
    h.preferences->setPasteHelperEnabled(true);
    h.shelf.visible = true;
    h.state->pasteHelper().toggle(std::nullopt);
    EXPECT_FALSE(h.pasteHelper.visible);
    h.shelf.visible = false;

    h.state->pasteHelper().toggle(std::nullopt);
    EXPECT_TRUE(h.pasteHelper.visible);
    // Opening the helper stores the window active at that moment as the paste target.
    EXPECT_EQ(h.autoPaste->targetApplication(), kEditor);
    h.state->pasteHelper().toggle(std::nullopt);
    EXPECT_FALSE(h.pasteHelper.visible);

    // Needs its own harness, because whether onboarding is done is set when the harness is built.
    AppStateHarness fresh({ .onboarded = false });
    fresh.state->pasteHelper().toggle(std::nullopt);
    EXPECT_FALSE(fresh.pasteHelper.visible);
}

TEST(AppStateShortcuts, EachShortcutRunsItsActionAfterTheKeyUp)
{
    AppStateHarness h;
    h.state->registerShortcuts();
    EXPECT_TRUE(h.state->shortcutsRegistered());
    // One key combination can serve all three, since the fake releases a shortcut by its name and
    // not by its keys.
    for (const auto& name : { shortcut_names::toggleShelf, shortcut_names::pauseCapture, shortcut_names::showPasteHelper })
        ASSERT_TRUE(h.shortcuts.setShortcut(name, QKeyCombination(Qt::ControlModifier | Qt::AltModifier, Qt::Key_F1)).has_value());

    // A release only queues the action. It runs in processEvents, so the preference is checked on
    // both sides of that call.
    ASSERT_TRUE(h.shortcuts.release(shortcut_names::pauseCapture));
    EXPECT_FALSE(h.preferences->capturePaused()); // only scheduled so far
    QCoreApplication::processEvents();
    EXPECT_TRUE(h.preferences->capturePaused());
    // The same shortcut resumes capture, so the second release must undo the first.
    h.shortcuts.release(shortcut_names::pauseCapture);
    QCoreApplication::processEvents();
    EXPECT_FALSE(h.preferences->capturePaused());

    h.shortcuts.release(shortcut_names::toggleShelf);
    QCoreApplication::processEvents();
    EXPECT_TRUE(h.shelf.visible);
    h.shortcuts.release(shortcut_names::toggleShelf);
    QCoreApplication::processEvents();
    EXPECT_FALSE(h.shelf.visible);

    h.addTextClip(QStringLiteral("newest"));
    h.shortcuts.release(shortcut_names::showPasteHelper);
    QCoreApplication::processEvents();
    EXPECT_TRUE(h.pasteHelper.visible);

    h.windows.activateFromOutside(kEditor);
    h.shortcuts.release(shortcut_names::pasteLastCopy);
    QCoreApplication::processEvents();
    // Two steps are needed: the event loop starts the paste, and the manual clock then lets its
    // 0.04 second delay pass.
    h.clock.advance(0.04);
    EXPECT_EQ(h.clipboardText(), QStringLiteral("newest"));
    EXPECT_EQ(h.keys.pasteKeystrokes, 1);
}

TEST(AppStateShortcuts, AHandlerThatFiresAfterTheStateIsGoneDoesNothing)
{
    AppStateHarness h;
    h.state->registerShortcuts();
    // The order is the point: the action is queued while the state lives, the state is destroyed,
    // and only then does the event loop deliver it. A handler that kept a plain pointer to the
    // state would use freed memory here.
    h.shortcuts.release(shortcut_names::pasteLastCopy);
    // The harness's own reset at the end of the test then finds an empty pointer, which does
    // nothing.
    h.state.reset();
    QCoreApplication::processEvents();
    EXPECT_EQ(h.pasteboard.writeCount(), 0);
}

} // namespace
