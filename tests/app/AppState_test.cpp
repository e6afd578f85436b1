/*
 * Drives the application state through a harness that lets a test set the active window, the
 * clipboard, the shelf's visibility and the time, and that counts what was asked of the shelf, the
 * onboarding window and the sync coordinator. Showing the shelf queues a clipboard poll and a
 * later refresh; hiding it cancels the refresh and queues a cache purge, which a quick new showing
 * cancels in turn. Many tests therefore step the clock to just before a deadline and then just
 * past it. The rest cover activation reloads, search, folder selection and the auto-paste
 * explanation window.
 */
#include "AppStateHarness.h"

#include "previews/ThumbnailService.h"
#include "shelf/rail/ShelfCardWiring.h"
#include "shelf/ShelfController.h"
#include "store/ClipEdits.h"
#include "store/ClipPayloadAccess.h"
#include "store/ClipSearch.h"
#include "support/EventLoopWait.h"

#include <QMessageBox>
#include <QSignalSpy>

using namespace vorlen;
using namespace vorlen::test;

namespace {

// Derives the second number from the window, so different windows give applications that differ in
// both: window 11 gives 4011.
RunningApplication application(const QString& identifier, std::uint32_t window)
{
    return RunningApplication { window, 4000 + window, identifier };
}

} // namespace

// ---------------------------------------------------------------------------
// Showing and hiding

TEST(AppStatePresentation, BeforeOnboardingEveryEntryPointOpensTheOnboardingWindowInstead)
{
    // Pointers to member functions let one loop body check each entry point; the name beside each
    // one labels a failure.
    const std::pair<const char*, void (AppState::*)()> entryPoints[] = {
        { "toggleShelf", &AppState::toggleShelf },
        { "presentShelf", &AppState::presentShelf },
        { "showShelf", &AppState::showShelf },
    };
    for (const auto& [name, entry] : entryPoints) {
        // A new harness for each entry point starts the show and hide counts from zero.
        AppStateHarness h({ .onboarded = false });
        h.shelf.visible = true; // a shelf left open somehow is taken away too
        (h.state.get()->*entry)();
        EXPECT_EQ(h.shelf.showCount, 0) << name;
        EXPECT_EQ(h.shelf.hideCount, 1) << name;
        EXPECT_EQ(h.onboarding.showCount, 1) << name;
        EXPECT_FALSE(h.state->monitor().isStarted()) << name;
    }
}

// Covers show, hide and show again, with the second show arriving while the purge from the hide is
// still waiting.
TEST(AppStatePresentation, TogglingShowsThenHidesAndAQuickThirdToggleKeepsTheCaches)
{
    AppStateHarness h;
    // A purge lowers the image cache's limits; untouched they stay at 96.
    const ThumbnailImageMemoryCache& images = h.state->thumbnailService().caches().imageCache;
    // With this style the purge waits 0.36 s, so the 0.2 s advanced below falls inside the wait.
    h.preferences->setShelfAnimationStyle(ShelfAnimationStyle::slide);

    h.state->toggleShelf();
    EXPECT_TRUE(h.shelf.visible);
    EXPECT_TRUE(h.state->shelfJobs().hasPendingPostPresentationRefresh());
    h.state->toggleShelf();
    EXPECT_FALSE(h.shelf.visible);
    EXPECT_FALSE(h.state->shelfJobs().hasPendingPostPresentationRefresh());
    EXPECT_TRUE(h.state->shelfJobs().hasPendingShelfCachePurge());
    h.clock.advance(0.2);
    h.state->toggleShelf(); // shown again before the purge ran
    EXPECT_FALSE(h.state->shelfJobs().hasPendingShelfCachePurge());
    // Far beyond the purge delay: a purge that had survived the second show would have lowered the
    // limit by now.
    h.clock.advance(5);
    EXPECT_EQ(images.countLimit(), 96);
    EXPECT_EQ(h.shelf.showCount, 2);
}

// The remembered application is the paste target. It is replaced only when another program is in
// front, so neither this program's own window nor the lack of an active window erases it.
TEST(AppStatePresentation, ShowingRemembersTheFrontmostApplicationUnlessItIsThisProgram)
{
    AppStateHarness h;
    const RunningApplication editor = application(QStringLiteral("org.gnome.TextEditor"), 11);
    h.windows.active = editor;
    h.state->showShelf();
    EXPECT_EQ(h.autoPaste->targetApplication(), editor);

    h.state->hideShelf();
    h.windows.active = application(h.windows.ownIdentifier, 12);
    h.state->showShelf();
    EXPECT_EQ(h.autoPaste->targetApplication(), editor);

    h.state->hideShelf();
    // No active window at all, which must be handled apart from finding this program's own.
    h.windows.active.reset();
    h.state->showShelf();
    EXPECT_EQ(h.autoPaste->targetApplication(), editor);
}

