#include "ClipboardMonitorHarness.h"

#include "support/ClipboardFixture.h"

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

using namespace vorlen;
using namespace vorlen::test;

namespace {

const QString marker = QStringLiteral("com.kelmora.vorlen.internal-write");
const QString remote = QStringLiteral("com.apple.is-remote-clipboard");

// A picture past the size that is sealed within the pass.
std::vector<PasteboardEntry> largePicture(char fill)
{
    return { { QStringLiteral("image/png"), QByteArray(ClipboardMonitor::workerSealingBytes + 1, fill) } };
}

// Until the monitor's passes are over, its follow-up looks included.
bool settle(MonitorHarness& h, size_t insertedClips)
{
    return QTest::qWaitFor([&] {
        h.clock.advance(0);
        return !h.monitor.isCapturing() && h.store.inserted.size() >= insertedClips;
    }, 30000);
}

} // namespace

TEST(ClipboardMonitorTest, PollsAQuarterSecondAfterStartThenEveryPointSixFiveSeconds)
{
    MonitorHarness h;
    h.pasteboard.setContent(textEntries("on the clipboard at start"));
    ClipboardMonitor monitor(h.pasteboard, h.parserAdapter, h.store, h.preferences, SourceAppResolver(h.frontmost), h.clock);
    EXPECT_EQ(monitor.lastCaptureMessage(), QStringLiteral("Ready to save clips"));
    EXPECT_FALSE(monitor.lastCaptureDate().has_value());

    const double started = h.clock.now().secondsSinceReferenceDate;
    monitor.start();
    monitor.start();
    EXPECT_EQ(h.clock.pendingCount(), 1) << "a second start makes no second task";

    // Captured once although its change count was seen at construction.
    h.clock.advance(0.2);
    EXPECT_TRUE(h.store.inserted.empty());
    h.clock.advance(0.1);
    ASSERT_EQ(h.store.inserted.size(), 1u);
    EXPECT_EQ(monitor.lastCaptureMessage(), QStringLiteral("Saved on the clipboard at start"));
    ASSERT_TRUE(monitor.lastCaptureDate().has_value());
    EXPECT_DOUBLE_EQ(monitor.lastCaptureDate()->secondsSinceReferenceDate, started + 0.25);

    // Nothing changes: polls cost nothing and capture nothing.
    h.clock.advance(0.65 * 5);
    EXPECT_EQ(h.store.inserted.size(), 1u);

    // A copy that the clipboard does not announce is found by the next timed poll.
    h.pasteboard.setChangeCount(h.pasteboard.changeCount() + 1);
    h.pasteboard.setItems({ std::make_shared<MemoryPasteboardItem>(textEntries("unannounced")) });
    // Polls ran at 0.25 + k * 0.65 s; the clock stands 0.05 s after the last one.
    h.clock.advance(0.55);
    EXPECT_EQ(h.store.inserted.size(), 1u);
    h.clock.advance(0.1);
    EXPECT_EQ(h.store.inserted.size(), 2u);

    // An announced copy is captured at once, without waiting for the timer.
    h.clock.advance(1);
    h.pasteboard.setContent(textEntries("announced"));
    QCoreApplication::processEvents();
    ASSERT_EQ(h.store.inserted.size(), 3u);
    EXPECT_EQ(h.store.inserted.back().previewTitle, QStringLiteral("announced"));
    EXPECT_EQ(h.clock.pendingCount(), 1);
}

TEST(ClipboardMonitorTest, AClipboardThatAnnouncesEveryCopyIsNotPolledAtRest)
{
    MonitorHarness h;
    h.pasteboard.setAnnouncesChanges(true);
    h.pasteboard.setContent(textEntries("on the clipboard at start"));
    ClipboardMonitor monitor(h.pasteboard, h.parserAdapter, h.store, h.preferences, SourceAppResolver(h.frontmost), h.clock);
    monitor.start();
    // The first look still reads what was copied before the start.
    h.clock.advance(0.25);
    ASSERT_EQ(h.store.inserted.size(), 1u);
    EXPECT_EQ(h.clock.pendingCount(), 0) << "nothing wakes the program at rest";

    h.clock.advance(1);
    h.pasteboard.setContent(textEntries("announced"));
    QCoreApplication::processEvents();
    ASSERT_EQ(h.store.inserted.size(), 2u);
    EXPECT_EQ(h.clock.pendingCount(), 0);

    // This program's own write is not announced: it gets a look of its own,
    // at once, so the restore is said without a wait.
    h.pasteboard.writeItem({ { marker, QByteArray() }, { QStringLiteral("UTF8_STRING"), "restored" } });
    EXPECT_EQ(h.clock.pendingCount(), 1);
    h.clock.advance(0);
    EXPECT_EQ(monitor.lastCaptureMessage(), QStringLiteral("Clip restored to clipboard"));
    EXPECT_EQ(h.clock.pendingCount(), 0);
    EXPECT_EQ(h.store.inserted.size(), 2u);
}

