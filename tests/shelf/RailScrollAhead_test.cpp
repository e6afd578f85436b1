#include "shelf/rail/RailScrollAhead.h"

#include "model/ClipItem.h"
#include "shelf/rail/RailView.h"
#include "shelf/ShelfController.h"
#include "shelf/ShelfView.h"
#include "support/ManualClock.h"
#include "support/NamedCase.h"
#include "support/shelf/FakeShelfHost.h"
#include "platform/persistence/ModelContext.h"
#include "store/ClipStore.h"
#include "ui/look/DesignScale.h"

#include <QTest>
#include <gtest/gtest.h>

namespace vorlen::test {
namespace {

// ---------------------------------------------------------------------------
// Which cards lie ahead, and the idle slices

struct AheadCase {
    const char* name;
    RailScrollAhead::Range visible;
    qsizetype count;
    double move;
    RailScrollAhead::Range ahead;
};

class RailAheadRanges : public ::testing::TestWithParam<AheadCase> { };

TEST_P(RailAheadRanges, FollowTheDirectionOfTravelAndStopAtTheRailsEnds)
{
    const AheadCase& c = GetParam();
    ManualClock clock;
    RailScrollAhead ahead(clock, [] { return false; });
    ahead.noteMove(c.move);
    ahead.setVisibleRange(c.visible, c.count);
    EXPECT_EQ(ahead.aheadRange(), c.ahead);
}

INSTANTIATE_TEST_SUITE_P(Cases, RailAheadRanges,
    ::testing::Values(AheadCase { "ForwardAsManyAsInView", { 10, 15 }, 100, 40, { 16, 21 } },
        AheadCase { "BackwardAsManyAsInView", { 10, 15 }, 100, -40, { 4, 9 } },
        AheadCase { "AtLeastTheMinimumWhenFewAreInView", { 10, 11 }, 100, 40, { 12, 15 } },
        AheadCase { "ForwardCutAtTheLastCard", { 90, 95 }, 97, 40, { 96, 96 } },
        AheadCase { "NothingPastTheLastCard", { 90, 96 }, 97, 40, { 97, 96 } },
        AheadCase { "BackwardCutAtTheFirstCard", { 2, 7 }, 100, -40, { 0, 1 } },
        AheadCase { "NothingBeforeTheFirstCard", { 0, 5 }, 100, -40, { 0, -1 } },
        AheadCase { "AnEmptyRailHasNone", { 0, -1 }, 0, 40, { 0, -1 } }),
    caseName);

TEST(RailScrollAhead, RunsOneSliceAfterAnotherUntilDoneAndThenNothingIsScheduled)
{
    ManualClock clock;
    int left = 3;
    int slices = 0;
    RailScrollAhead ahead(clock, [&] {
        ++slices;
        return left-- > 0;
    });
    ahead.request();
    ahead.request(); // one waiting slice answers both
    EXPECT_EQ(slices, 0) << "slices run in idle time, not inside the request";
    EXPECT_EQ(clock.pendingCount(), 1);
    clock.advance(0);
    EXPECT_EQ(slices, 4) << "three cards drawn, then one slice that found nothing";
    EXPECT_FALSE(ahead.isWorking());
    EXPECT_EQ(clock.pendingCount(), 0);
    clock.advance(60);
    EXPECT_EQ(slices, 4);

    // The same range again, or a move on in the same direction, asks nothing;
    // a new range or a turn asks for one slice.
    ahead.setVisibleRange({ 0, 4 }, 50);
    clock.advance(0);
    ahead.setVisibleRange({ 0, 4 }, 50);
    ahead.noteMove(10);
    EXPECT_EQ(clock.pendingCount(), 0);
    ahead.noteMove(-10);
    EXPECT_EQ(clock.pendingCount(), 1);
    ahead.stop();
    EXPECT_EQ(clock.pendingCount(), 0);
}

// ---------------------------------------------------------------------------
// The rail drawing ahead

constexpr QSizeF railAheadShelfSize { 1280, ShelfController::designHeight };

struct RailDrawingAheadTest : ::testing::Test {
    FakeShelfHost host;
    CardFrameTimer frames { host.manualClock };
    std::unique_ptr<ShelfController> shelf;
    std::unique_ptr<ShelfView> view;
    RailView* rail = nullptr;

    void make(int clips)
    {
        // Written straight into the store: capturing each would cost more than the test.
        for (int i = 0; i < clips; ++i) {
            ParsedClip parsed;
            parsed.kind = ClipKind::text;
            parsed.previewTitle = QStringLiteral("Clip number %1: a line of copied words").arg(i + 1);
            parsed.fingerprint.value = QString::number(i);
            parsed.payloadByteCount = 40;
            host.clipStore->context().insert(ClipItem::initFromParsedClip(parsed, ClipCategory::history(),
                host.manualClock.now().addingSeconds(i)));
        }
        ASSERT_TRUE(host.clipStore->context().save().has_value());
        host.clipStore->reloadClips(false, false);
        shelf = std::make_unique<ShelfController>(host.services());
        host.manualClock.advance(0);
        view = std::make_unique<ShelfView>(*shelf, nullptr, frames);
        view->resize(DesignScale::toPixels(*view, railAheadShelfSize));
        view->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get(), 20000));
        rail = view->railView();
    }
    void paint() { rail->viewport()->repaint(); }
    // The main thread goes idle.
    void idle() { host.manualClock.advance(0); }
    void scrollToCard(double index) { rail->scrollToOffset(index * RailMetrics::stride, false); }
    bool hasImage(qsizetype index) const { return !rail->cardImage(rail->clips().at(index)->id()).isNull(); }
    qsizetype visibleCount() const { return rail->visibleRange().second - rail->visibleRange().first + 1; }
};