// Folder, search text and tokens are reset by showing, while the selected clip id is kept. The
// checks read the state right after the call, before the clock moves.
TEST(AppStatePresentation, EachShowStartsFreshInTheHistoryFolderButKeepsTheSelection)
{
    AppStateHarness h;
    const ClipCategory folder = h.preferences->addCategory(QStringLiteral("Work"), ClipFolderColor::blue, std::nullopt);
    // Belongs to no clip in the store, so its survival shows that showing does not itself check
    // the id against the list.
    const QUuid selected = QUuid::createUuid();
    h.state->selection().setSelectedCategory(folder);
    h.state->selection().setSearchText(QStringLiteral("invoice"));
    h.state->selection().setSearchTokens({ ClipSearchToken { ClipSearchToken::Scope::kind, QStringLiteral("image"), QStringLiteral("Image"), {} } });
    h.state->selection().setSelectedClipID(selected);
    const QUuid before = h.state->selection().presentationID();

    h.state->showShelf();
    EXPECT_EQ(h.state->selection().selectedCategory(), ClipCategory::history());
    EXPECT_TRUE(h.state->selection().searchText().isEmpty());
    EXPECT_TRUE(h.state->selection().searchTokens().isEmpty());
    EXPECT_EQ(h.state->selection().selectedClipID(), selected);
    // The id changes with a showing, which sets one presentation apart from the one before.
    EXPECT_NE(h.state->selection().presentationID(), before);
}

// The first showing after a launch opens on the newest card, as later ones do.
TEST(AppStatePresentation, TheFirstShowingSelectsTheNewestCardLikeLaterOnes)
{
    AppStateHarness h;
    h.addTextClip(QStringLiteral("older"));
    const ClipItemPtr newest = h.addTextClip(QStringLiteral("newest"));
    for (int showing = 1; showing <= 2; ++showing) {
        SCOPED_TRACE(showing);
        // Cleared in both rounds, so the selection found afterwards must come from this showing
        // and not from the last.
        h.state->selection().setSelectedClipID(std::nullopt);
        h.state->showShelf();
        // Advancing by zero runs what is already due without letting time pass; the selection is
        // made in such a queued turn.
        h.clock.advance(0);
        EXPECT_EQ(h.state->selection().selectedClipID(), newest->id());
        h.state->hideShelf();
        // Lets the work queued by the hide finish before the next round.
        h.clock.advance(1);
    }
}

TEST(AppStatePresentation, ShelfHeightFollowsTheSizeAtShowAndWhileVisible)
{
    const std::pair<ShelfSize, double> sizes[] = { { ShelfSize::small, 446.56 }, { ShelfSize::medium, 490.0 }, { ShelfSize::large, 533.44 } };
    AppStateHarness h;
    for (const auto& [size, height] : sizes) {
        h.preferences->setShelfSize(size);
        h.state->showShelf();
        // A height that was never passed reads as 0 and fails the check, where reading an empty
        // optional would be undefined.
        EXPECT_DOUBLE_EQ(h.shelf.lastShowHeight.value_or(0), height);
        h.state->hideShelf();
    }
    // Hidden: a size change waits for the next show.
    h.preferences->setShelfSize(ShelfSize::small);
    h.clock.advance(0);
    EXPECT_TRUE(h.shelf.heightUpdates.isEmpty());
    // Visible: the preference change re-frames it, one turn after the notice.
    h.state->showShelf();
    h.preferences->setShelfSize(ShelfSize::large);
    // Still empty straight after the setter: the change is applied in a later turn, which the zero
    // advance below runs.
    EXPECT_TRUE(h.shelf.heightUpdates.isEmpty());
    QSignalSpy preferencesApplied(h.state.get(), &AppState::preferencesApplied);
    h.clock.advance(0);
    EXPECT_EQ(h.shelf.heightUpdates, QList<double> { 533.44 });
    EXPECT_GE(preferencesApplied.count(), 1);

    // The sync stamp every copy renews is no change to apply.
    preferencesApplied.clear();
    h.preferences->setLastICloudSyncPreparedAt(h.clock.now());
    h.clock.advance(0);
    // The spy was emptied first, so a single notice caused by the stamp would show here. The count
    // of height updates stays at one for the same reason.
    EXPECT_EQ(preferencesApplied.count(), 0);
    EXPECT_EQ(h.shelf.heightUpdates.size(), 1);
}

