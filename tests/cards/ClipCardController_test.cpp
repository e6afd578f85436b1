/*
 * Drives a card controller without a window and checks what it shows, what it reports to its owner
 * and what a drag carries. A manual clock stands in for real time: a test changes the inputs or
 * the hover, advances the clock by an exact step, then reads the controller's state or the reports
 * gathered by the harness. Several checks also count the clock's pending timers, so that an idle
 * card leaves nothing running. The drag test replaces a process-wide compositor probe and has to
 * put it back at the end.
 */
#include "cards/ClipCardController.h"

#include "CardSamples.h"
#include "capture/ClipDragModifier.h"
#include "cards/CardPainter.h"
#include "platform/Uuid.h"
#include "support/ManualClock.h"
#include "ui/look/WindowShape.h"

#include <QMimeData>

namespace vorlen {
namespace {

using test::ClipRecipe;
using test::sampleInputs;

// A card on a manual clock, recording what it tells its owner.
struct Harness {
    // The order of these three matters: each is handed the one above it, so they must be built
    // from the top down and destroyed from the bottom up.
    test::ManualClock clock;
    CardFrameTimer frames { clock };
    ClipCardController card { frames };
    std::vector<bool> hoverReports;
    std::vector<bool> editingReports;
    int restores = 0;
    QList<IntelligenceAction> aiActions;
    std::optional<QUuid> previewing;

    explicit Harness(CardInputs inputs = sampleInputs({ .previewTitle = "hello" }))
    {
        ClipCardActions actions;
        // The callbacks capture this, so a harness must stay where it was built; a copy or a move
        // would leave them writing to the old one.
        actions.hoverChanged = [this](bool hovering) { hoverReports.push_back(hovering); };
        actions.titleEditingChanged = [this](bool editing) { editingReports.push_back(editing); };
        actions.restore = [this] { ++restores; };
        // Returns the list as it stands when asked, so a test may fill aiActions after the harness
        // is built.
        actions.intelligenceActions = [this] { return aiActions; };
        // A pair of reader and writer over one field: the test can open a popover by setting
        // previewing, and the card can change the same value.
        actions.previewingClipID = { [this] { return previewing; }, [this](std::optional<QUuid> id) { previewing = id; } };
        // Set before the first inputs, so that a report made while those are applied would be
        // recorded too.
        card.setActions(std::move(actions));
        card.setInputs(std::move(inputs));
    }