TEST_F(RailDrawingAheadTest, TheNextCardsAreDrawnInIdleTimeSoAFrameOnlyCopiesThemAndThenAllRests)
{
    make(60);
    paint();
    const auto [first, last] = rail->visibleRange();
    ASSERT_EQ(first, 0);
    ASSERT_GE(visibleCount(), 4);
    EXPECT_EQ(rail->cardImageRenders(), visibleCount()) << "nothing is drawn ahead inside the frame";

    idle();
    const auto ahead = rail->cardsAhead();
    EXPECT_EQ(ahead, (std::pair { last + 1, last + visibleCount() }));
    for (qsizetype i = ahead.first; i <= ahead.second; ++i)
        EXPECT_TRUE(hasImage(i)) << "card " << i;
    EXPECT_FALSE(hasImage(ahead.second + 1));

    // At rest nothing more is drawn or scheduled, however long it rests or repaints.
    const int drawn = rail->cardImageRenders();
    EXPECT_FALSE(rail->isDrawingAhead());
    host.manualClock.advance(30);
    paint();
    idle();
    EXPECT_EQ(rail->cardImageRenders(), drawn);

    // The cards that scroll in were drawn before: the frame draws none.
    scrollToCard(2);
    paint();
    EXPECT_EQ(rail->cardImageRenders(), drawn);
    EXPECT_GE(rail->cardsPaintedInLastFrame(), 4);
}

TEST_F(RailDrawingAheadTest, AJumpDropsTheWorkForCardsPassedAndATurnDrawsTheOtherWay)
{
    make(80);
    paint();
    idle();
    const int drawn = rail->cardImageRenders();

    // Two moves before the thread goes idle: only the cards ahead of where
    // the rail ends up are drawn, none of those it jumped over.
    scrollToCard(20);
    scrollToCard(40);
    idle();
    const auto [first, last] = rail->visibleRange();
    EXPECT_EQ(rail->cardImageRenders() - drawn, visibleCount()) << "only the cards ahead of card 40's view";
    for (qsizetype i = 12; i < first; ++i)
        EXPECT_FALSE(hasImage(i)) << "card " << i << " was passed";
    EXPECT_FALSE(hasImage(first - 1));

    // A step back turns the work: the cards before the view get drawn.
    rail->scrollToOffset(rail->contentOffset() - 1, false);
    idle();
    EXPECT_EQ(rail->cardsAhead(), (std::pair { first - visibleCount(), first - 1 }));
    for (qsizetype i = first - visibleCount(); i < first; ++i)
        EXPECT_TRUE(hasImage(i)) << "card " << i;
    EXPECT_TRUE(hasImage(last + 1)) << "the cards drawn the other way stay while the budget allows";
}

TEST_F(RailDrawingAheadTest, TheBudgetHoldsAndTheCardsFarthestBehindGoFirst)
{
    make(120);
    paint();
    // Scroll through the whole rail a card at a time, as a steady swipe does.
    for (int card = 1; card <= 70; ++card) {
        scrollToCard(card);
        paint();
        idle();
        ASSERT_LE(rail->keptCardImages(), visibleCount() + RailCardImages::keptBeyondView) << "at card " << card;
        const auto ahead = rail->cardsAhead();
        for (qsizetype i = ahead.first; i <= ahead.second; ++i)
            ASSERT_TRUE(hasImage(i)) << "card " << i << " ahead, at card " << card;
    }
    const auto [first, last] = rail->visibleRange();
    for (qsizetype i = first; i <= last; ++i)
        EXPECT_TRUE(hasImage(i)) << "card " << i << " in view";
    // The kept cards behind are the nearest ones.
    const qsizetype keptBehind = rail->keptCardImages() - visibleCount() - (rail->cardsAhead().second - last);
    ASSERT_GT(keptBehind, 0);
    EXPECT_TRUE(hasImage(first - keptBehind));
    EXPECT_FALSE(hasImage(first - keptBehind - 1));
    const qsizetype farthestAhead = rail->cardsAhead().second;

    // Back to near the oldest kept cards: those near the new view stay,
    // though they were used long ago, and the ones farthest away go.
    scrollToCard(first - keptBehind - 8);
    paint();
    idle();
    EXPECT_LE(rail->keptCardImages(), visibleCount() + RailCardImages::keptBeyondView);
    for (qsizetype i = first - keptBehind; i < first - keptBehind + 10; ++i)
        EXPECT_TRUE(hasImage(i)) << "card " << i << " near the view";
    EXPECT_FALSE(hasImage(farthestAhead));
}

} // namespace
} // namespace vorlen::test