// Completing onboarding stores the flag, starts the clipboard monitor, closes the window, queues
// the preload and shows the shelf. A second call must repeat the last three without harm.
TEST(AppStatePresentation, CompletingOnboardingStartsCaptureOnceAndShowsTheShelf)
{
    AppStateHarness h({ .onboarded = false });
    h.onboarding.open = true;
    h.state->completeOnboarding();
    EXPECT_TRUE(h.preferences->hasCompletedOnboarding());
    EXPECT_EQ(h.defaults.integer(QStringLiteral("onboardingVersion")), 13);
    EXPECT_TRUE(h.state->monitor().isStarted());
    EXPECT_FALSE(h.onboarding.open);
    EXPECT_TRUE(h.state->shelfJobs().hasPendingShelfPreload());
    EXPECT_EQ(h.shelf.showCount, 1);

    // Again (already complete): still closes, preloads and shows.
    h.onboarding.open = true;
    h.state->completeOnboarding();
    EXPECT_FALSE(h.onboarding.open);
    // Both calls closed the window, the second although onboarding was already marked complete.
    EXPECT_EQ(h.onboarding.closeCount, 2);
    EXPECT_TRUE(h.state->shelfJobs().hasPendingShelfPreload());
    EXPECT_EQ(h.shelf.showCount, 2);
}

// ---------------------------------------------------------------------------
// Timed jobs

// The search texts of the whole history are made for searches typed in the
// shelf: a run that has not shown it holds none of them.
TEST(AppStateTimedTasks, SearchTextsAreLaidOutOnlyAfterTheShelfHasBeenShown)
{
    AppStateHarness h;
    for (int i = 0; i < 3; ++i)
        h.addTextClip(QStringLiteral("note %1").arg(i));
    // Read afresh at each call, so the same expression serves before and after the showing.
    const auto foldedCount = [&] { return h.store().search().searchColumnRows(); };
    // Half a minute without a showing must not trigger the work, so it is tied to the shelf and
    // not to elapsed time.
    h.clock.advance(30);
    EXPECT_EQ(foldedCount(), 0);

    h.state->showShelf();
    h.clock.advance(3);
    EXPECT_EQ(foldedCount(), h.store().clips().size());
}

TEST(AppStateTimedTasks, AfterShowingItPollsTheClipboardThenRefreshesOnceWithinFourSeconds)
{
    // The store keeps its list live and syncs through the drive coordinator:
    // the refresh asks that coordinator for a pass.
    {
        // Uses a harness of its own in an inner scope, so the poll is tested apart from the
        // refresh and its sync requests.
        AppStateHarness h;
        const qsizetype clipsBefore = h.store().clips().size();
        h.pasteboard.setContent({ { QStringLiteral("UTF8_STRING"), QByteArray("copied just before opening") } });
        h.state->showShelf();
        // The poll is due 0.25 s after the show: nothing is found at 0.24 s, and the copy is there
        // at 0.26 s.
        h.clock.advance(0.24);
        EXPECT_EQ(h.store().clips().size(), clipsBefore);
        h.clock.advance(0.02);
        ASSERT_EQ(h.store().clips().size(), clipsBefore + 1); // the poll found the copy
        EXPECT_EQ(h.store().payloadAccess().plainText(*h.store().clips().first()), QStringLiteral("copied just before opening"));
    }
    AppStateHarness h({ .withSync = true });
    ASSERT_NE(h.coordinator, nullptr);
    auto syncRequests = [&] { return h.coordinator->count(QStringLiteral("requestSync")); };
    // Building the harness may already have asked for a sync, so later counts are measured from
    // here.
    const int requestsBefore = syncRequests();
    h.state->showShelf();
    h.clock.advance(1.44);
    EXPECT_FALSE(h.state->shelfJobs().lastShelfPresentationRefreshAt());
    h.clock.advance(0.02);
    // The clock stands at 1.46 s and the refresh ran at 1.45 s, hence the stamp 0.01 s in the
    // past. The stamp is the time the job was due, not the end of the advance.
    EXPECT_EQ(h.state->shelfJobs().lastShelfPresentationRefreshAt(), h.clock.now().addingSeconds(-0.01));
    EXPECT_EQ(syncRequests(), requestsBefore + 1);
    EXPECT_FALSE(h.state->shelfJobs().hasPendingPostPresentationRefresh());

    // A second show within 4 s of that refresh does not refresh again.
    h.state->hideShelf();
    h.clock.advance(1.0);
    const auto firstRefresh = h.state->shelfJobs().lastShelfPresentationRefreshAt();
    h.state->showShelf();
    h.clock.advance(1.5);
    // Counted from the first show, the second comes at 2.46 s and its refresh would be due at 3.91
    // s. That is 2.46 s after the refresh at 1.45 s, inside the 4 s limit, so the job ends without
    // asking for a sync.
    EXPECT_EQ(h.state->shelfJobs().lastShelfPresentationRefreshAt(), firstRefresh);
    EXPECT_EQ(syncRequests(), requestsBefore + 1);
    EXPECT_FALSE(h.state->shelfJobs().hasPendingPostPresentationRefresh());
    // Later than that, it does.
    h.state->hideShelf();
    h.clock.advance(4);
    h.state->showShelf();
    h.clock.advance(1.5);
    // The third show comes at 7.96 s, so its refresh falls due at 9.41 s, nearly 8 s after the
    // first, and goes ahead.
    EXPECT_EQ(syncRequests(), requestsBefore + 2);
}

