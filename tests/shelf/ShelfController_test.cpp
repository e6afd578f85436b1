#include "shelf/ShelfController.h"

#include "model/ClipItem.h"
#include "shelf/rail/RailSpring.h"
#include "store/ClipDeletion.h"
#include "store/ClipEdits.h"
#include "store/ClipSearch.h"
#include "support/shelf/FakeShelfHost.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace vorlen::test {
namespace {

struct ShelfControllerTest : ::testing::Test {
    FakeShelfHost host;
    std::unique_ptr<ShelfController> shelf;
    // A pass that reached its round limit fails the test that ran it.
    int expectedUnsettledPasses = 0;

    void TearDown() override
    {
        if (shelf) {
            EXPECT_EQ(shelf->unsettledPasses(), expectedUnsettledPasses);
        }
    }

    // Texts copied in order; the last is the newest and comes first on the rail.
    void make(const QStringList& texts)
    {
        for (const QString& text : texts)
            host.addText(text);
        shelf = std::make_unique<ShelfController>(host.services());
        settle();
    }
    void settle() { host.manualClock.advance(0); }
    QStringList titles() const
    {
        QStringList result;
        for (const ClipItemPtr& clip : shelf->displayedClips())
            result.append(clip->previewTitle());
        return result;
    }
    ClipItemPtr clip(const QString& title) const
    {
        for (const ClipItemPtr& c : host.clipStore->clips())
            if (c->previewTitle() == title)
                return c;
        return nullptr;
    }
    static QList<QUuid> idsOf(const ClipItemList& clips) { return RailController::idsOf(clips); }
};

// After a launch the clips may reach the shelf only with its first showing
// (the store still loading, or nothing copied yet): that showing opens on the
// newest card like every later one.
TEST_F(ShelfControllerTest, AShowingWhoseClipsArriveWithItSelectsTheFirstCardLikeLaterOnes)
{
    for (const bool clipsArriveLater : { true, false }) {
        SCOPED_TRACE(clipsArriveLater);
        shelf.reset();
        host.selection.setSelectedClipID(std::nullopt);
        if (!clipsArriveLater)
            host.addText(QStringLiteral("older"));
        shelf = std::make_unique<ShelfController>(host.services());
        settle();
        host.presentShelf();
        if (clipsArriveLater)
            host.addText(QStringLiteral("newest"));
        settle();
        const ClipItemPtr first = shelf->displayedClips().value(0);
        ASSERT_TRUE(first);
        EXPECT_EQ(host.selection.selectedClipID(), first->id());
        ASSERT_TRUE(shelf->rail().scrollRequest());
        EXPECT_EQ(shelf->rail().scrollRequest()->id, first->id());
    }
}

// Capture starts as onboarding ends, so the first copy (what was on the
// clipboard all along) may reach a first showing that opened empty: the card
// comes selected, as a showing's first card is. A card that comes to a rail
// with a selection leaves it alone.
TEST_F(ShelfControllerTest, TheFirstCardToReachAnEmptyShowingIsSelected)
{
    make({});
    host.presentShelf();
    settle();
    ASSERT_FALSE(host.selection.selectedClipID());
    host.addText(QStringLiteral("on the clipboard all along"));
    settle();
    const ClipItemPtr first = shelf->displayedClips().value(0);
    ASSERT_TRUE(first);
    EXPECT_EQ(host.selection.selectedClipID(), first->id());

    host.addText(QStringLiteral("copied next"));
    settle();
    EXPECT_EQ(host.selection.selectedClipID(), first->id());
}

// The displayed list holds a handle for every clip of a folder: the rail
// lays it out and places a showing without a copy of its own, so a hidden
// shelf keeps the history's handles once.
TEST_F(ShelfControllerTest, AShowingPlacesTheRailOnTheDisplayedListWithoutCopyingIt)
{
    make({ "one", "two", "three" });
    host.presentShelf();
    settle();
    ASSERT_EQ(shelf->rail().clips().size(), 3);
    EXPECT_EQ(shelf->rail().clips().constData(), shelf->displayedClips().constData());
    host.addText(QStringLiteral("four"));
    settle();
    ASSERT_EQ(shelf->rail().clips().size(), 4);
    EXPECT_EQ(shelf->rail().clips().constData(), shelf->displayedClips().constData());
}

TEST_F(ShelfControllerTest, ANewShowingSyncsTheListFirstThenSelectsItsFirstCardAtTheLeadingEdgeWithoutAnimation)
{
    make({ "alpha one", "beta two", "alpha three" });
    host.selection.setSearchText(QStringLiteral("beta"));
    settle();
    ASSERT_EQ(titles(), QStringList { "beta two" });
    shelf->cards().setPreviewingClipID(clip("beta two")->id());
    shelf->cards().pointerTracker().updateHover(true, clip("beta two")->id(), host.manualClock.now());

    host.presentShelf();
    settle();

    EXPECT_EQ(titles(), (QStringList { "alpha three", "beta two", "alpha one" }));
    EXPECT_EQ(host.selection.selectedClipID(), clip("alpha three")->id());
    ASSERT_TRUE(shelf->rail().scrollRequest());
    EXPECT_EQ(shelf->rail().scrollRequest()->id, clip("alpha three")->id());
    EXPECT_EQ(shelf->rail().scrollRequest()->anchor, RailScrollAnchor::leading);
    EXPECT_FALSE(shelf->rail().scrollRequest()->animated);
    EXPECT_FALSE(shelf->cards().previewingClipID());
    EXPECT_FALSE(shelf->cards().pointerTracker().hoveredClipID);
}

TEST_F(ShelfControllerTest, AStorePublicationThatKeepsTheIdsReplacesNothingAndDoesNotMoveTheRail)
{
    make({ "one", "two" });
    shelf->rail().geometry().viewportWidth = 1000;
    host.manualClock.advance(1);
    const ClipItemList before = shelf->displayedClips();
    QSignalSpy replaced(shelf.get(), &ShelfController::displayedClipsChanged);
    QSignalSpy scrolled(&shelf->rail(), &RailController::scrollRequested);

    host.clipStore->edits().renameClip(clip("one"), QStringLiteral("renamed"));
    host.manualClock.advance(1);

    EXPECT_EQ(replaced.count(), 0);
    EXPECT_EQ(scrolled.count(), 0);
    EXPECT_EQ(shelf->displayedClips(), before);
}

TEST_F(ShelfControllerTest, ANewClipReplacesTheListAndPositionsTheRailAfterTheDelay)
{
    make({ "one", "two" });
    host.manualClock.advance(1);
    QSignalSpy scrolled(&shelf->rail(), &RailController::scrollRequested);

    host.insertText(QStringLiteral("three"));
    host.manualClock.advance(0);
    EXPECT_EQ(titles(), (QStringList { "three", "two", "one" }));
    EXPECT_EQ(scrolled.count(), 0);
    host.manualClock.advance(RailController::autoPositionDelay);
    ASSERT_EQ(scrolled.count(), 1);
    EXPECT_TRUE(shelf->rail().scrollRequest()->animated);
}

// The store says which clips came, left or moved; the shelf applies that to
// its list instead of searching the store again, and the list comes out as
// a search would give it. Each step runs in a folder it touches and, where it
// matters, in one it does not.
TEST_F(ShelfControllerTest, TheStoresArrivalsRemovalsAndMovesReachTheListWithoutASearch)
{
    make({ "one", "two", "three" });
    const ClipCategory work = host.prefs->addCategory(QStringLiteral("Work"), ClipFolderColor::blue, std::nullopt);
    const ClipCategory history = ClipCategory::history();
    settle();
    struct Step {
        const char* what;
        ClipCategory shown;
        std::function<void()> act;
        QStringList expected;
    };
    const std::vector<Step> steps {
        { "a copy arrives", history, [&] { host.insertText(QStringLiteral("four")); }, { "four", "three", "two", "one" } },
        { "a copy again moves its clip to the head", history, [&] { host.insertText(QStringLiteral("two")); },
            { "two", "four", "three", "one" } },
        { "a deletion", history, [&] { host.clipStore->deletion().deleteClip(clip("three")); }, { "two", "four", "one" } },
        { "a clip leaves for a folder not shown", history, [&] { host.clipStore->edits().moveClipToFolder(clip("four"), work); },
            { "two", "one" } },
        { "a clip comes to the folder shown", work, [&] { host.clipStore->edits().moveClipToFolder(clip("one"), work); },
            { "four", "one" } },
        { "a copy arrives in another folder", work, [&] { host.insertText(QStringLiteral("five")); }, { "four", "one" } },
        { "a clip is put first in its folder", work, [&] { host.clipStore->edits().restoreClip(clip("one")); }, { "one", "four" } },
        { "a clip goes back to the history", history,
            [&] { host.clipStore->edits().moveClipToFolder(clip("four"), history); }, { "four", "five", "two" } },
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        if (host.selection.selectedCategory().id != step.shown.id) {
            const quint64 before = shelf->storeQueries();
            host.selection.setSelectedCategory(step.shown);
            settle();
            EXPECT_EQ(shelf->storeQueries(), before + 1) << "a folder switch searches the store";
        }
        const quint64 queries = shelf->storeQueries();
        const quint64 generation = shelf->displayedGeneration();
        const QStringList before = titles();
        step.act();
        settle();
        EXPECT_EQ(titles(), step.expected);
        EXPECT_EQ(shelf->storeQueries(), queries);
        EXPECT_EQ(shelf->displayedGeneration() != generation, before != step.expected) << "a new list only for a change";
        EXPECT_EQ(idsOf(shelf->displayedClips()), idsOf(shelf->visibleClips()));
    }
}

// Under a search, whether a clip that came or moved is a hit is the
// search's to say; a clip that left goes without one.
TEST_F(ShelfControllerTest, UnderASearchOnlyRemovalsAreAppliedAndArrivalsSearchAgain)
{
    make({ "apple one", "pear two", "apple three" });
    host.selection.setSearchText(QStringLiteral("apple"));
    settle();
    ASSERT_EQ(titles(), (QStringList { "apple three", "apple one" }));

    quint64 queries = shelf->storeQueries();
    host.clipStore->deletion().deleteClip(clip("apple one"));
    settle();
    EXPECT_EQ(titles(), QStringList { "apple three" });
    EXPECT_EQ(shelf->storeQueries(), queries);

    host.insertText(QStringLiteral("apple four"));
    host.insertText(QStringLiteral("pear five"));
    settle();
    EXPECT_EQ(titles(), (QStringList { "apple four", "apple three" }));
    EXPECT_EQ(shelf->storeQueries(), queries + 1) << "one search answers both arrivals";

    queries = shelf->storeQueries();
    host.selection.setSearchText(QStringLiteral("pear"));
    settle();
    EXPECT_EQ(titles(), (QStringList { "pear five", "pear two" }));
    EXPECT_EQ(shelf->storeQueries(), queries + 1);
}

// A search answered while the launch's search texts were being made looked
// at the newest clips alone: once the store says they are in, the shelf
// searches again; with no search typed there is nothing to ask.
TEST_F(ShelfControllerTest, TheStoresWordThatTheSearchTextsAreInSearchesAgainUnderASearchOnly)
{
    make({ "apple one", "pear two" });
    quint64 queries = shelf->storeQueries();
    emit host.clipStore->searchTextsPrepared();
    settle();
    EXPECT_EQ(shelf->storeQueries(), queries);

    host.selection.setSearchText(QStringLiteral("apple"));
    settle();
    queries = shelf->storeQueries();
    emit host.clipStore->searchTextsPrepared();
    settle();
    EXPECT_EQ(shelf->storeQueries(), queries + 1);
    EXPECT_EQ(titles(), QStringList { "apple one" });
}

// A list the store replaced without saying how (a reload) is searched for
// again, and news that came in the same turn as a folder switch is answered
// by the switch's one search.
TEST_F(ShelfControllerTest, AReplacedListOrAFolderSwitchWithNewsIsSearchedOnce)
{
    make({ "one", "two" });
    quint64 queries = shelf->storeQueries();
    host.clipStore->reloadClips(false, false);
    settle();
    EXPECT_EQ(shelf->storeQueries(), queries + 1);
    EXPECT_EQ(titles(), (QStringList { "two", "one" }));

    const ClipCategory work = host.prefs->addCategory(QStringLiteral("Work"), ClipFolderColor::blue, std::nullopt);
    settle();
    queries = shelf->storeQueries();
    host.insertText(QStringLiteral("three"));
    host.clipStore->edits().moveClipToFolder(clip("one"), work);
    host.selection.setSelectedCategory(work);
    settle();
    EXPECT_EQ(titles(), QStringList { "one" });
    EXPECT_EQ(shelf->storeQueries(), queries + 1);
}

// Hooks that keep announcing to each other would hold the event loop; the
// pass stops at its limit, says so and counts it, which fails any test that
// gets there (see TearDown).
TEST_F(ShelfControllerTest, APassThatNeverSettlesStopsAtItsLimitAndIsCounted)
{
    make({ "alpha", "beta" });
    // Each new list flips the search, whose answer is a new list.
    QObject::connect(shelf.get(), &ShelfController::displayedClipsChanged, shelf.get(), [this] {
        const bool alpha = host.selection.searchText() == QStringLiteral("alpha");
        host.selection.setSearchText(alpha ? QStringLiteral("beta") : QStringLiteral("alpha"));
    });
    host.selection.setSearchText(QStringLiteral("alpha"));
    settle();
    EXPECT_EQ(shelf->unsettledPasses(), 1);
    expectedUnsettledPasses = 1;
}

// Clips that arrive at the head of an open rail (copies made while the shelf
// is open, or synced in from another computer) stay in view and the
// selection stays where the user left it: the rail keeps its start while the
// selected card fits beside them, then brings that card to the trailing edge
// and keeps it there for every further arrival. What the selection keeps
// out of view is counted at the leading edge, and the count takes the user
// there. A rail the user scrolled keeps the selected card at its leading edge.
TEST_F(ShelfControllerTest, ClipsArrivingWhileTheShelfIsOpenStayInViewOrAreCounted)
{
    make({ "one", "two", "three" });
    host.presentShelf();
    settle();
    RailController& rail = shelf->rail();
    // Room for three cards and most of a fourth.
    constexpr double viewport = 1000;
    rail.handleViewportWidthChange(viewport);
    host.manualClock.advance(1);
    const QUuid selected = clip("three")->id();
    ASSERT_EQ(host.selection.selectedClipID(), selected);
    // Positions the rail as the view does on a request, and says where.
    const auto positionedOn = [&]() -> std::pair<QString, RailScrollAnchor> {
        settle();
        host.manualClock.advance(RailController::autoPositionDelay);
        const std::optional<RailScrollRequest>& request = rail.scrollRequest();
        if (!request)
            return { QString(), RailScrollAnchor::center };
        const qsizetype index = *rail.geometry().index(request->id);
        rail.setContentOffset(RailScrollRequest::targetOffset(RailMetrics::frame(index), request->anchor, viewport,
            rail.geometry().contentWidth()));
        return { rail.clips().at(index)->previewTitle(), request->anchor };
    };

    host.insertText(QStringLiteral("four"));
    EXPECT_EQ(positionedOn(), std::pair(QStringLiteral("four"), RailScrollAnchor::leading));
    host.insertText(QStringLiteral("five"));
    EXPECT_EQ(positionedOn(), std::pair(QStringLiteral("five"), RailScrollAnchor::leading));
    EXPECT_EQ(rail.newClipsBeforeView(), 0);
    // So many that the selected card would leave the view: it stands at the
    // trailing edge, and stays there as more come.
    for (const char* text : { "six", "seven", "eight", "nine", "ten" }) {
        host.insertText(QString::fromLatin1(text));
        EXPECT_EQ(positionedOn(), std::pair(QStringLiteral("three"), RailScrollAnchor::trailingInset)) << text;
        EXPECT_EQ(host.selection.selectedClipID(), selected) << text;
    }
    // Seven arrived; the two nearest the selected card show, the five newest
    // (the fifth in part) are counted at the leading edge.
    EXPECT_EQ(rail.newClipsBeforeView(), 5);

    // The user scrolls: arrivals no longer move the rail from the selected card.
    QSignalSpy counted(&rail, &RailController::newClipsBeforeViewChanged);
    rail.handleScrollWheelEvent(ShelfScrollEvent { .dx = -40 });
    host.manualClock.advance(RailController::scrollEndDelay);
    host.insertText(QStringLiteral("eleven"));
    EXPECT_EQ(positionedOn(), std::pair(QStringLiteral("three"), RailScrollAnchor::leading));
    EXPECT_EQ(rail.newClipsBeforeView(), 8);
    EXPECT_GE(counted.count(), 1);

    // The count takes the user to the newest, which is selected there; seen,
    // the clips are no longer new.
    rail.goToNewClips();
    EXPECT_EQ(host.selection.selectedClipID(), clip("eleven")->id());
    ASSERT_TRUE(rail.scrollRequest());
    EXPECT_EQ(rail.scrollRequest()->anchor, RailScrollAnchor::leading);
    rail.setContentOffset(0);
    EXPECT_EQ(rail.newClipsBeforeView(), 0);
    rail.setContentOffset(800);
    EXPECT_EQ(rail.newClipsBeforeView(), 0);
}

// With no showing on screen the store's changes cost the shelf nothing: the
// list waits, and the next showing brings it up to date as it begins (before
// its view is made), dropping what left and opening on the newest card.
TEST_F(ShelfControllerTest, WhileNoShowingIsOnScreenTheListWaitsForTheNextShowing)
{
    make({ "one", "two" });
    const QObject showing;
    shelf->installEventMonitors(&showing);
    shelf->removeEventMonitors(&showing);
    ASSERT_TRUE(shelf->isDormant());
    const ClipItemPtr gone = clip("one");
    shelf->cards().cardInputs(gone);
    const quint64 generation = shelf->displayedGeneration();

    host.insertText(QStringLiteral("three"));
    host.clipStore->deletion().deleteClip(gone);
    // A folder refreshed as it stands runs a pass while away; the list still waits.
    host.selection.setSelectedCategory(host.selection.selectedCategory());
    host.manualClock.advance(1);
    EXPECT_EQ(titles(), (QStringList { "two", "one" }));
    EXPECT_EQ(shelf->displayedGeneration(), generation);
    EXPECT_TRUE(shelf->isListStale());

    host.presentShelf();
    EXPECT_EQ(titles(), (QStringList { "three", "two" }));
    EXPECT_FALSE(shelf->isDormant());
    EXPECT_FALSE(shelf->cards().presentationCache().contains(gone->id()));
    settle();
    EXPECT_EQ(titles(), (QStringList { "three", "two" }));
    EXPECT_EQ(host.selection.selectedClipID(), clip("three")->id());
    ASSERT_TRUE(shelf->rail().scrollRequest());
    EXPECT_EQ(shelf->rail().scrollRequest()->id, clip("three")->id());
    EXPECT_FALSE(shelf->rail().scrollRequest()->animated);

    // Back on screen, the next copy reaches the rail in the same turn.
    shelf->installEventMonitors(&showing);
    host.insertText(QStringLiteral("four"));
    settle();
    EXPECT_EQ(titles(), (QStringList { "four", "three", "two" }));
    EXPECT_EQ(shelf->rail().geometry().index(clip("two")->id()), 2);
}

TEST_F(ShelfControllerTest, ADeletedSelectedClipLeavesTheListItsSelectionAndItsCachedPresentation)
{
    make({ "one", "two" });
    const ClipItemPtr gone = clip("one");
    host.selection.setSelectedClipID(gone->id());
    shelf->cards().cardInputs(gone);
    ASSERT_TRUE(shelf->cards().presentationCache().contains(gone->id()));

    host.clipStore->deletion().deleteClip(gone);
    settle();

    EXPECT_EQ(titles(), QStringList { "two" });
    EXPECT_FALSE(host.selection.selectedClipID());
    EXPECT_FALSE(shelf->cards().presentationCache().contains(gone->id()));
}

TEST_F(ShelfControllerTest, RemovingTheSelectedFolderSelectsClipboardHistory)
{
    make({ "one" });
    ClipCategory work { QStringLiteral("folder-work"), QStringLiteral("Work"), ClipFolderColor::blue, std::nullopt };
    host.prefs->setCategories({ ClipCategory::history(), work });
    host.selection.setSelectedCategory(work);
    settle();
    EXPECT_TRUE(shelf->displayedClips().isEmpty());

    host.prefs->setCategories({ ClipCategory::history() });
    settle();

    EXPECT_EQ(host.selection.selectedCategory().id, ClipCategory::historyID());
    EXPECT_EQ(titles(), QStringList { "one" });
}

TEST_F(ShelfControllerTest, TypingClearsTheHighlightAndStampsTheEditTimeWhileATokenOnlyClearsTheHighlight)
{
    make({ "one" });
    shelf->search().setHighlightedSuggestionID(QStringLiteral("kind:text"));
    host.selection.setSearchTokens({ ClipSearchToken { ClipSearchToken::Scope::kind, QStringLiteral("text"),
        QStringLiteral("Text"), QStringLiteral("doc.text") } });
    settle();
    EXPECT_FALSE(shelf->search().highlightedSuggestionID());
    EXPECT_EQ(shelf->cards().pointerTracker().lastSearchEditAt, Date::distantPast());

    shelf->search().setHighlightedSuggestionID(QStringLiteral("kind:text"));
    host.selection.setSearchText(QStringLiteral("o"));
    settle();
    EXPECT_FALSE(shelf->search().highlightedSuggestionID());
    EXPECT_EQ(shelf->cards().pointerTracker().lastSearchEditAt, host.manualClock.now());

    // The same text again is no keystroke: nothing is cleared or stamped.
    const Date typedAt = host.manualClock.now();
    host.manualClock.advance(1);
    shelf->search().setHighlightedSuggestionID(QStringLiteral("kind:text"));
    host.selection.setSearchText(QStringLiteral("o"));
    settle();
    EXPECT_TRUE(shelf->search().highlightedSuggestionID());
    EXPECT_EQ(shelf->cards().pointerTracker().lastSearchEditAt, typedAt);
}

// A thumbnail made or a clip edited where it stands wakes that clip's card
// alone; the rail's list stays as it was.
TEST_F(ShelfControllerTest, AClipsOwnChangeWakesOnlyItsCard)
{
    make({ "one", "two" });
    // The warm-ups of the first cards are done and announced.
    host.manualClock.advance(1);
    QSignalSpy every(&shelf->cards(), &ShelfCardWiring::cardsChanged);
    QSignalSpy one(&shelf->cards(), &ShelfCardWiring::cardChanged);
    const quint64 generation = shelf->displayedGeneration();
    const QUuid two = clip(QStringLiteral("two"))->id();
    const QUuid first = clip(QStringLiteral("one"))->id();

    host.thumbnails->scheduleChangeNotification(two);
    host.manualClock.advance(ThumbnailService::changeNotificationDelay);
    host.clipStore->edits().toggleFavorite(clip(QStringLiteral("one")));
    settle();

    EXPECT_EQ(every.count(), 0);
    ASSERT_EQ(one.count(), 2);
    EXPECT_EQ(one.at(0).at(0).toUuid(), two);
    EXPECT_EQ(one.at(1).at(0).toUuid(), first);
    EXPECT_EQ(shelf->displayedGeneration(), generation);
}

TEST_F(ShelfControllerTest, ATrackpadSwipeWithMomentumScrollsUntilTheLastEndAndThenRestsAfterTheWait)
{
    make({ "one" });
    using E = ShelfScrollEvent;
    shelf->rail().handleScrollWheelEvent({ E::began, E::none, -4, 0 });
    EXPECT_TRUE(shelf->rail().isScrolling());
    EXPECT_TRUE(shelf->rail().defersThumbnailUpdates());
    host.manualClock.advance(0.05);
    shelf->rail().handleScrollWheelEvent({ E::changed, E::none, -6, 1 });
    EXPECT_EQ(host.lastScrollActivity, host.manualClock.now());
    shelf->rail().handleScrollWheelEvent({ E::ended, E::none, 0, 0 });
    host.manualClock.advance(0.1);
    shelf->rail().handleScrollWheelEvent({ E::none, E::began, -8, 0 });
    host.manualClock.advance(0.2);
    EXPECT_TRUE(shelf->rail().isScrolling()) << "the momentum cancelled the end";
    shelf->rail().handleScrollWheelEvent({ E::none, E::ended, 0, 0 });
    host.manualClock.advance(0.21);
    EXPECT_TRUE(shelf->rail().isScrolling());
    host.manualClock.advance(0.01);
    EXPECT_FALSE(shelf->rail().isScrolling());
    EXPECT_FALSE(shelf->rail().defersThumbnailUpdates());
}

TEST_F(ShelfControllerTest, VerticalOrTinyScrollsAndEndsWhileIdleNeverEnterScrolling)
{
    make({ "one" });
    using E = ShelfScrollEvent;
    for (const ShelfScrollEvent& event :
        { ShelfScrollEvent { E::none, E::none, 2, 5 }, ShelfScrollEvent { E::began, E::none, 0.5, 0 },
            ShelfScrollEvent { E::ended, E::none, 9, 0 } }) {
        shelf->rail().handleScrollWheelEvent(event);
        EXPECT_FALSE(shelf->rail().isScrolling());
    }
    EXPECT_FALSE(host.lastScrollActivity);
}

// The rail's spring runs without a view: the view hands in the time and
// whether it is on screen, and the rail decides where it goes.
TEST_F(ShelfControllerTest, TheRailSpringsOnScreenJumpsOutOfSightAndSettlesOnACardEdgeAfterTheUsersScroll)
{
    make({ "1", "2", "3", "4", "5", "6", "7", "8", "9", "10" });
    RailController& rail = shelf->rail();
    rail.handleViewportWidthChange(1000);
    using Moment = RailController::ScrollMoment;

    rail.scrollToOffset(300, true, Moment { 0, false });
    EXPECT_EQ(rail.contentOffset(), 300);
    EXPECT_FALSE(rail.isAnimatingScroll());
    rail.scrollToOffset(1e6, false, Moment { 0, true });
    EXPECT_EQ(rail.contentOffset(), rail.geometry().contentWidth() - 1000);
    EXPECT_EQ(rail.contentOffset(), rail.maximumOffset());

    rail.scrollToOffset(100, true, Moment { 10, true });
    ASSERT_TRUE(rail.isAnimatingScroll());
    EXPECT_TRUE(rail.advanceScroll(10.05));
    EXPECT_GT(rail.contentOffset(), 100);
    EXPECT_LT(rail.contentOffset(), rail.maximumOffset());
    EXPECT_FALSE(rail.advanceScroll(10 + RailSpring::settleTime(rail.maximumOffset() - 100)));
    EXPECT_EQ(rail.contentOffset(), 100);

    // The user's scroll ends a spring where the rail is, and the rail
    // settles on the nearest card edge once the scroll ends; only then.
    rail.scrollToOffset(800, true, Moment { 20, true });
    rail.scrollByUser(-(2.3 * RailMetrics::stride - 100));
    EXPECT_FALSE(rail.isAnimatingScroll());
    EXPECT_DOUBLE_EQ(rail.contentOffset(), 2.3 * RailMetrics::stride);
    rail.settleAfterUserScroll(Moment { 30, true });
    ASSERT_TRUE(rail.isAnimatingScroll());
    EXPECT_FALSE(rail.advanceScroll(31));
    EXPECT_DOUBLE_EQ(rail.contentOffset(), 2 * RailMetrics::stride);
    rail.scrollToOffset(2.4 * RailMetrics::stride, false, Moment { 32, true });
    rail.settleAfterUserScroll(Moment { 32, true });
    EXPECT_FALSE(rail.isAnimatingScroll());
}

TEST_F(ShelfControllerTest, AListChangeWhileAWheelScrollsPositionsTheRailOnceTheScrollEnds)
{
    make({ "one" });
    host.manualClock.advance(1);
    shelf->rail().handleScrollWheelEvent({ ShelfScrollEvent::none, ShelfScrollEvent::none, -40, 0 });
    host.insertText(QStringLiteral("two"));
    settle();
    EXPECT_TRUE(shelf->rail().pendingAutoPosition());
    QSignalSpy scrolled(&shelf->rail(), &RailController::scrollRequested);

    host.manualClock.advance(RailController::scrollEndDelay);
    EXPECT_FALSE(shelf->rail().isScrolling());
    EXPECT_FALSE(shelf->rail().pendingAutoPosition());
    EXPECT_EQ(scrolled.count(), 0);
    host.manualClock.advance(RailController::autoPositionDelay);
    ASSERT_EQ(scrolled.count(), 1);
    EXPECT_TRUE(shelf->rail().scrollRequest()->animated);
}

TEST_F(ShelfControllerTest, KeyboardNavigationDropsAutoPositionsAndItsWindowEnds)
{
    make({ "one" });
    host.manualClock.advance(1);
    shelf->beginRailKeyboardNavigation();
    shelf->rail().scheduleAutoPosition(true);
    EXPECT_FALSE(shelf->rail().hasAutoPositionTask());
    EXPECT_FALSE(shelf->rail().pendingAutoPosition());
    host.manualClock.advance(RailKeyboardWindow::duration);
    EXPECT_FALSE(shelf->keyboardWindow().isOpen());
}

// Hiding cancels the navigation's task; the flag it would have cleared must
// go with it, or every later auto-position is dropped.
TEST_F(ShelfControllerTest, HidingOrANewShowingEndsKeyboardNavigationSoLaterAutoPositionsRun)
{
    make({ "one", "two" });
    host.manualClock.advance(1);
    const QObject showing;
    shelf->installEventMonitors(&showing);
    shelf->beginRailKeyboardNavigation();
    shelf->rail().handleScrollWheelEvent({ ShelfScrollEvent::none, ShelfScrollEvent::none, -40, 0 });
    shelf->removeEventMonitors(&showing);
    EXPECT_FALSE(shelf->keyboardWindow().isOpen());
    EXPECT_FALSE(shelf->rail().isScrolling());
    host.manualClock.advance(5);

    shelf->rail().scheduleAutoPosition(true);
    EXPECT_TRUE(shelf->rail().hasAutoPositionTask());

    shelf->beginRailKeyboardNavigation();
    host.presentShelf();
    settle();
    EXPECT_FALSE(shelf->keyboardWindow().isOpen());
    shelf->rail().scheduleAutoPosition(true);
    EXPECT_TRUE(shelf->rail().hasAutoPositionTask());
}

TEST_F(ShelfControllerTest, AViewportWidthWithinHalfAPointChangesNothing)
{
    make({ "one", "two", "three" });
    host.manualClock.advance(1);
    shelf->rail().handleViewportWidthChange(1000);
    host.manualClock.advance(1);
    shelf->rail().handleViewportWidthChange(1000.4);
    EXPECT_EQ(shelf->rail().viewportWidth(), 1000);
    EXPECT_FALSE(shelf->rail().hasAutoPositionTask());

    shelf->rail().handleViewportWidthChange(1000.6);
    EXPECT_EQ(shelf->rail().geometry().viewportWidth, 1000.6);
    EXPECT_EQ(shelf->rail().geometry().frame(clip("two")->id()), QRectF(286, 3, 246, 268));
    EXPECT_TRUE(shelf->rail().hasAutoPositionTask());
}

TEST_F(ShelfControllerTest, RestoreAndDeleteSelectedActOnlyOnASelectedClipThatIsOnTheRail)
{
    make({ "one", "two" });
    shelf->restoreSelectedClip();
    shelf->deleteSelectedClip();
    host.selection.setSelectedClipID(QUuid::createUuid());
    shelf->restoreSelectedClip();
    shelf->deleteSelectedClip();
    EXPECT_TRUE(host.pasted.isEmpty());
    EXPECT_TRUE(host.deleted.isEmpty());

    host.selection.setSelectedClipID(clip("one")->id());
    shelf->restoreSelectedClip();
    EXPECT_EQ(host.pasted, ClipItemList { clip("one") });
    shelf->deleteSelectedClip();
    EXPECT_EQ(host.deleted.size(), 1);
    EXPECT_EQ(host.selection.selectedClipID(), clip("two")->id());
}

struct DeletionCase {
    const char* name;
    QStringList texts;
    QString deleted;
    QString selectedBefore;
    std::optional<QString> selectedAfter;
};

class ShelfDeletion : public ShelfControllerTest, public ::testing::WithParamInterface<DeletionCase> { };

TEST_P(ShelfDeletion, TheCardLeavesAtOnceAndTheSelectionMovesToANeighbour)
{
    const DeletionCase& c = GetParam();
    make(c.texts);
    host.selection.setSelectedClipID(clip(c.selectedBefore)->id());
    const ClipItemPtr gone = clip(c.deleted);

    shelf->deleteClips(gone);

    EXPECT_FALSE(titles().contains(c.deleted));
    EXPECT_EQ(host.deleted, ClipItemList { gone });
    if (c.selectedAfter)
        EXPECT_EQ(host.selection.selectedClipID(), clip(*c.selectedAfter)->id());
    else
        EXPECT_FALSE(host.selection.selectedClipID());
}

INSTANTIATE_TEST_SUITE_P(Cases, ShelfDeletion,
    ::testing::Values(DeletionCase { "OnlyClip", { "a" }, "a", "a", std::nullopt },
        // The rail shows the newest first: c, b, a.
        DeletionCase { "LastOfThree", { "a", "b", "c" }, "a", "a", QString("b") },
        DeletionCase { "FirstOfThree", { "a", "b", "c" }, "c", "c", QString("b") },
        DeletionCase { "NotTheSelected", { "a", "b", "c" }, "b", "c", QString("c") }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ShelfControllerTest, EachCardSeesAndClearsOnlyItsOwnClipsAIResult)
{
    make({ "a", "b" });
    const ClipItemPtr a = clip("a");
    const ClipItemPtr b = clip("b");
    host.intelligence.result = IntelligenceResult { QUuid::createUuid(), IntelligenceAction::summarize, a->id(), "Summary", "Short." };

    EXPECT_TRUE(shelf->cards().cardIntelligenceResult(a->id()));
    EXPECT_FALSE(shelf->cards().cardIntelligenceResult(b->id()));
    EXPECT_EQ(shelf->cards().cardInputs(a).intelligenceResultIDAtBuild, host.intelligence.result->id);
    shelf->cards().cardActions(b).intelligenceResult.assign(std::nullopt);
    EXPECT_TRUE(host.intelligence.result);
    shelf->cards().cardActions(a).intelligenceResult.assign(std::nullopt);
    EXPECT_FALSE(host.intelligence.result);
}

TEST_F(ShelfControllerTest, OpeningATextPreviewLoadsItsFullTextOnceAndClosingDropsIt)
{
    make({ "the whole text" });
    const ClipItemPtr c = clip("the whole text");
    shelf->cards().cardActions(c).previewingClipID.assign(c->id());
    ASSERT_TRUE(shelf->cards().fullTextPreviewCache());
    EXPECT_EQ(shelf->cards().cardInputs(c).fullTextPreview, QStringLiteral("the whole text"));
    shelf->cards().setPreviewingClipID(std::nullopt);
    EXPECT_FALSE(shelf->cards().fullTextPreviewCache());
}

TEST_F(ShelfControllerTest, HistoryCardsNeverEditTheirTitleWhileFolderCardsDo)
{
    make({ "one" });
    const ClipItemPtr c = clip("one");
    shelf->cards().cardActions(c).titleEditingChanged(true);
    EXPECT_FALSE(shelf->cards().editingClipTitleID());
    c->setCategoryRaw(QStringLiteral("folder-work"));
    shelf->cards().cardActions(c).titleEditingChanged(true);
    EXPECT_EQ(shelf->cards().editingClipTitleID(), c->id());
    EXPECT_TRUE(shelf->cards().cardInputs(c).isTitleEditing);
}

// The title waits for the copy it was given for; as written it titled
// whatever clip capture inserted next.
TEST_F(ShelfControllerTest, ACopiedAIResultTitlesOnlyTheClipOfItsOwnText)
{
    make({ "source" });
    const IntelligenceResult result { QUuid::createUuid(), IntelligenceAction::summarize, clip("source")->id(),
        "Rewritten", "A better sentence." };

    shelf->cards().copyTextToPasteboard(result);
    EXPECT_EQ(host.copiedFeedbacks, 1);
    host.clipboardMonitor->pollPasteboard();
    ASSERT_TRUE(clip("A better sentence."));
    EXPECT_EQ(clip("A better sentence.")->customTitle(), QStringLiteral("Rewritten"));

    shelf->cards().copyTextToPasteboard({ QUuid::createUuid(), IntelligenceAction::summarize, clip("source")->id(), "Second", "Other words." });
    host.memoryPasteboard.setContent({ PasteboardEntry { QStringLiteral("text/plain;charset=utf-8"), "unrelated copy" } });
    host.clipboardMonitor->pollPasteboard();
    ASSERT_TRUE(clip("unrelated copy"));
    EXPECT_FALSE(clip("unrelated copy")->customTitle());
    host.memoryPasteboard.setContent({ PasteboardEntry { QStringLiteral("text/plain;charset=utf-8"), "Other words." } });
    host.clipboardMonitor->pollPasteboard();
    ASSERT_TRUE(clip("Other words."));
    EXPECT_FALSE(clip("Other words.")->customTitle());
}

} // namespace
} // namespace vorlen::test