// Each line carries the time it was set, skips included: the menu shows the two together.
TEST(ClipboardMonitorTest, EachOutcomeOfACapturePassSetsItsStatusWithItsTime)
{
    struct Case {
        const char* what;
        std::function<void(MonitorHarness&)> arrange;
        QString message;
        int insertedClips;
    };
    const QByteArray text = "hello";
    const std::vector<Case> cases {
        { "capture paused", [](MonitorHarness& h) { h.preferences.paused = true; }, QStringLiteral("Capture is paused"), 0 },
        { "our own write",
            [&](MonitorHarness& h) {
                h.pasteboard.setContent({ { QStringLiteral("UTF8_STRING"), text }, { marker, "1" } });
                h.monitor.setIgnoredFingerprint(QStringLiteral("something"));
            },
            QStringLiteral("Clip restored to clipboard"), 0 },
        { "the clip just written back, without the marker",
            [](MonitorHarness& h) { h.monitor.setIgnoredFingerprint(h.currentFingerprint()); },
            QStringLiteral("Clip restored to clipboard"), 0 },
        // The keystroke went before the clipboard's word of the restore came
        // in (a busy desktop): the paste's outcome stays on the line.
        { "our own write, its paste already told",
            [&](MonitorHarness& h) {
                h.pasteboard.setContent({ { QStringLiteral("UTF8_STRING"), text }, { marker, "1" } });
                h.monitor.setIgnoredFingerprint(QStringLiteral("something"));
                h.monitor.reportPasted(QStringLiteral("Text"));
            },
            QStringLiteral("Pasted Text into active app"), 0 },
        { "the clip written back, its paste key asked for",
            [](MonitorHarness& h) {
                h.monitor.setIgnoredFingerprint(h.currentFingerprint());
                h.monitor.reportCopiedPressPasteKey();
            },
            QStringLiteral("Copied \u2014 press the paste key"), 0 },
        { "the clip written back, its target never active",
            [](MonitorHarness& h) {
                h.monitor.setIgnoredFingerprint(h.currentFingerprint());
                h.monitor.reportCopiedNoTarget(QStringLiteral("Text"));
            },
            QStringLiteral("Copied Text. Select an app to paste."), 0 },
        { "another device's copy while sync is on",
            [&](MonitorHarness& h) {
                h.preferences.syncEnabled = true;
                h.pasteboard.setContent({ { QStringLiteral("UTF8_STRING"), text }, { remote, "" } });
            },
            QStringLiteral("Skipped copy from another computer already synced by Vorlen"), 0 },
        { "over the size limit",
            [](MonitorHarness& h) { h.preferences.maxPayloadBytes = 2; },
            ClipboardParserError::payloadTooLarge(2).description(), 0 },
        { "nothing to keep", [](MonitorHarness& h) { h.pasteboard.setContent({ { QStringLiteral("GTK_TEXT_BUFFER_CONTENTS"), "?" } }); },
            QStringLiteral("This clipboard type cannot be saved"), 0 },
        { "an empty clipboard: nothing was copied", [](MonitorHarness& h) {
              h.pasteboard.setContent(std::vector<std::shared_ptr<MemoryPasteboardItem>> {}); },
            QStringLiteral("Copied earlier to clipboard"), 0 },
        { "suppressed after clearing the history",
            [](MonitorHarness& h) { h.monitor.suppressCurrentPasteboard(); },
            QStringLiteral("Clipboard history cleared"), 0 },
        { "an owner that did not answer",
            [](MonitorHarness& h) { h.pasteboard.setLastReadTimedOut(true); },
            QStringLiteral("Skipped copy from an app that did not respond"), 0 },
        { "saved", [](MonitorHarness&) {}, QStringLiteral("Saved hello"), 1 },
        { "store: paused",
            [](MonitorHarness& h) { h.store.outcomes.push_back(ClipInsertOutcome::capturePaused()); },
            QStringLiteral("Capture is paused"), 1 },
        { "store: likely secret",
            [](MonitorHarness& h) { h.store.outcomes.push_back(ClipInsertOutcome::likelySecret()); },
            QStringLiteral("Skipped likely secret"), 1 },
        { "store: moved to front",
            [](MonitorHarness& h) { h.store.outcomes.push_back(ClipInsertOutcome::movedToFront()); },
            QStringLiteral("Moved hello to front"), 1 },
        { "store: ignored application",
            [](MonitorHarness& h) { h.store.outcomes.push_back(ClipInsertOutcome::ignoredApp(QStringLiteral("org.example.Vault"))); },
            QStringLiteral("Skipped ignored app org.example.Vault"), 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MonitorHarness h;
        h.pasteboard.setContent(textEntries(text));
        h.monitor.reportCopied(QStringLiteral("earlier"));
        const Date earlier = h.clock.now();
        h.clock.advance(10);
        c.arrange(h);

        h.monitor.pollPasteboard();

        EXPECT_EQ(h.monitor.lastCaptureMessage(), c.message);
        EXPECT_EQ(h.monitor.lastCaptureDate(), c.message.startsWith(u"Copied earlier") ? earlier : h.clock.now());
        EXPECT_EQ(int(h.store.inserted.size()), c.insertedClips);
        EXPECT_TRUE(h.monitor.hasAttemptedClipboardCapture());
    }
}

TEST(ClipboardMonitorTest, ParserErrorsReachTheStoreErrorLineAndSkippedContentLeavesNoPayloadFiles)
{
    MonitorHarness h;
    h.pasteboard.setContent(textEntries("too long for the limit"));
    h.preferences.maxPayloadBytes = 5;
    h.monitor.pollPasteboard();
    EXPECT_EQ(h.store.lastErrorMessage, h.monitor.lastCaptureMessage());
    EXPECT_EQ(h.payloadFileCount(), 0);

    // The write-back check hands the parsed payloads back for deletion.
    h.preferences.maxPayloadBytes = 50'000'000;
    h.pasteboard.setContent(textEntries("written back"));
    const int before = h.payloadFileCount();
    h.monitor.setIgnoredFingerprint(h.currentFingerprint());
    h.monitor.pollPasteboard();
    ASSERT_EQ(h.store.deleted.size(), 1u);
    EXPECT_FALSE(h.monitor.ignoredFingerprint().has_value());
    EXPECT_GE(h.payloadFileCount(), before); // the store, not the monitor, removes the files
}

TEST(ClipboardMonitorTest, EachPassReadsWithinTheCaptureLimitAndLetsGoOfWhatItRead)
{
    MonitorHarness h;
    h.preferences.maxPayloadBytes = 1000;
    const auto item = h.pasteboard.setContent({ { QStringLiteral("image/png"), QByteArray(4000, 'x') },
        { QStringLiteral("UTF8_STRING"), QByteArray("the caption") } });
    h.monitor.pollPasteboard();
    EXPECT_EQ(h.pasteboard.maximumReadBytes(), 1000);
    EXPECT_TRUE(item->exceededReadLimit(QStringLiteral("image/png")));
    // What fits is kept; the image over the limit is left with its owner.
    ASSERT_EQ(h.store.inserted.size(), 1u);
    ASSERT_EQ(h.store.inserted[0].representations.size(), 1);
    EXPECT_EQ(h.store.inserted[0].representations[0].role, ClipRepresentationRole::plainText);
    EXPECT_EQ(h.pasteboard.releaseCount(), 1);

    // An image alone over the limit says so.
    h.pasteboard.setContent({ { QStringLiteral("image/png"), QByteArray(4000, 'x') } });
    h.monitor.pollPasteboard();
    EXPECT_EQ(h.monitor.lastCaptureMessage(), QStringLiteral("Skipped large clipboard data over 1 KB."));
    EXPECT_EQ(h.pasteboard.releaseCount(), 2);

    // Recognising the content again outside a pass lets go of it too.
    h.monitor.suppressCurrentPasteboard();
    EXPECT_EQ(h.pasteboard.releaseCount(), 3);
}

TEST(ClipboardMonitorTest, APasswordManagersSecretIsSkippedWithoutReadingItsText)
{
    const auto fixture = ClipboardFixture::load(QStringLiteral("keepassxc-copy-password"));
    ASSERT_TRUE(fixture.has_value());
    for (bool detection : { true, false }) {
        SCOPED_TRACE(detection ? "detection on" : "detection off");
        MonitorHarness h;
        h.preferences.sensitiveDetection = detection;
        const auto item = fixture->makeItem();
        h.pasteboard.setContent(std::vector { item });
        h.monitor.setNextCapturedClipTitle(QStringLiteral("pending"));
        h.monitor.pollPasteboard();
        if (detection) {
            EXPECT_EQ(h.monitor.lastCaptureMessage(), QStringLiteral("Skipped likely secret"));
            EXPECT_TRUE(h.store.inserted.empty());
            EXPECT_EQ(h.payloadFileCount(), 0) << "the secret was sealed";
            for (const QString& type : item->readLog())
                EXPECT_EQ(type, QStringLiteral("x-kde-passwordManagerHint")) << "read " << type.toStdString();
            EXPECT_FALSE(h.monitor.nextCapturedClipTitle().has_value());
        } else {
            EXPECT_EQ(h.store.inserted.size(), 1u) << "the store's own screening decides";
        }
    }

    // A hint other than "secret" says nothing.
    MonitorHarness h;
    h.pasteboard.setContent({ { QStringLiteral("UTF8_STRING"), "not hidden" }, { QStringLiteral("x-kde-passwordManagerHint"), "other" } });
    h.monitor.pollPasteboard();
    EXPECT_EQ(h.store.inserted.size(), 1u);
}

TEST(ClipboardMonitorTest, TheSourceIsTheFrontmostApplicationOrAnotherDevice)
{
    MonitorHarness h;
    h.frontmost.setInfo(FrontmostApplicationInfo { QStringLiteral("org.gnome.TextEditor"), QStringLiteral("Text Editor"), QByteArray("png") });
    h.pasteboard.setContent(textEntries("from the editor"));
    h.monitor.pollPasteboard();
    ASSERT_EQ(h.store.inserted.size(), 1u);
    EXPECT_EQ(h.store.inserted[0].source, (SourceApplication { QStringLiteral("org.gnome.TextEditor"), QStringLiteral("Text Editor"), QByteArray("png") }));

    h.frontmost.setInfo({});
    h.pasteboard.setContent(textEntries("from nowhere"));
    h.monitor.pollPasteboard();
    EXPECT_EQ(h.store.inserted.back().source, (SourceApplication { std::nullopt, QStringLiteral("Unknown"), std::nullopt }));

    h.pasteboard.setContent({ { QStringLiteral("UTF8_STRING"), "from the phone" }, { remote, "" } });
    h.monitor.pollPasteboard();
    EXPECT_EQ(h.store.inserted.back().source, ClipboardMonitor::universalClipboardSource());
    EXPECT_EQ(h.store.inserted.back().source.name, QStringLiteral("Apple Handoff"));
}

TEST(ClipboardMonitorTest, ACopySkippedForAnOwnerThatDidNotAnswerIsCapturedAsItWasMadeWhenTheOwnerAnswersLate)
{
    MonitorHarness h;
    h.frontmost.setInfo(FrontmostApplicationInfo { QStringLiteral("org.example.Busy"), QStringLiteral("Busy Editor"), std::nullopt });
    h.pasteboard.setContent(textEntries("typed while busy"));
    h.pasteboard.setLastReadTimedOut(true);
    h.monitor.pollPasteboard();
    EXPECT_EQ(h.monitor.lastCaptureMessage(), QStringLiteral("Skipped copy from an app that did not respond"));
    EXPECT_TRUE(h.store.inserted.empty());

    // The user is in another application by the time the owner answers.
    h.frontmost.setInfo(FrontmostApplicationInfo { QStringLiteral("org.example.Other"), QStringLiteral("Other"), std::nullopt });
    h.pasteboard.answerLate();
    h.monitor.pollPasteboard();
    ASSERT_EQ(h.store.inserted.size(), 1u);
    EXPECT_EQ(h.store.inserted[0].source.bundleIdentifier, QStringLiteral("org.example.Busy"));
    EXPECT_EQ(h.monitor.lastCaptureMessage(), QStringLiteral("Saved typed while busy"));

    // A late answer to another look at a copy already taken (the look that
    // tells whether deleted content is still on the clipboard) adds nothing.
    h.pasteboard.answerLate();
    h.monitor.pollPasteboard();
    EXPECT_EQ(h.store.inserted.size(), 1u);
    EXPECT_EQ(h.monitor.lastCaptureMessage(), QStringLiteral("Saved typed while busy"));

    // Nor does one that comes after a newer copy was taken.
    h.pasteboard.setLastReadTimedOut(true);
    h.pasteboard.setContent(textEntries("stalled again"));
    h.monitor.pollPasteboard();
    h.pasteboard.setLastReadTimedOut(false);
    h.pasteboard.setContent(textEntries("newer copy"));
    h.monitor.pollPasteboard();
    h.pasteboard.answerLate();
    h.monitor.pollPasteboard();
    ASSERT_EQ(h.store.inserted.size(), 2u);
    EXPECT_EQ(h.store.inserted[1].previewTitle, QStringLiteral("newer copy"));
}

TEST(ClipboardMonitorTest, ANextClipTitleGoesToTheNextSavedClipOrIsDroppedByAnyOtherIngest)
{
    MonitorHarness h;
    h.monitor.setNextCapturedClipTitle(QStringLiteral("  Invoice number  \n"));
    EXPECT_EQ(h.monitor.nextCapturedClipTitle(), QStringLiteral("Invoice number"));

    // Paused and uncapturable passes keep it.
    h.preferences.paused = true;
    h.pasteboard.setContent(textEntries("INV-1"));
    h.monitor.pollPasteboard();
    h.preferences.paused = false;
    h.pasteboard.setContent(std::vector<std::shared_ptr<MemoryPasteboardItem>> {});
    h.monitor.pollPasteboard();
    EXPECT_TRUE(h.monitor.nextCapturedClipTitle().has_value());

    h.pasteboard.setContent(textEntries("INV-1"));
    h.monitor.pollPasteboard();
    ASSERT_EQ(h.store.appliedTitles.size(), 1u);
    EXPECT_EQ(h.store.appliedTitles[0].first, h.store.inserted.back().fingerprint.value);
    EXPECT_EQ(h.store.appliedTitles[0].second, QStringLiteral("Invoice number"));
    EXPECT_FALSE(h.monitor.nextCapturedClipTitle().has_value());

    h.monitor.setNextCapturedClipTitle(QStringLiteral("Dropped"));
    h.store.outcomes.push_back(ClipInsertOutcome::movedToFront());
    h.pasteboard.setContent(textEntries("INV-1"));
    h.monitor.pollPasteboard();
    EXPECT_FALSE(h.monitor.nextCapturedClipTitle().has_value());
    EXPECT_EQ(h.store.appliedTitles.size(), 1u);

    h.monitor.setNextCapturedClipTitle(QStringLiteral("x"));
    h.monitor.setNextCapturedClipTitle(QStringLiteral(" \t\n"));
    EXPECT_FALSE(h.monitor.nextCapturedClipTitle().has_value());
}

TEST(ClipboardMonitorTest, ClearedOrDeletedContentIsNotCapturedAgainUntilTheClipboardChanges)
{
    MonitorHarness h;
    h.monitor.start();
    h.pasteboard.setContent(textEntries("secret plan"));
    QCoreApplication::processEvents();
    ASSERT_EQ(h.store.inserted.size(), 1u);

    // The history is cleared with the text still on the clipboard.
    h.monitor.suppressCurrentPasteboard();
    EXPECT_TRUE(h.monitor.suppressedFingerprintUntilPasteboardChange().has_value());
    EXPECT_EQ(h.monitor.lastChangeCount(), h.pasteboard.changeCount());
    h.clock.advance(5);
    EXPECT_EQ(h.store.inserted.size(), 1u);

    // Copying the same text again is a new change and is captured.
    h.pasteboard.setContent(textEntries("secret plan"));
    QCoreApplication::processEvents();
    EXPECT_EQ(h.store.inserted.size(), 2u);
    EXPECT_FALSE(h.monitor.suppressedFingerprintUntilPasteboardChange().has_value());

    // Deleting a clip suppresses the clipboard only when it holds that clip.
    const QString onClipboard = h.store.inserted.back().fingerprint.value;
    h.monitor.reportDeleted(QStringLiteral("Another"), QStringLiteral("0000"));
    EXPECT_FALSE(h.monitor.suppressedFingerprintUntilPasteboardChange().has_value());
    h.monitor.reportDeleted(QStringLiteral("secret plan"), onClipboard);
    EXPECT_EQ(h.monitor.suppressedFingerprintUntilPasteboardChange(), onClipboard);
    EXPECT_EQ(h.monitor.lastCaptureMessage(), QStringLiteral("Deleted secret plan"));
    EXPECT_EQ(h.store.deleted.size(), 3u) << "each suppression parse hands its payloads back";
}

TEST(ClipboardMonitorTest, DeletedContentHeldSinceBeforeTheStartStaysDeletedAndANewCopyOfItIsCaptured)
{
    MonitorHarness h;
    h.pasteboard.setContent(textEntries("deleted password"));
    h.store.deletedContent.insert(h.currentFingerprint());
    h.monitor.start();
    h.clock.advance(0.25);
    EXPECT_TRUE(h.monitor.hasAttemptedClipboardCapture());
    EXPECT_TRUE(h.store.inserted.empty());
    EXPECT_EQ(h.store.deleted.size(), 1u) << "the look's sealed payloads go back";
    EXPECT_EQ(h.monitor.lastCaptureMessage(), QStringLiteral("Ready to save clips"));

    h.pasteboard.setContent(textEntries("deleted password"));
    QCoreApplication::processEvents();
    h.clock.advance(0.65);
    ASSERT_EQ(h.store.inserted.size(), 1u);
    EXPECT_EQ(h.store.inserted[0].previewTitle, QStringLiteral("deleted password"));
}

TEST(ClipboardMonitorTest, ALargeCopyIsSealedOffTheMainThreadAndTheCopiesMadeMeanwhileFollowInOrder)
{
    MonitorHarness h;
    h.pasteboard.setAnnouncesChanges(true);
    h.monitor.start();
    h.clock.advance(0.25);

    h.clock.advance(1);
    h.pasteboard.setContent(largePicture('a'));
    QCoreApplication::processEvents();
    EXPECT_TRUE(h.monitor.isCapturing());
    EXPECT_TRUE(h.store.inserted.empty()) << "the store hears of it when the worker is done";
    // The next copy, announced while the first is sealed, gets a pass after it.
    h.clock.advance(1);
    h.pasteboard.setContent(textEntries("second"));
    QCoreApplication::processEvents();
    ASSERT_TRUE(settle(h, 2));
    ASSERT_EQ(h.store.inserted.size(), 2u);
    EXPECT_EQ(h.store.inserted[0].kind, ClipKind::image);
    EXPECT_EQ(h.store.inserted[1].previewTitle, QStringLiteral("second"));
    EXPECT_EQ(h.monitor.lastCaptureMessage(), QStringLiteral("Saved second"));
}

TEST(ClipboardMonitorTest, WhatHappensWhileALargeCopyIsSealedActsAsIfItCameAfterIt)
{
    // A paste of the same content while it is sealed: the copy was made
    // before, so it is not taken for the paste coming back.
    {
        MonitorHarness h;
        h.pasteboard.setContent(largePicture('a'));
        const QString fingerprint = h.currentFingerprint();
        h.monitor.pollPasteboard();
        ASSERT_TRUE(h.monitor.isCapturing());
        h.monitor.setIgnoredFingerprint(fingerprint);
        ASSERT_TRUE(settle(h, 1));
        EXPECT_EQ(h.monitor.lastCaptureMessage(), QStringLiteral("Saved Image"));
        EXPECT_EQ(h.monitor.ignoredFingerprint(), fingerprint) << "it waits for the paste itself";
    }
    // A title given meanwhile goes to the next clip.
    {
        MonitorHarness h;
        h.pasteboard.setContent(largePicture('a'));
        h.monitor.pollPasteboard();
        h.monitor.setNextCapturedClipTitle(QStringLiteral("For the next"));
        ASSERT_TRUE(settle(h, 1));
        EXPECT_TRUE(h.store.appliedTitles.empty());
        EXPECT_EQ(h.monitor.nextCapturedClipTitle(), QStringLiteral("For the next"));
    }
    // The history cleared meanwhile keeps the copy out, as it would have
    // removed it had it been saved first.
    {
        MonitorHarness h;
        h.pasteboard.setContent(largePicture('a'));
        h.monitor.pollPasteboard();
        h.monitor.suppressCurrentPasteboard();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !h.monitor.isCapturing(); }, 30000));
        EXPECT_TRUE(h.store.inserted.empty());
        EXPECT_EQ(h.monitor.lastCaptureMessage(), QStringLiteral("Clipboard history cleared"));
        EXPECT_EQ(h.store.deleted.size(), 2u) << "both parses handed their payloads back";
    }
}