// Three separate reasons make the refresh skip itself: a recent activation reload, a recent store
// reload and a sync in progress. The job still comes due each time; it just leaves no stamp and
// sends no request.
TEST(AppStateTimedTasks, RecentReloadsAndRunningSyncSkipTheRefresh)
{
    struct Case {
        const char* name;
        std::function<void(AppStateHarness&)> before;
    };
    // The refresh looks back from 1.45 s after the show, so each case subtracts that from the age
    // it wants. Advancing 0.05 s before the show makes the activation reload 1.5 s old at the
    // check, and 1.05 s makes the store reload 2.5 s old.
    const Case cases[] = {
        { "activation reload 1.5 s earlier", [](AppStateHarness& h) { h.state->shelfJobs().reloadAfterActivation(); h.clock.advance(1.5 - 1.45); } },
        { "store reload 2.5 s earlier", [](AppStateHarness& h) { h.store().reloadClips(true, true); h.clock.advance(2.5 - 1.45); } },
        { "sync running", [](AppStateHarness& h) { h.coordinator->onPhase(ICloudSyncPhase::syncing()); } },
    };
    for (const Case& c : cases) {
        AppStateHarness h({ .withSync = true });
        ASSERT_NE(h.coordinator, nullptr);
        c.before(h);
        // Counted after the case's own preparation, because the activation reload asks for a sync
        // itself.
        const int syncRequests = h.coordinator->count(QStringLiteral("requestSync"));
        h.state->showShelf();
        h.clock.advance(1.45);
        EXPECT_FALSE(h.state->shelfJobs().lastShelfPresentationRefreshAt()) << c.name;
        EXPECT_EQ(h.coordinator->count(QStringLiteral("requestSync")), syncRequests) << c.name;
    }
}

TEST(AppStateTimedTasks, ScrollingPostponesTheRefreshUntilQuietAndHidingCancelsIt)
{
    AppStateHarness h;
    h.state->showShelf();
    h.clock.advance(1.0);
    // The user keeps scrolling for two more seconds.
    for (int step = 0; step < 8; ++step) {
        // Stamped before the advance, so the last of the eight stamps is 0.25 s old when the loop
        // ends.
        h.state->shelfJobs().setLastShelfScrollActivityAt(h.clock.now());
        h.clock.advance(0.25);
        EXPECT_FALSE(h.state->shelfJobs().lastShelfPresentationRefreshAt()) << step;
    }
    const Date lastScroll = *h.state->shelfJobs().lastShelfScrollActivityAt();
    // The last scroll was at 2.75 s after the show. This stops at 3.74 s, only 0.99 s of quiet, so
    // the refresh must still be waiting.
    h.clock.advance(0.74);
    EXPECT_FALSE(h.state->shelfJobs().lastShelfPresentationRefreshAt());
    h.clock.advance(0.26); // quiet for 1 s, at the next 0.25 s check
    ASSERT_TRUE(h.state->shelfJobs().lastShelfPresentationRefreshAt());
    // Measures the gap from the stamps themselves, so it holds whichever check let the refresh
    // through.
    EXPECT_GE(h.state->shelfJobs().lastShelfPresentationRefreshAt()->secondsSinceReferenceDate - lastScroll.secondsSinceReferenceDate, 1.0);

    // A second harness, hidden at 1.5 s while the refresh is past its due time but held back by
    // scrolling. Ten quiet seconds later it must still not have run.
    AppStateHarness hidden;
    hidden.state->showShelf();
    hidden.clock.advance(1.0);
    hidden.state->shelfJobs().setLastShelfScrollActivityAt(hidden.clock.now());
    hidden.clock.advance(0.5);
    hidden.state->hideShelf();
    hidden.clock.advance(10);
    EXPECT_FALSE(hidden.state->shelfJobs().lastShelfPresentationRefreshAt());
}

