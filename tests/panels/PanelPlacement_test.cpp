/*
 * Checks the geometry decisions behind the floating panels as plain functions, with no window
 * shown. The shelf's screen is picked first, then its frame on that screen, then the area to dim,
 * which is worked out back from the shelf's frame. Separate tables cover the three-finger gestures
 * that dismiss and the paste helper's position around an anchor. Each table row becomes a test of
 * its own, named by the row's first field.
 */
#include "panels/PasteHelperPlacement.h"
#include "panels/ShelfScreenChoice.h"
#include "platform/x11/X11FloatingPanels.h"
#include "support/NamedCase.h"

#include <gtest/gtest.h>

using namespace vorlen;
using Placement = PasteHelperPopoverLayout::Placement;

namespace {

// Two screens side by side, the right one taller and lower (a laptop and a
// monitor): Qt's global coordinates, origin at the top left.
const QRect left(0, 0, 1440, 900);
// Its top is 180 above the left screen's, yet both end at y = 900, since -180 + 1080 = 900. The
// frame tests below rely on that shared bottom edge.
const QRect right(1440, -180, 1920, 1080);

// primary and expected are indexes into screens. frontWindows is searched in list order, frontmost
// first. The name becomes part of the test's name, so it may hold only letters, digits and
// underscores.
struct ScreenCase {
    const char* name;
    QList<QRect> screens;
    std::optional<int> primary;
    QList<QRect> frontWindows;
    QPoint pointer;
    std::optional<int> expected;
};

class ShelfScreenChoice : public ::testing::TestWithParam<ScreenCase> {};

TEST_P(ShelfScreenChoice, PicksTheScreen)
{
    const ScreenCase& c = GetParam();
    EXPECT_EQ(frontWindowScreen({ c.screens, c.primary, c.frontWindows, c.pointer }), c.expected);
}

// The screen with the larger share of the window wins: x from 1300 to 2100 puts 140 units on the
// left screen and 660 on the right. In the tie each screen gets 50, and index 0 wins although the
// primary screen and the pointer both say 1. A window 79 wide or 59 high is passed over, while 80
// by 60 counts. After the windows come the pointer, the primary screen and the first screen, in
// that order.
INSTANTIATE_TEST_SUITE_P(Cases, ShelfScreenChoice,
    ::testing::Values(
        ScreenCase { "FrontWindowMostlyOnTheRightScreen", { left, right }, 0, { QRect(1300, 100, 800, 600) }, QPoint(10, 10), 1 },
        ScreenCase { "FrontWindowMostlyOnTheLeftScreen", { left, right }, 0, { QRect(900, 100, 800, 600) }, QPoint(2000, 10), 0 },
        ScreenCase { "TiesGoToTheEarlierScreen", { QRect(0, 0, 100, 100), QRect(100, 0, 100, 100) }, 1,
            { QRect(50, 0, 100, 100) }, QPoint(150, 50), 0 },
        ScreenCase { "SmallWindowsAreSkippedForTheNextOne", { left, right }, 0,
            { QRect(1500, 10, 79, 400), QRect(1500, 10, 400, 59), QRect(10, 10, 80, 60) }, QPoint(2000, 10), 0 },
        ScreenCase { "WindowOffEveryScreenFallsToThePointer", { left, right }, 0, { QRect(-5000, 0, 400, 400) },
            QPoint(2000, 500), 1 },
        ScreenCase { "NoFrontWindowThePointerDecides", { left, right }, 0, {}, QPoint(2000, 500), 1 },
        ScreenCase { "PointerOffEveryScreenThePrimaryOne", { left, right }, 1, {}, QPoint(-50, -50), 1 },
        ScreenCase { "NoPrimaryTheFirstScreen", { left, right }, std::nullopt, {}, QPoint(-50, -50), 0 },
        ScreenCase { "NoScreensNone", {}, std::nullopt, { QRect(0, 0, 400, 400) }, QPoint(0, 0), std::nullopt }),
    test::caseName);

TEST(ShelfFrame, FullWidthAtTheScreensBottomEdgeAtTheRequestedHeight)
{
    EXPECT_EQ(shelfFrame(right, 490.0), QRect(1440, 900 - 490, 1920, 490));
    // Fractions round up; a shelf never grows past its screen.
    EXPECT_EQ(shelfFrame(left, 446.56).height(), 447);
    // A request of 533.44 on a screen 300 high is cut to 300, so the shelf starts at the top edge
    // and not above it.
    EXPECT_EQ(shelfFrame(QRect(0, 0, 800, 300), 533.44), QRect(0, 0, 800, 300));
}

TEST(DimmingFrame, CoversTheScreenWhoseBottomTheShelfShares)
{
    const QList<QRect> screens { left, right };
    // The target screen passed last is deliberately the other one, to show that the shelf's own
    // frame decides. As both screens end at y = 900, the horizontal position has to count in the
    // match too.
    EXPECT_EQ(dimmingFrame(screens, shelfFrame(right, 490), left), right);
    EXPECT_EQ(dimmingFrame(screens, shelfFrame(left, 490), right), left);
    // A shelf that stands on no screen's bottom edge falls back to the target screen.
    EXPECT_EQ(dimmingFrame(screens, QRect(0, 100, 1440, 490), right), right);
    // With neither a matching screen nor a target there is nothing to dim, so the result is empty.
    EXPECT_EQ(dimmingFrame({}, QRect(0, 100, 1440, 490), std::nullopt), std::nullopt);
}

// Positions are fractions in which y shrinks as the fingers move down.
struct SwipeCase {
    const char* name;
    QPointF start;
    QPointF now;
    bool dismisses;
};

class ThreeFingerTouchSwipe : public ::testing::TestWithParam<SwipeCase> {};

TEST_P(ThreeFingerTouchSwipe, Decides)
{
    EXPECT_EQ(isThreeFingerTouchSwipeDown(GetParam().start, GetParam().now), GetParam().dismisses);
}

// A drop of 0.08 dismisses and one of 0.07 does not, so the limit lies between them. The move must
// also be steeper than it is wide: 0.1 across and 0.1 down fails, 0.07 across and 0.1 down passes.
INSTANTIATE_TEST_SUITE_P(Cases, ThreeFingerTouchSwipe,
    ::testing::Values(SwipeCase { "DownByAnEighth", { 0.5, 0.5 }, { 0.5, 0.42 }, true },
        SwipeCase { "DownByLessThanAnEighth", { 0.5, 0.5 }, { 0.5, 0.43 }, false },
        SwipeCase { "Upwards", { 0.5, 0.5 }, { 0.5, 0.6 }, false },
        SwipeCase { "MostlySideways", { 0.5, 0.5 }, { 0.6, 0.4 }, false },
        SwipeCase { "SteepEnough", { 0.5, 0.5 }, { 0.57, 0.4 }, true }),
    test::caseName);

// Here a negative y is downwards, and the distance is in points, not fractions.
struct PanCase {
    const char* name;
    QPointF translation;
    bool dismisses;
};

class ThreeFingerPan : public ::testing::TestWithParam<PanCase> {};

TEST_P(ThreeFingerPan, Decides)
{
    EXPECT_EQ(isThreeFingerPanDown(GetParam().translation), GetParam().dismisses);
}

// 58 points is the first whole distance that dismisses. The slope matters as well: 80 down with 60
// across is refused, with 40 across accepted.
INSTANTIATE_TEST_SUITE_P(Cases, ThreeFingerPan,
    ::testing::Values(PanCase { "FiftyEightPointsDown", { 0, -58 }, true }, PanCase { "FiftySevenPointsDown", { 0, -57 }, false },
        PanCase { "Up", { 0, 80 }, false }, PanCase { "Diagonal", { 60, -80 }, false }, PanCase { "SteepDiagonal", { 40, -80 }, true }),
    test::caseName);

// The helper's placement on one 1280 x 800 screen whose available area leaves
// out a 30-point top bar.
const QList<PlacementScreen> oneScreen { { QRectF(0, 0, 1280, 800), QRectF(0, 30, 1280, 770) } };

// The y axis runs downwards. aboveAnchor goes with a panel that opens towards the bottom of the
// screen, belowAnchor with one that opens towards the top, so read the side from the frame.
struct PlacementCase {
    const char* name;
    QList<PlacementScreen> screens;
    QPointF anchor;
    QSizeF size;
    QRectF frame;
    Placement placement;
};

class PasteHelperPlacementTable : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(PasteHelperPlacementTable, PlacesThePanel)
{
    const PlacementCase& c = GetParam();
    const PasteHelperPanelLayout result = pasteHelperLayout(c.anchor, c.size, c.screens, 0);
    EXPECT_EQ(result.frame, c.frame);
    EXPECT_EQ(result.layout.placement, c.placement);
}

// The panel is centred on the anchor with a gap of 12 and kept 10 inside the available area. In
// the first row x = 640 - 148 = 492 and y = 300 + 12 = 312. Near the bottom it flips: 760 - 12 -
// 400 = 348. At the right edge x stops at 1280 - 10 - 296 = 974. When neither side has room the
// frame is clamped, to 500 - 10 - 400 = 90 or to 30 + 10 = 40. On a screen too narrow for both
// margins the left one wins.
INSTANTIATE_TEST_SUITE_P(Cases, PasteHelperPlacementTable,
    ::testing::Values(
        PlacementCase { "MiddleOpensBelowCentred", oneScreen, { 640, 300 }, { 296, 400 }, { 492, 312, 296, 400 },
            Placement::aboveAnchor },
        PlacementCase { "NearTheBottomOpensAbove", oneScreen, { 640, 760 }, { 296, 400 }, { 492, 348, 296, 400 },
            Placement::belowAnchor },
        PlacementCase { "LeftEdgeKeepsTheMargin", oneScreen, { 20, 300 }, { 296, 400 }, { 10, 312, 296, 400 },
            Placement::aboveAnchor },
        PlacementCase { "RightEdgeKeepsTheMargin", oneScreen, { 1275, 300 }, { 296, 400 }, { 974, 312, 296, 400 },
            Placement::aboveAnchor },
        PlacementCase { "ShortScreenClampsAboveTheBottomMargin", { { QRectF(0, 0, 1280, 500), QRectF(0, 30, 1280, 470) } },
            { 640, 250 }, { 296, 400 }, { 492, 90, 296, 400 }, Placement::aboveAnchor },
        PlacementCase { "ShortScreenAnchorBelowThePanel", { { QRectF(0, 0, 1280, 500), QRectF(0, 30, 1280, 470) } },
            { 640, 495 }, { 296, 450 }, { 492, 40, 296, 450 }, Placement::belowAnchor },
        PlacementCase { "NarrowScreenKeepsTheLeftMargin", { { QRectF(0, 0, 250, 800), QRectF(0, 0, 250, 800) } }, { 125, 100 },
            { 296, 300 }, { 10, 112, 296, 300 }, Placement::aboveAnchor },
        PlacementCase { "AnchorOnTheSecondScreen",
            { { QRectF(0, 0, 1280, 800), QRectF(0, 0, 1280, 800) }, { QRectF(1280, 0, 1000, 800), QRectF(1280, 0, 1000, 760) } },
            { 2270, 700 }, { 296, 200 }, { 1974, 488, 296, 200 }, Placement::belowAnchor },
        PlacementCase { "AnchorOffEveryScreenUsesThePrimary", oneScreen, { -400, 300 }, { 296, 200 }, { 10, 312, 296, 200 },
            Placement::aboveAnchor },
        PlacementCase { "NoScreensUseTheStandIn", {}, { 640, 300 }, { 296, 200 }, { 492, 312, 296, 200 },
            Placement::aboveAnchor }),
    test::caseName);

} // namespace