TEST(ClipboardMonitorTest, ReportsStampTheDateBeforeSettingTheirText)
{
    struct Case {
        std::function<void(ClipboardMonitor&)> report;
        QString message;
    };
    const std::vector<Case> cases {
        { [](ClipboardMonitor& m) { m.reportCopied(QStringLiteral("Notes")); }, QStringLiteral("Copied Notes to clipboard") },
        { [](ClipboardMonitor& m) { m.reportPasted(QStringLiteral("Notes")); }, QStringLiteral("Pasted Notes into active app") },
        { [](ClipboardMonitor& m) { m.reportAccessibilityNeeded(); }, QStringLiteral("Use an X11 session to paste automatically") },
        { [](ClipboardMonitor& m) { m.reportCopiedNoTarget(QStringLiteral("Notes")); }, QStringLiteral("Copied Notes. Select an app to paste.") },
        { [](ClipboardMonitor& m) { m.reportMoved(QStringLiteral("Notes"), QStringLiteral("Work")); }, QStringLiteral("Moved Notes to Work") },
        { [](ClipboardMonitor& m) { m.reportDeletedClips(QStringLiteral("Work"), 12); }, QStringLiteral("Deleted Work and 12 clips") },
    };
    for (const Case& c : cases) {
        MonitorHarness h;
        QString seenMessage;
        std::optional<Date> seenDate;
        QObject::connect(&h.monitor, &ClipboardMonitor::statusChanged, [&] {
            seenMessage = h.monitor.lastCaptureMessage();
            seenDate = h.monitor.lastCaptureDate();
        });
        c.report(h.monitor);
        EXPECT_EQ(seenMessage, c.message);
        EXPECT_EQ(seenDate, h.clock.now());
    }
}