// The limit of the image cache shows whether the purge has run: 96 before, 24 after.
TEST(AppStateTimedTasks, PurgeDelayFollowsTheAnimationStyle)
{
    const std::pair<ShelfAnimationStyle, double> styles[] = {
        { ShelfAnimationStyle::instant, 0.08 }, { ShelfAnimationStyle::slide, 0.36 }, { ShelfAnimationStyle::fade, 0.36 } };
    for (const auto& [style, delay] : styles) {
        AppStateHarness h;
        const ThumbnailImageMemoryCache& images = h.state->thumbnailService().caches().imageCache;
        h.preferences->setShelfAnimationStyle(style);
        h.state->showShelf();
        h.state->hideShelf();
        // Stops 0.01 s short of the delay and then passes it by 0.01 s. For the slide style that
        // is 0.35 s and then 0.37 s.
        h.clock.advance(delay - 0.01);
        EXPECT_EQ(images.countLimit(), 96) << delay;
        h.clock.advance(0.02);
        EXPECT_EQ(images.countLimit(), 24) << delay;
        EXPECT_FALSE(h.state->shelfJobs().hasPendingShelfCachePurge());
    }
}

// Each showing builds its own view, so a hidden shelf lets its old one go
// after the hide and, when memory runs short, its card presentations too; a
// shelf on screen keeps everything it draws.
TEST(AppStateTimedTasks, AHiddenShelfLetsGoOfItsViewAfterTheHideAndOfItsCachesUnderPressure)
{
    AppStateHarness h;
    const ClipItemPtr clip = h.addTextClip(QStringLiteral("one"));
    h.state->showShelf();
    h.clock.advance(1);
    ShelfController& shelf = h.state->shelf();
    // Called for its side effect: asking for a card's inputs stores its presentation in the cache,
    // which gives the pressure checks something to drop.
    shelf.cards().cardInputs(clip);
    ASSERT_EQ(shelf.cards().presentationCache().count(), 1);

    for (const MemoryPressureLevel level : { MemoryPressureLevel::warning, MemoryPressureLevel::critical })
        h.memoryPressure.raise(level);
    // Neither pressure level may take anything from a shelf that is on screen.
    EXPECT_EQ(shelf.cards().presentationCache().count(), 1);
    EXPECT_EQ(h.shelf.rootViewReleases, 0);

    h.state->hideShelf();
    h.clock.advance(1);
    EXPECT_EQ(h.shelf.rootViewReleases, 1);
    // The purge after a hide releases the view but keeps the card presentations; only memory
    // pressure on a hidden shelf drops those.
    EXPECT_EQ(shelf.cards().presentationCache().count(), 1);

    h.memoryPressure.raise(MemoryPressureLevel::warning);
    EXPECT_EQ(shelf.cards().presentationCache().count(), 0);
    // The pressure handler asks for the release again although the view was already let go, so the
    // count goes up.
    EXPECT_EQ(h.shelf.rootViewReleases, 2);

    // Closed by the panel itself (a click elsewhere): the same trim follows.
    h.state->showShelf();
    // A plain object is enough here: it only has to be the same one when the monitors are
    // installed and removed.
    const QObject showing;
    shelf.installEventMonitors(&showing);
    // Shorter than the 0.25 s to the clipboard poll, so the work queued by the showing is still
    // pending when the shelf closes.
    h.clock.advance(0.1);
    // The flag is set directly and hideShelf is not called, so the clean-up has to be started by
    // the removal of the event monitors.
    h.shelf.visible = false;
    shelf.removeEventMonitors(&showing);
    EXPECT_FALSE(h.state->shelfJobs().hasPendingPostPresentationRefresh());
    h.clock.advance(1);
    EXPECT_EQ(h.shelf.rootViewReleases, 3);
}