    void update(const std::function<void(CardInputs&)>& change)
    {
        // Sends a full set of inputs with one part changed, the way an owner passes new state,
        // instead of reaching into the controller.
        CardInputs inputs = card.inputs();
        change(inputs);
        card.setInputs(std::move(inputs));
    }
};

TEST(ClipCardController, HoverControlsShowOnlyAfterThePointerRestsForTheDelay)
{
    Harness h;
    // A pass across the card in less than the delay shows nothing.
    h.card.handleHover(true);
    h.clock.advance(0.13);
    h.card.handleHover(false);
    // Goes far past the delay, so a reveal left over from the short pass would show up here.
    h.clock.advance(1);
    EXPECT_FALSE(h.card.showsHoverControls());
    EXPECT_EQ(h.card.hoverControl(), CardHoverControl::none);
    EXPECT_EQ(h.hoverReports, (std::vector<bool> { true, false }));

    // Resting on it shows the preview control at 0.14 s, and leaving hides it at once.
    h.card.handleHover(true);
    // The two steps, 0.139 and then 0.002, fall on either side of 0.14, so the check does not
    // depend on how floating point sums round at the limit itself.
    h.clock.advance(0.139);
    EXPECT_FALSE(h.card.showsHoverControls());
    h.clock.advance(0.002);
    EXPECT_TRUE(h.card.showsHoverControls());
    EXPECT_EQ(h.card.hoverControl(), CardHoverControl::preview);
    h.card.handleHover(false);
    EXPECT_FALSE(h.card.showsHoverControls());
    EXPECT_EQ(h.clock.pendingCount(), 0);

    // Entering again restarts the delay rather than keeping an older one.
    h.card.handleHover(true);
    h.clock.advance(0.1);
    // The second entry comes at 0.1 s. The first delay would have ended at 0.14, before the check
    // at 0.2; the new one ends at 0.24, before the check at 0.25.
    h.card.handleHover(true);
    h.clock.advance(0.1);
    EXPECT_FALSE(h.card.showsHoverControls());
    h.clock.advance(0.05);
    EXPECT_TRUE(h.card.showsHoverControls());
}

TEST(ClipCardController, SelectionShowsTheControlWithoutHoverAndRenameHidesIt)
{
    Harness h;
    // The clock does not move here: the delay belongs to hovering, and a selected card shows its
    // control at once.
    h.update([](CardInputs& inputs) { inputs.isSelected = true; });
    EXPECT_EQ(h.card.hoverControl(), CardHoverControl::preview);
    h.update([](CardInputs& inputs) { inputs.isTitleEditing = true; });
    EXPECT_EQ(h.card.hoverControl(), CardHoverControl::none);
    // Hovering a card in rename mode shows nothing either.
    h.card.handleHover(true);
    h.clock.advance(1);
    EXPECT_EQ(h.card.hoverControl(), CardHoverControl::none);
    h.update([](CardInputs& inputs) { inputs.isTitleEditing = false; });
    EXPECT_EQ(h.card.hoverControl(), CardHoverControl::preview);
    // An open AI menu keeps the control too.
    h.card.handleHover(false);
    // With hover and selection both ended, the open menu is the one thing left that can bring the
    // control back.
    h.update([](CardInputs& inputs) { inputs.isSelected = false; });
    EXPECT_EQ(h.card.hoverControl(), CardHoverControl::none);
    h.card.setAIMenuPresented(true);
    EXPECT_EQ(h.card.hoverControl(), CardHoverControl::preview);
}

TEST(ClipCardController, WhichControlShows)
{
    struct Case {
        const char* label;
        bool aiEnabled;
        QList<IntelligenceAction> actions;
        CardInputs inputs;
        CardHoverControl expected;
    };
    const auto empty = sampleInputs({ .kind = ClipKind::unknown, .previewTitle = "" });
    // With AI on, the list of actions alone decides; with it off, there must be something to
    // preview. The last row has an unknown kind and a small thumbnail, so a picture is enough even
    // where the kind offers nothing.
    const Case cases[] {
        { "AI on with actions", true, { IntelligenceAction::summarize }, sampleInputs({ .previewTitle = "hello" }),
            CardHoverControl::aiActions },
        // Not even the preview button when AI is on but offers nothing here.
        { "AI on without actions", true, {}, sampleInputs({ .previewTitle = "hello" }), CardHoverControl::none },
        { "AI off, text to preview", false, {}, sampleInputs({ .previewTitle = "hello" }), CardHoverControl::preview },
        { "AI off, nothing to preview", false, {}, empty, CardHoverControl::none },
        { "AI off, a file", false, {}, sampleInputs({ .kind = ClipKind::file }), CardHoverControl::preview },
        { "AI off, a colour", false, {}, sampleInputs({ .kind = ClipKind::color }), CardHoverControl::preview },
        { "AI off, a picture", false, {}, sampleInputs({ .kind = ClipKind::unknown }, test::samplePhoto({ 8, 8 })),
            CardHoverControl::preview },
    };
    for (const Case& c : cases) {
        CardInputs inputs = c.inputs;
        // Selection makes the control due without waiting for the hover delay, so each row tests
        // which control is chosen and not when.
        inputs.isSelected = true;
        inputs.areIntelligenceActionsEnabled = c.aiEnabled;
        Harness h(inputs);
        h.aiActions = c.actions;
        EXPECT_EQ(h.card.hoverControl(), c.expected) << c.label;
    }
}

TEST(ClipCardController, TheControlIsActiveWhileHoveredOrWhileItsPopoverIsOpen)
{
    Harness h;
    h.update([](CardInputs& inputs) { inputs.isSelected = true; });
    EXPECT_FALSE(h.card.isHoverControlActive());
    h.previewing = h.card.inputs().clip->id();
    EXPECT_TRUE(h.card.isHoverControlActive());
    // Another clip's popover does not count: the id must be that of this card's clip.
    h.previewing = QUuid::createUuid();
    EXPECT_FALSE(h.card.isHoverControlActive());
    // The other clip's popover is still open at this point, so it is the pointer on the button
    // that makes the control active.
    h.card.setAIButtonHovering(true);
    EXPECT_TRUE(h.card.isHoverControlActive());
}

TEST(ClipCardController, AClickRestoresUnlessTheTitleIsBeingRenamed)
{
    Harness h;
    h.card.click();
    EXPECT_EQ(h.restores, 1);
    h.update([](CardInputs& inputs) { inputs.isTitleEditing = true; });
    // The count stays at 1, so the click during the rename was ignored and not merely delayed.
    h.card.click();
    EXPECT_EQ(h.restores, 1);
}

TEST(ClipCardController, ADisappearingCardEndsItsHoverAndItsRename)
{
    Harness h;
    h.update([](CardInputs& inputs) { inputs.isTitleEditing = true; });
    h.card.handleHover(true);
    h.card.disappear();
    EXPECT_EQ(h.hoverReports, (std::vector<bool> { true, false }));
    // There is one report, not two. The rename began through the inputs, which the owner already
    // knows about; its end comes from the card and has to be reported.
    EXPECT_EQ(h.editingReports, (std::vector<bool> { false }));
    // The pending reveal was cancelled with it.
    EXPECT_EQ(h.clock.pendingCount(), 0);
    h.clock.advance(1);
    EXPECT_FALSE(h.card.showsHoverControls());

    // A card that was not hovered and not renaming reports nothing.
    Harness quiet;
    quiet.card.disappear();
    EXPECT_TRUE(quiet.hoverReports.empty());
    EXPECT_TRUE(quiet.editingReports.empty());
}

TEST(ClipCardController, WorkingCardsShareOneBeatInStep)
{
    // Built by hand because both cards must share one frame timer, and a harness brings its own.
    test::ManualClock clock;
    CardFrameTimer frames(clock);
    ClipCardController first(frames);
    ClipCardController second(frames);
    CardInputs working = sampleInputs({ .previewTitle = "hello" });
    working.isGeneratingIntelligence = true;
    first.setInputs(working);
    second.setInputs(working);
    EXPECT_EQ(frames.listenerCount(), 2);
    // Two listeners but one pending timer: the cards are woken together and do not each schedule
    // their own frames.
    EXPECT_EQ(clock.pendingCount(), 1);

    int firstFrames = 0;
    int secondFrames = 0;
    QObject::connect(&first, &ClipCardController::frameAdvanced, [&] { ++firstFrames; });
    QObject::connect(&second, &ClipCardController::frameAdvanced, [&] { ++secondFrames; });
    clock.advance(0.16);
    // Ten frames in 0.16 s means a frame about every 16 ms.
    EXPECT_EQ(firstFrames, 10);
    EXPECT_EQ(secondFrames, 10);
    // Both read the same moment, so they pulse alike.
    EXPECT_EQ(first.visualState().time, second.visualState().time);
    EXPECT_DOUBLE_EQ(CardPainter::pulseOpacity(first.visualState().time), CardPainter::pulseOpacity(second.visualState().time));

    // The beat stops when the last working card is done, once its working
    // look has eased away.
    working.isGeneratingIntelligence = false;
    first.setInputs(working);
    // Still two listeners, because the first card needs frames to ease out of its working look.
    EXPECT_EQ(frames.listenerCount(), 2);
    // One interval more than the ease lasts, so that the frame which finds it finished has run and
    // the card has stopped listening.
    clock.advance(ClipCardController::workEase.duration() + CardFrameTimer::interval);
    EXPECT_EQ(frames.listenerCount(), 1);
    // The second card is still working, yet leaving the screen ends its listening at once, with no
    // ease. With nobody listening, the timer must stop as well.
    second.disappear();
    EXPECT_EQ(frames.listenerCount(), 0);
    EXPECT_EQ(clock.pendingCount(), 0);
}

TEST(ClipCardController, ALoadingPlaceholderBreathesAndSettlesWhenLoadingEnds)
{
    Harness h(sampleInputs({ .kind = ClipKind::image, .width = 10, .height = 10 }, {}, ClipPreviewState::loading));
    // It breathes from the start, without a change of state.
    EXPECT_TRUE(h.card.isAnimating());
    EXPECT_DOUBLE_EQ(h.card.placeholderOpacity(), 0.9);
    // The opacity falls from 0.9 to 0.5 in 0.9 s and is halfway back, at 0.7, after another 0.45
    // s. A full breath therefore takes 1.8 s.
    h.clock.advance(0.9);
    EXPECT_NEAR(h.card.placeholderOpacity(), 0.5, 1e-9);
    h.clock.advance(0.45);
    EXPECT_NEAR(h.card.placeholderOpacity(), 0.7, 1e-9);
    h.update([](CardInputs& inputs) { inputs.previewState = ClipPreviewState::ready; });
    // The end of loading must not make the opacity jump: it settles from the value it had, here
    // 0.7.
    EXPECT_NEAR(h.card.placeholderOpacity(), 0.7, 1e-9);
    h.clock.advance(0.1);
    // Partway through the settling the value lies between 0.8 and 0.9. By 0.3 s after loading
    // ended it is exactly 0.9 and the animation is over.
    EXPECT_GT(h.card.placeholderOpacity(), 0.8);
    EXPECT_LT(h.card.placeholderOpacity(), 0.9);
    h.clock.advance(0.2);
    EXPECT_DOUBLE_EQ(h.card.placeholderOpacity(), 0.9);
    EXPECT_FALSE(h.card.isAnimating());
}

TEST(ClipCardController, TheDragCarriesTheClipAndTellsTheOwner)
{
    Harness h;
    int started = 0;
    // Starts from the actions already set, so the harness's callbacks stay in place beside the two
    // added here.
    ClipCardActions actions = h.card.actions();
    actions.dragStarted = [&] { ++started; };
    actions.dragPayload = [] { return ClipDragPayload::text(QStringLiteral("hello")); };
    h.card.setActions(actions);
    const ClipDragModifier drag = h.card.dragModifier(ColorScheme::light, 1, 1);
    const std::unique_ptr<QMimeData> data = drag.makeItemProvider();
    EXPECT_EQ(started, 1);
    EXPECT_EQ(data->text(), QStringLiteral("hello"));
    EXPECT_EQ(QString::fromUtf8(data->data(ClipDragModifier::clipIDType())),
        uuidString(h.card.inputs().clip->id()));

    // The card hangs just below the pointer, centred on it, so the folder tab
    // under the pointer stays in sight; with or without a compositor (which
    // leaves out the shadow's room), at either scale.
    for (const bool composited : { true, false }) {
        // The probe applies to the whole process, and the lambda takes its flag by value so that
        // it does not refer to the loop variable.
        WindowShape::setCompositorProbe([composited] { return composited; });
        for (const double scale : { 1.0, 2.0 }) {
            const ClipDragPreview preview = h.card.dragModifier(ColorScheme::light, scale, 1).preview();
            // The margin is the shadow's room around the card. Without a compositor it is 0, so
            // the hot spot must lie above the picture: at scale 2 its y is between -48 and 0.
            const double margin = composited ? CardPainter::dragPreviewMargin() * scale : 0;
            EXPECT_NEAR(preview.hotSpot.x(), preview.pixmap.width() / 2.0, 1) << composited << scale;
            EXPECT_LT(preview.hotSpot.y(), margin) << "the card's top is below the pointer";
            EXPECT_GT(preview.hotSpot.y(), margin - 24 * scale) << "and close under it";
            // Without a compositor the window is cut to the card: its rounded
            // corners let through what lies under them.
            if (composited) {
                EXPECT_TRUE(preview.shape.isEmpty());
            } else {
                const QSize size = preview.pixmap.deviceIndependentSize().toSize();
                EXPECT_EQ(preview.shape.boundingRect(), QRect(QPoint(0, 0), size)) << scale;
                // Points just inside two opposite corners are cut away, while the middle of the
                // top edge and the centre belong to the card. A plain rectangle would fail the
                // corner checks.
                EXPECT_FALSE(preview.shape.contains(QPoint(1, 1))) << scale;
                EXPECT_FALSE(preview.shape.contains(QPoint(size.width() - 2, size.height() - 2))) << scale;
                EXPECT_TRUE(preview.shape.contains(QPoint(size.width() / 2, 1))) << scale;
                EXPECT_TRUE(preview.shape.contains(QPoint(size.width() / 2, size.height() / 2))) << scale;
                // On a screen of two device pixels to one, in the window's own pixels still.
                const QRegion sharp = h.card.dragModifier(ColorScheme::light, scale, 2).preview().shape;
                EXPECT_EQ(sharp.boundingRect(), QRect(QPoint(0, 0), size)) << scale;
                EXPECT_FALSE(sharp.contains(QPoint(1, 1))) << scale;
            }
        }
    }
    // Takes the test's lambda out again, so that tests run later in this process do not get its
    // answer. The checks above are non-fatal, so a failed one still lets this line run.
    WindowShape::setCompositorProbe({});
}

} // namespace
} // namespace vorlen