TEST(ClipboardMonitorTest, ASkippedSecretIsRewrittenForThisDeviceOnlyWhereThePlatformSharesClipboards)
{
    // Off on X11: the password manager keeps its clipboard (and its clearing timer).
    {
        MonitorHarness h;
        h.pasteboard.setContent(textEntries("hunter2"));
        h.store.outcomes.push_back(ClipInsertOutcome::likelySecret());
        h.monitor.pollPasteboard();
        EXPECT_EQ(h.pasteboard.writeCount(), 0);
    }
    MonitorHarness h;
    h.monitor.setCurrentHostRewriteEnabled(true);
    h.monitor.start();
    h.pasteboard.setContent({ { QStringLiteral("UTF8_STRING"), "hunter2" }, { QStringLiteral("text/html"), "<b>hunter2</b>" }, { remote, "" } });
    h.store.outcomes.push_back(ClipInsertOutcome::ignoredApp(QStringLiteral("org.example.Vault")));
    QCoreApplication::processEvents();
    ASSERT_EQ(h.pasteboard.writeCount(), 1);
    EXPECT_EQ(h.pasteboard.lastWrittenEntries(),
        (std::vector<PasteboardEntry> { { QStringLiteral("UTF8_STRING"), "hunter2" }, { QStringLiteral("text/html"), "<b>hunter2</b>" } }));
    EXPECT_EQ(h.monitor.lastChangeCount(), h.pasteboard.changeCount());
    EXPECT_EQ(h.monitor.lastCaptureMessage(), QStringLiteral("Skipped ignored app org.example.Vault"));
    h.clock.advance(2);
    EXPECT_EQ(h.store.inserted.size(), 1u) << "the rewrite is not captured";

    MemoryPasteboardItem onlyMarkers({ { marker, "1" }, { remote, "" } });
    EXPECT_FALSE(ClipboardMonitor::currentHostItemCopy(onlyMarkers).has_value());
    MemoryPasteboardItem refused;
    refused.addEntry(QStringLiteral("text/html"), std::nullopt);
    EXPECT_FALSE(ClipboardMonitor::currentHostItemCopy(refused).has_value());
}

