#include "CardSamples.h"
#include "cards/ClipCardController.h"
#include "cards/ClipCardView.h"
#include "support/NamedCase.h"
#include "support/ui/MotionTable.h"

#include <gtest/gtest.h>

namespace vorlen {
namespace {

// A photo card that starts in one look and changes to another; the sheet is
// the card itself at the change's middle frame.
test::MotionCase cardMotion(const char* name, MotionCurve curve, void (*change)(CardInputs&),
    double CardMotion::*amount, void (*before)(CardInputs&) = nullptr, int restingListeners = 0)
{
    return { name, curve, [change, amount, before, restingListeners](test::ManualClock&, FrameTimer& frames) {
        auto view = std::make_shared<ClipCardView>(nullptr, frames);
        CardInputs inputs = test::sampleInputs({ .kind = ClipKind::image, .previewTitle = "Image",
            .sourceName = "Image Viewer", .width = 1600, .height = 1071 }, test::samplePhoto());
        inputs.isSelected = true;
        if (before)
            before(inputs);
        view->setInputs(inputs);
        ClipCardView* card = view.get();
        return test::MotionScene {
            .start = [card, inputs, change] {
                CardInputs changed = inputs;
                change(changed);
                card->setInputs(changed);
            },
            .value = [card, amount] { return card->controller().visualState().motion.*amount; },
            .to = [card, amount] { return CardMotion::at(card->controller().inputs()).*amount; },
            .sheet = card,
            .restingListeners = restingListeners,
            .keep = view,
        };
    } };
}

class CardMotions : public ::testing::TestWithParam<test::MotionCase> {};

TEST_P(CardMotions, StartMiddleEndAndReducedMotion) { test::checkMotion(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Card, CardMotions,
    ::testing::Values(
        cardMotion("cardDragStarts", ClipCardController::dragEase, [](CardInputs& i) { i.isDragging = true; },
            &CardMotion::drag),
        cardMotion("cardDragEnds", ClipCardController::dragEase, [](CardInputs& i) { i.isDragging = false; },
            &CardMotion::drag, [](CardInputs& i) { i.isDragging = true; }),
        // A working card keeps its pulse going.
        cardMotion("cardWorkStarts", ClipCardController::workEase,
            [](CardInputs& i) { i.isGeneratingIntelligence = true; }, &CardMotion::work, nullptr, 1),
        cardMotion("cardWorkStops", ClipCardController::workEase,
            [](CardInputs& i) { i.isGeneratingIntelligence = false; }, &CardMotion::work,
            [](CardInputs& i) { i.isGeneratingIntelligence = true; })),
    test::caseName);

// The painted look follows the eased amount, not the inputs: halfway into a
// drag the border is between its selected and dragged widths and the card is
// between full and half opacity.
TEST(CardMotionLook, HalfwayLooksLieBetweenTheEnds)
{
    const double drag = 0.5;
    EXPECT_DOUBLE_EQ(CardPainter::borderWidth(drag, true), (2.25 + 2.5) / 2);
    EXPECT_DOUBLE_EQ(CardPainter::cardOpacity(drag), 0.75);
    const CardShadow resting = CardPainter::shadow(false, true, ColorScheme::dark);
    const CardShadow dragged = CardPainter::shadow(true, true, ColorScheme::dark);
    const CardShadow middle = CardPainter::shadow(drag, true, ColorScheme::dark);
    EXPECT_DOUBLE_EQ(middle.radius, (resting.radius + dragged.radius) / 2);
    EXPECT_DOUBLE_EQ(middle.offsetY, (resting.offsetY + dragged.offsetY) / 2);
    EXPECT_EQ(CardPainter::borderColor(1.0, true, ColorScheme::light), CardPainter::borderColor(true, true, ColorScheme::light));
    EXPECT_EQ(CardPainter::borderColor(0.0, true, ColorScheme::light), CardPainter::borderColor(false, true, ColorScheme::light));
}

// A card that comes on screen already dragged or working shows that look at
// once; one that leaves the screen mid-change lands and stops its timer.
TEST(CardMotionLook, FirstInputsShowAtOnceAndDisappearingLands)
{
    test::ManualClock clock;
    FrameTimer frames(clock);
    ClipCardController card(frames);
    CardInputs inputs = test::sampleInputs({ .previewTitle = "hello" });
    inputs.isDragging = true;
    card.setInputs(inputs);
    EXPECT_EQ(card.visualState().motion.drag, 1);
    EXPECT_EQ(frames.listenerCount(), 0);

    inputs.isDragging = false;
    card.setInputs(inputs);
    clock.advance(0.03);
    EXPECT_GT(card.visualState().motion.drag, 0);
    card.disappear();
    EXPECT_EQ(card.visualState().motion.drag, 0);
    EXPECT_EQ(frames.listenerCount(), 0);
}

} // namespace
} // namespace vorlen