// A purge cuts the image cache to 24 entries and spares the sixteen newest history clips. The
// images are inserted so that dropping simply the oldest would give a different result.
TEST(AppStateTimedTasks, PurgeKeepsTheFirstSixteenHistoryClipsOnly)
{
    AppStateHarness h;
    // Filled oldest first, while the store lists its newest clip first.
    QList<ClipItemPtr> added;
    for (int i = 0; i < 20; ++i)
        added.append(h.addTextClip(QStringLiteral("clip %1").arg(i)));
    // The newest clip goes to a user folder: it is never in the kept set.
    const ClipCategory folder = h.preferences->addCategory(QStringLiteral("Work"), ClipFolderColor::blue, std::nullopt);
    h.store().edits().moveClipToFolder(added.last(), folder);
    h.clock.advance(1);

    // Every clip has a cached image, oldest first, and ten newer images of
    // other ids follow: the purge must drop six, and drops the unkept first.
    ThumbnailImageMemoryCache& images = h.state->thumbnailService().caches().imageCache;
    for (const ClipItemPtr& clip : added)
        images.insert(clip->id(), QImage(8, 8, QImage::Format_RGB32));
    for (int i = 0; i < 10; ++i)
        images.insert(QUuid::createUuid(), QImage(8, 8, QImage::Format_RGB32));
    // The shelf was never shown here; hiding it queues the purge all the same.
    h.state->hideShelf();
    h.clock.advance(1);

    // Built from the store's order, skipping the clip in the user folder. Of "clip 0" to "clip 19"
    // the last is in the folder, so "clip 18" down to "clip 3" are kept.
    QSet<QUuid> expected;
    for (const ClipItemPtr& clip : h.store().clips())
        if (clip->categoryRaw() == ClipCategory::historyID() && expected.size() < 16)
            expected.insert(clip->id());
    ASSERT_EQ(expected.size(), 16);
    // Thirty images went in and six were dropped. Clips 0, 1, 2 and 19 account for four, so two of
    // the ten other images went too, leaving 16 + 8.
    EXPECT_EQ(images.count(), 24);
    for (const ClipItemPtr& clip : added)
        EXPECT_EQ(images.contains(clip->id()), expected.contains(clip->id())) << clip->previewTitle().toStdString();
    EXPECT_FALSE(h.state->shelfJobs().isHistoryClip(*added.last()));
}

// Covers a preload refused before onboarding, one that ends at once on an empty history, and one
// that hands over to a prewarm.
TEST(AppStateTimedTasks, PreloadWaitsForOnboardingAndWarmsOnlyAnExistingHistory)
{
    AppStateHarness notOnboarded({ .onboarded = false });
    notOnboarded.state->shelfJobs().scheduleShelfPreload();
    EXPECT_FALSE(notOnboarded.state->shelfJobs().hasPendingShelfPreload());

    AppStateHarness h;
    ThumbnailService& thumbnails = h.state->thumbnailService();
    // Connected before any warming starts, so the notice that ends the wait below cannot be
    // missed.
    QSignalSpy notices(&thumbnails, &ThumbnailService::changed);
    h.state->shelfJobs().scheduleShelfPreload();
    h.clock.advance(0.66);
    EXPECT_FALSE(h.state->shelfJobs().hasPendingShelfPreload()); // empty history: nothing to warm

    const ClipItemPtr one = h.addTextClip(QStringLiteral("one"));
    const ClipItemPtr two = h.addTextClip(QStringLiteral("two"));
    h.state->shelfJobs().scheduleShelfPreload();
    // Stops at 0.64 s, before the preload starts; the next step reaches 0.66 s, which was enough
    // for the empty history above to finish.
    h.clock.advance(0.64);
    EXPECT_TRUE(h.state->shelfJobs().hasPendingShelfPreload());
    h.clock.advance(0.02);
    // The prewarm now holds the preload's handle until it has warmed both clips.
    EXPECT_TRUE(h.state->shelfJobs().hasPendingShelfPreload());
    // Warming does not finish by the harness clock alone, so the wait keeps moving that clock
    // while giving the event loop time. Both conditions are needed: the handle must be released
    // and at least one notice must have arrived.
    ASSERT_TRUE(waitUntil([&] {
        h.clock.advance(0.05);
        return !h.state->shelfJobs().hasPendingShelfPreload() && !notices.isEmpty();
    }));
    EXPECT_EQ(thumbnails.textPreview(*one), QStringLiteral("one"));
    EXPECT_EQ(thumbnails.textPreview(*two), QStringLiteral("two"));
}

// ---------------------------------------------------------------------------
// Activation, sync deferral, search, folders