// GNOME Shell keeps the text of a copy whose program quits and offers it as
// its own (clipboard keepers do the same on X11 and wlroots); by then another
// application is in front. A copy skipped for its ignored application stays
// out when it comes back so, in whichever forms the keeper kept.
TEST(ClipboardMonitorTest, ACopyFromAnIgnoredApplicationOfferedAgainByTheDesktopStaysOut)
{
    const std::vector<PasteboardEntry> textAndHtml { { QStringLiteral("UTF8_STRING"), "hunter2 is the word" },
        { QStringLiteral("text/html"), "<p>hunter2 <b>is</b> the word</p>" } };
    struct Case {
        const char* name;
        std::vector<PasteboardEntry> copied;
        std::vector<PasteboardEntry> offeredAgain;
        bool kept;
    };
    const Case cases[] = {
        { "the same text", textEntries("hunter2"), textEntries("hunter2"), false },
        { "the text alone of text and HTML", textAndHtml, { { QStringLiteral("text/plain;charset=utf-8"), "hunter2 is the word" } }, false },
        { "the same picture", { { QStringLiteral("image/png"), "\x89PNG picture bytes" } },
            { { QStringLiteral("image/png"), "\x89PNG picture bytes" } }, false },
        { "other text", textEntries("hunter2"), textEntries("hunter3"), true },
        { "more than was copied", textEntries("hunter2"), { { QStringLiteral("UTF8_STRING"), "hunter2" }, { QStringLiteral("text/html"), "<p>other words</p>" } }, true },
    };
    for (const Case& c : cases) {
        MonitorHarness h;
        h.pasteboard.setContent(textEntries("before"));
        h.monitor.pollPasteboard();
        h.pasteboard.setContent(c.copied);
        h.store.outcomes.push_back(ClipInsertOutcome::ignoredApp(QStringLiteral("org.example.Vault")));
        h.monitor.pollPasteboard();
        ASSERT_EQ(h.store.inserted.size(), 2u) << c.name;

        // The vault quit; the desktop offers what it kept, the editor in front.
        h.pasteboard.setContent(c.offeredAgain);
        h.monitor.pollPasteboard();
        EXPECT_EQ(h.store.inserted.size(), c.kept ? 3u : 2u) << c.name;
        if (!c.kept)
            EXPECT_EQ(h.monitor.lastCaptureMessage(), QStringLiteral("Skipped ignored app org.example.Vault")) << c.name;
    }

    // Another copy ends the watch: the same text copied later is a new copy.
    MonitorHarness h;
    h.pasteboard.setContent(textEntries("hunter2"));
    h.store.outcomes.push_back(ClipInsertOutcome::ignoredApp(QStringLiteral("org.example.Vault")));
    h.monitor.pollPasteboard();
    for (const char* text : { "something else", "hunter2" }) {
        h.pasteboard.setContent(textEntries(text));
        h.monitor.pollPasteboard();
    }
    EXPECT_EQ(h.store.inserted.size(), 3u);
    EXPECT_EQ(h.monitor.lastCaptureMessage(), QStringLiteral("Saved hunter2"));
}

