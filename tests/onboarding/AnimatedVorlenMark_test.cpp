/*
 * Pins down the motion and drawing of a three-card mark, from pure arithmetic up to rendered
 * pixels. The easing curve and the per-card offset are tested as static functions of time, then
 * setElapsedForTesting freezes a widget at chosen moments so card positions can be compared
 * without waiting on a clock. The later tests show real widgets to check when the animation runs
 * and which pixels stay transparent.
 */
#include "onboarding/AnimatedVorlenMark.h"

#include "support/ui/OffscreenRender.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace vorlen;
using namespace vorlen::test;

TEST(AnimatedVorlenMark, EasingIsTheCurveSolvedForItsX)
{
    EXPECT_EQ(AnimatedVorlenMark::easing(0), 0);
    EXPECT_EQ(AnimatedVorlenMark::easing(1), 1);
    // cubic-bezier(0.33, 0, 0.2, 1) eases out: well past halfway at half time.
    const std::pair<double, double> points[] = { { 0.25, 0.3151 }, { 0.5, 0.7913 }, { 0.75, 0.9603 } };
    // A curve point is given by a parameter, not by x. At parameter 0.5 this curve is at x 0.324
    // and y 0.5, so using x directly as the parameter would return 0.5 here instead of 0.7913.
    for (const auto& [x, y] : points)
        EXPECT_NEAR(AnimatedVorlenMark::easing(x), y, 0.002) << x;
    double previous = 0;
    for (int i = 1; i <= 100; ++i) {
        const double value = AnimatedVorlenMark::easing(i / 100.0);
        EXPECT_GE(value, previous);
        previous = value;
    }
}

TEST(AnimatedVorlenMark, EachCardRestsRisesHoldsAndSinksAfterItsDelay)
{
    struct Case {
        const char* phase;
        double elapsed; // seconds after the card's own start
        double offset;
    };
    // 4.2 s cycle: rest to 0.42, rise to 0.756, hold to 1.344, sink to 1.932, rest.
    const Case cases[] = {
        { "before it starts", -0.3, 0 },
        { "resting", 0.2, 0 },
        { "risen", 0.756, -148 },
        { "holding", 1.0, -148 },
        { "holding still", 1.3, -148 },
        { "sunk", 1.932, 0 },
        { "resting again", 3.0, 0 },
        { "risen next cycle", 4.2 + 1.0, -148 },
    };
    // Adding the delay to the elapsed time cancels it out, so one table of phases serves every
    // card.
    for (const double delay : AnimatedVorlenMark::cardDelays())
        for (const Case& c : cases)
            EXPECT_NEAR(AnimatedVorlenMark::cardOffset(c.elapsed + delay, delay), c.offset, 0.5)
                << c.phase << " with delay " << delay;
    // Halfway up it is above halfway (the curve eases out).
    const double rising = AnimatedVorlenMark::cardOffset(0.42 + 0.168, 0);
    // Halfway through the 0.336 s rise the curve gives 0.7913, or about -117 of the full -148.
    EXPECT_LT(rising, -74);
    EXPECT_GT(rising, -148);
    const double sinking = AnimatedVorlenMark::cardOffset(1.344 + 0.294, 0);
    EXPECT_LT(sinking, 0);
    EXPECT_GT(sinking, -148);
}

TEST(AnimatedVorlenMark, CardsRiseOneAfterAnotherAndReducedMotionStandsThemStill)
{
    AnimatedVorlenMark mark;
    mark.setElapsedForTesting(0);
    const QList<QPointF> rest = mark.cardPositions();
    ASSERT_EQ(rest.size(), 3);
    // Back card highest and furthest right: a diagonal stack.
    EXPECT_LT(rest[0].y(), rest[1].y());
    EXPECT_LT(rest[1].y(), rest[2].y());
    EXPECT_GT(rest[0].x(), rest[2].x());

    // Offsets are in view box units while positions are in drawn units, hence the ratio. It is
    // negative because y grows downwards.
    const double riseInDesign = -148 * AnimatedVorlenMark::drawnHeight / AnimatedVorlenMark::viewBoxHeight;
    // At 1.0 s the back card holds up high; the middle is rising; the front still rests.
    mark.setElapsedForTesting(1.0);
    const QList<QPointF> atOne = mark.cardPositions();
    EXPECT_NEAR(atOne[0].y() - rest[0].y(), riseInDesign, 0.01);
    EXPECT_LT(atOne[1].y(), rest[1].y());
    EXPECT_EQ(atOne[2].y(), rest[2].y());
    // The front card rests at 1.0 s and holds at 1.7 s, which fits only a delay between 0.58 and
    // 0.944 s.
    mark.setElapsedForTesting(1.7);
    EXPECT_NEAR(mark.cardPositions()[2].y() - rest[2].y(), riseInDesign, 0.01);

    // Declared before the widget so that it outlives the lambda that refers to it.
    bool reduce = true;
    AnimatedVorlenMark still([&] { return reduce; });
    still.resize(still.sizeHint());
    still.show();
    EXPECT_FALSE(still.isAnimating());
    QTest::qWait(50);
    EXPECT_EQ(still.cardPositions(), rest);
}

TEST(AnimatedVorlenMark, ATimerRunsOnlyWhileShown)
{
    AnimatedVorlenMark mark;
    mark.resize(mark.sizeHint());
    EXPECT_FALSE(mark.isAnimating());
    mark.show();
    EXPECT_TRUE(mark.isAnimating());
    mark.hide();
    EXPECT_FALSE(mark.isAnimating());
}

TEST(AnimatedVorlenMark, TheBackgroundShowsThroughAroundTheCards)
{
    // The same sample points and height limits serve both scales, as they are given in design
    // units.
    for (const double scale : { 1.0, 2.0 }) {
        AnimatedVorlenMark mark;
        mark.setElapsedForTesting(1.0);
        const QImage image = renderWidget(mark, ColorScheme::light, scale, {}, QColor(Qt::transparent));
        saveForReview(image, QStringLiteral("onboarding-mark@%1x").arg(scale));
        EXPECT_EQ(pixelAt(image, { 2, 2 }, scale).alpha(), 0);
        EXPECT_EQ(pixelAt(image, { 120, 120 }, scale).alpha(), 0);
        EXPECT_EQ(pixelAt(image, { 61, 70 }, scale).alpha(), 255);
        const QRectF ink = inkBounds(image, QColor(Qt::transparent), scale);
        EXPECT_GT(ink.height(), 80);
        EXPECT_LT(ink.height(), 110);
    }
}