TEST(AppStateActivation, ReloadsAtMostOnceEveryTwoSecondsAndNeverUnderAVisibleShelf)
{
    // Runs with sync, so each reload that goes ahead can be counted as one sync request.
    AppStateHarness h({ .withSync = true });
    ASSERT_NE(h.coordinator, nullptr);
    auto syncRequests = [&] { return h.coordinator->count(QStringLiteral("requestSync")); };
    const int before = syncRequests();
    h.state->shelfJobs().handleAppActivation();
    EXPECT_EQ(syncRequests(), before); // the handler only starts a task
    h.clock.advance(0);
    const auto first = h.state->shelfJobs().lastActivationReloadAt();
    ASSERT_TRUE(first);
    EXPECT_EQ(syncRequests(), before + 1);

    // Within the two seconds, so the second activation is dropped and the old stamp stays.
    h.clock.advance(1.5);
    h.state->shelfJobs().handleAppActivation();
    h.clock.advance(0);
    EXPECT_EQ(h.state->shelfJobs().lastActivationReloadAt(), first);
    EXPECT_EQ(syncRequests(), before + 1);

    h.shelf.visible = true;
    // Moves well past the two seconds, so only the visible shelf can be what holds this activation
    // back.
    h.clock.advance(5);
    h.state->shelfJobs().handleAppActivation();
    h.clock.advance(0);
    EXPECT_EQ(h.state->shelfJobs().lastActivationReloadAt(), first); // not even stamped
    EXPECT_EQ(syncRequests(), before + 1);

    h.shelf.visible = false;
    h.state->shelfJobs().handleAppActivation();
    h.clock.advance(0);
    // Reloads at once, with no time passed since the refused activation. Had that one been
    // stamped, the two-second limit would have blocked this.
    EXPECT_EQ(h.state->shelfJobs().lastActivationReloadAt(), h.clock.now());
    EXPECT_EQ(syncRequests(), before + 2);
}

TEST(AppStateActivation, WithDriveSyncAnActivationAsksForASyncPassInstead)
{
    AppStateHarness h({ .withSync = true });
    ASSERT_NE(h.coordinator, nullptr);
    const int before = h.coordinator->count(QStringLiteral("requestSync"));
    const auto reloadBefore = h.store().lastReloadCompletedAt();
    // Calls the reload itself and not the activation handler, so its effect can be checked without
    // advancing the clock.
    h.state->shelfJobs().reloadAfterActivation();
    EXPECT_EQ(h.coordinator->count(QStringLiteral("requestSync")), before + 1);
    // The unchanged stamp shows that the store did not reload its list on top of asking for a
    // sync.
    EXPECT_EQ(h.store().lastReloadCompletedAt(), reloadBefore);
}

TEST(AppStateActivation, SyncIsDeferredOnlyWhileAVisibleShelfWasJustScrolled)
{
    struct Case {
        const char* name;
        bool visible;
        // Empty means that no scroll was recorded, which is not the same as one zero seconds ago.
        std::optional<double> scrolledSecondsAgo;
        bool defers;
    };
    // The first two cases bracket the limit: 0.5 s ago still counts as scrolling and exactly 1 s
    // no longer does. The last has the freshest scroll possible, so only the hidden shelf can make
    // it false.
    const Case cases[] = {
        { "visible, scrolled 0.5 s ago", true, 0.5, true },
        { "visible, scrolled 1 s ago", true, 1.0, false },
        { "visible, never scrolled", true, std::nullopt, false },
        { "hidden, scrolled just now", false, 0.0, false },
    };
    AppStateHarness h;
    for (const Case& c : cases) {
        h.shelf.visible = c.visible;
        // One harness serves all the cases, so the stamp is written each time; an empty value
        // clears the one left by the case before.
        h.state->shelfJobs().setLastShelfScrollActivityAt(
            c.scrolledSecondsAgo ? std::optional(h.clock.now().addingSeconds(-*c.scrolledSecondsAgo)) : std::nullopt);
        EXPECT_EQ(h.state->shelfJobs().isShelfScrollActive(), c.defers) << c.name;
    }
}

TEST(AppStateSearch, OnlyRealTextOrATokenIsASearch)
{
    AppStateHarness h;
    // A null string and pure white space are no search, while " a " is one despite the spaces
    // around it.
    const std::pair<QString, bool> texts[] = {
        { QString(), false }, { QStringLiteral("  \n\t "), false }, { QStringLiteral(" a "), true } };
    for (const auto& [text, active] : texts) {
        h.state->selection().setSearchText(text);
        EXPECT_EQ(h.state->selection().isSearchActive(), active) << text.toStdString();
    }
    // The text alone would be no search, so the active state that follows is owed to the token.
    h.state->selection().setSearchText(QStringLiteral(" "));
    h.state->selection().setSearchTokens({ ClipSearchToken { ClipSearchToken::Scope::kind, QStringLiteral("link"), QStringLiteral("Link"), {} } });
    EXPECT_TRUE(h.state->selection().isSearchActive());
}