// A program that changes the clipboard faster than anyone copies adds its
// last content once it stops, not one clip per change; a person's copies,
// however quick, are all kept, the first of them at once.
TEST(ClipboardMonitorTest, ChangesFasterThanAPersonCopiesAreSavedOnceTheyStop)
{
    MonitorHarness h;
    h.pasteboard.setAnnouncesChanges(true);
    h.monitor.start();
    h.clock.advance(0.25);
    const auto copy = [&](const QByteArray& text, double after) {
        h.clock.advance(after);
        h.pasteboard.setContent(textEntries(text));
        QCoreApplication::processEvents();
    };
    const auto titles = [&] {
        QStringList saved;
        for (const ParsedClip& clip : h.store.inserted)
            saved.append(clip.previewTitle);
        return saved;
    };

    copy("a person's copy", 2);
    EXPECT_EQ(titles(), QStringList { "a person's copy" }) << "a lone copy is read at once";
    // Two copies 0.4 s apart: the second waits until the clipboard is still.
    copy("quick one", 2);
    copy("quick two", 0.4);
    EXPECT_EQ(titles().size(), 2);
    h.clock.advance(ClipboardMonitor::burstInterval);
    EXPECT_EQ(titles().last(), QStringLiteral("quick two"));

    // 200 changes a second for 3 s, then quiet: its first (read as a copy)
    // and its last; while it lasts, nothing else.
    h.store.inserted.clear();
    for (int i = 0; i < 600; ++i)
        copy("flood " + QByteArray::number(i), i == 0 ? 2 : 0.005);
    EXPECT_EQ(titles(), QStringList { "flood 0" });
    h.clock.advance(ClipboardMonitor::burstInterval);
    EXPECT_EQ(titles(), (QStringList { "flood 0", "flood 599" }));
    // After the flood a person's copy is read at once again.
    copy("after the flood", 2);
    EXPECT_EQ(titles().last(), QStringLiteral("after the flood"));
}
