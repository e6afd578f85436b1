/*
 * Checks motion curves as functions of elapsed seconds, then values that travel along them, then
 * colour mixing. A moving value listens to a frame timer, which ticks on a manual clock, so a test
 * advances time by hand and reads the value at an exact moment. Once a move ends or is landed
 * early, nothing may stay pending on that clock.
 */
#include "ui/motion/Motion.h"

#include "support/ManualClock.h"
#include "support/NamedCase.h"

#include <gtest/gtest.h>

namespace vorlen {
namespace {

struct CurveCase {
    const char* name;
    MotionCurve curve;
    // The value at the middle of its time (half the duration of a timed
    // curve, half the response of a spring), within 0.01.
    double middle;
    // In seconds. The spring entries match the time at which the decay envelope, exp(-damping * 2π
    // / response * t) / sqrt(1 - damping²), has fallen to 0.001.
    double duration;
};

class MotionCurves : public ::testing::TestWithParam<CurveCase> {};

// The middles come from the desktop's cubic Béziers and the spring's closed
// form; a curve that starts late, ends early or overshoots
// where it should not shows here.
TEST_P(MotionCurves, StartMiddleAndEnd)
{
    const CurveCase& c = GetParam();
    EXPECT_EQ(c.curve.progress(0), 0);
    EXPECT_EQ(c.curve.progress(-1), 0);
    // A spring is measured at half its response, not half its duration: a response of 0.28 gives
    // 0.14 s, where damping 0.86 yields about 0.889.
    const double half = c.curve.shape == MotionCurve::Shape::spring ? c.curve.seconds / 2 : c.curve.duration() / 2;
    EXPECT_NEAR(c.curve.progress(half), c.middle, 0.01);
    EXPECT_NEAR(c.curve.duration(), c.duration, 0.005);
    EXPECT_EQ(c.curve.progress(c.curve.duration()), 1);
    EXPECT_NEAR(c.curve.progress(c.curve.duration() * 0.999), 1, 0.002);
    // Timed curves never leave 0..1 and only rise.
    double last = 0;
    for (int step = 1; step <= 100; ++step) {
        const double value = c.curve.progress(c.curve.duration() * step / 100);
        if (c.curve.shape != MotionCurve::Shape::spring) {
            EXPECT_GE(value, last);
            EXPECT_LE(value, 1);
        } else {
            // Damping 0.84 peaks about 0.8 % above 1 and damping 0.86 about 0.5 %, so 1.02 leaves
            // room.
            EXPECT_LT(value, 1.02) << "a damping fraction above 0.8 barely overshoots";
        }
        last = value;
    }
}

INSTANTIATE_TEST_SUITE_P(Curves, MotionCurves,
    ::testing::Values(CurveCase { "easeOut012", MotionCurve::easeOut(0.12), 0.6846, 0.12 },
        CurveCase { "easeOut016", MotionCurve::easeOut(0.16), 0.6846, 0.16 },
        CurveCase { "easeInOut018", MotionCurve::easeInOut(0.18), 0.5, 0.18 },
        CurveCase { "spring028", MotionCurve::spring(0.28, 0.86), 0.8892, 0.3928 },
        CurveCase { "spring024", MotionCurve::spring(0.24, 0.84), 0.8999, 0.3419 }),
    test::caseName);

class MotionValueTest : public ::testing::Test {
protected:
    test::ManualClock clock;
    // Built on the clock, so it must be declared after it; the values local to a test are gone
    // before either.
    FrameTimer frames { clock };
};

TEST_F(MotionValueTest, MovesOnTheClockAndStopsListeningAtRest)
{
    MotionValue value(0, frames);
    int changes = 0;
    value.onChange([&] { ++changes; });
    value.animateTo(10, MotionCurve::easeOut(0.12));
    EXPECT_EQ(value.value(), 0);
    EXPECT_EQ(value.target(), 10);
    EXPECT_EQ(frames.listenerCount(), 1);
    // Half of the 0.12 s: 10 * 0.6846 is about 6.85.
    clock.advance(0.06);
    EXPECT_NEAR(value.value(), 6.85, 0.05);
    clock.advance(0.1);
    EXPECT_EQ(value.value(), 10);
    EXPECT_FALSE(value.isMoving());
    EXPECT_EQ(frames.listenerCount(), 0);
    EXPECT_EQ(clock.pendingCount(), 0) << "nothing ticks at rest";
    EXPECT_GE(changes, 4) << "the owner repaints on every beat and at the end";
}

TEST_F(MotionValueTest, ANewTargetStartsFromWhereTheValueStands)
{
    MotionValue value(0, frames);
    value.animateTo(1, MotionCurve::easeOut(0.12));
    clock.advance(0.06);
    const double reached = value.value();
    value.animateTo(0, MotionCurve::easeOut(0.12));
    EXPECT_DOUBLE_EQ(value.value(), reached) << "no jump when the target turns";
    // The turned move takes its full 0.12 s from the turn, not the 0.06 s left of the first.
    clock.advance(0.13);
    EXPECT_EQ(value.value(), 0);
}

TEST_F(MotionValueTest, ReducedMotionAndUnseenChangesLandAtOnce)
{
    bool reduce = true;
    frames.setReducesMotion([&] { return reduce; });
    MotionValue value(0, frames);
    value.animateTo(1, MotionCurve::spring(0.28, 0.86));
    EXPECT_EQ(value.value(), 1);
    EXPECT_EQ(clock.pendingCount(), 0);

    reduce = false;
    value.animateTo(0, MotionCurve::easeOut(0.12), /* visible */ false);
    EXPECT_EQ(value.value(), 0);
    EXPECT_EQ(clock.pendingCount(), 0);

    // A window hidden mid-move lands the move and stops the timer.
    value.animateTo(1, MotionCurve::easeOut(0.12));
    clock.advance(0.05);
    value.finish();
    EXPECT_EQ(value.value(), 1);
    EXPECT_EQ(clock.pendingCount(), 0);
}

TEST(MotionInterpolation, ColoursMixEveryChannelAlphaIncluded)
{
    // Channels mix straight, not weighted by alpha: red is 100 although the first colour is fully
    // transparent. Alpha lands on 127.5, so either rounding passes.
    const QColor mixed = interpolate(QColor(0, 0, 0, 0), QColor(200, 100, 50, 255), 0.5);
    EXPECT_EQ(mixed.red(), 100);
    EXPECT_EQ(mixed.green(), 50);
    EXPECT_EQ(mixed.blue(), 25);
    EXPECT_NEAR(mixed.alpha(), 128, 1);
}

} // namespace
} // namespace vorlen