TEST(AppStateSearch, TextSearchSpansFoldersAndDuplicateFolderIdsDoNotFail)
{
    AppStateHarness h;
    const ClipItemPtr inHistory = h.addTextClip(QStringLiteral("invoice march"));
    const ClipItemPtr other = h.addTextClip(QStringLiteral("holiday plans"));
    const ClipItemPtr inFolder = h.addTextClip(QStringLiteral("invoice april"));
    const ClipCategory work = h.preferences->addCategory(QStringLiteral("Work"), ClipFolderColor::blue, std::nullopt);
    QList<ClipCategory> categories = h.preferences->categories();
    categories.append(ClipCategory { work.id, QStringLiteral("Work again"), ClipFolderColor::red, std::nullopt });
    // Leaves two folders with the same id in the list; fetching by folder and searching must both
    // cope with that.
    h.preferences->setCategories(categories);
    h.store().edits().moveClipToFolder(inFolder, work);
    h.clock.advance(1);

    h.state->selection().setSelectedCategory(work);
    EXPECT_EQ(h.state->fetchVisibleClips(), ClipItemList { inFolder });
    h.state->selection().setSearchText(QStringLiteral("invoice"));
    const ClipItemList found = h.state->fetchVisibleClips();
    // The folder is still selected, yet the match in the history is found as well. Two results
    // also mean that "holiday plans" was left out.
    EXPECT_EQ(found.size(), 2);
    EXPECT_TRUE(found.contains(inHistory) && found.contains(inFolder));
    h.state->selection().setSearchText(QString());
    // Clearing the text brings back the view limited to the selected folder.
    EXPECT_EQ(h.state->fetchVisibleClips(), ClipItemList { inFolder });
    Q_UNUSED(other);
}

// The selection holds its own copy of the folder, which is refreshed by id when the preferences
// change. Other folders' changes leave it alone, and so does the folder's removal.
TEST(AppStateFolders, RefreshingTheSelectedFolderPicksUpRenamesOnly)
{
    AppStateHarness h;
    const ClipCategory work = h.preferences->addCategory(QStringLiteral("Work"), ClipFolderColor::blue, std::nullopt);
    const ClipCategory home = h.preferences->addCategory(QStringLiteral("Home"), ClipFolderColor::green, std::nullopt);
    h.state->selection().setSelectedCategory(work);

    // Rewrites the whole list through the setter, so the selection learns of the new name only
    // from the preference change.
    auto rename = [&](const QString& id, const QString& name) {
        QList<ClipCategory> categories = h.preferences->categories();
        for (ClipCategory& category : categories)
            if (category.id == id)
                category.displayName = name;
        h.preferences->setCategories(categories);
        h.clock.advance(0); // the preference change refreshes the selection
    };
    rename(home.id, QStringLiteral("House"));
    EXPECT_EQ(h.state->selection().selectedCategory().displayName, QStringLiteral("Work"));
    rename(work.id, QStringLiteral("Office"));
    EXPECT_EQ(h.state->selection().selectedCategory().displayName, QStringLiteral("Office"));
    h.preferences->removeCategory(work.id);
    h.clock.advance(0);
    // With no folder of that id left to copy from, the selection keeps the last known name and id
    // and does not fall back to the history.
    EXPECT_EQ(h.state->selection().selectedCategory().displayName, QStringLiteral("Office"));
    EXPECT_EQ(h.state->selection().selectedCategory().id, work.id);
}

// ---------------------------------------------------------------------------
// Auto-paste explanation

TEST(AppStateAutoPaste, TheExplanationSpeaksOfXTestAndWaylandAndOpensOnce)
{
    AppStateHarness h;
    // Nothing is built until it is first asked for.
    EXPECT_EQ(h.state->autoPasteExplanation(), nullptr);
    h.state->openAccessibilitySettings();
    QWidget* window = h.state->autoPasteExplanation();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    auto* box = qobject_cast<QMessageBox*>(window);
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->informativeText().contains(QStringLiteral("Ctrl+V through the X server's XTest extension")));
    EXPECT_TRUE(box->informativeText().contains(QStringLiteral("Wayland")));
    // Must not block the onboarding or settings window that it was opened from.
    EXPECT_EQ(box->windowModality(), Qt::NonModal);

    // Asked again (the onboarding step, then the settings page): the same window.
    h.state->openAccessibilitySettings();
    EXPECT_EQ(h.state->autoPasteExplanation(), window);
    // Closed by the user, it is made afresh next time.
    window->close();
    // Closing only queues the deletion of the window, and Qt holds such deletions until control
    // returns to an event loop. The test never returns to one, so it delivers them by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(h.state->autoPasteExplanation(), nullptr);
    h.state->openAccessibilitySettings();
    // Only checked for not being null: a new window may be given the address of the deleted one,
    // so comparing pointers would prove nothing.
    EXPECT_NE(h.state->autoPasteExplanation(), nullptr);
}
