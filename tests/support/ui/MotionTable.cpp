/*
 * Plays a motion twice on a hand-driven clock, once in full and once with motion reduced. The full
 * run first searches the curve for its halfway time, then reads the scene at the start, at that
 * time and past the end. Each run makes its own clock, timer and scene, so nothing carries over.
 */
#include "support/ui/MotionTable.h"

#include "support/ui/OffscreenRender.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vorlen::test {

void checkMotion(const MotionCase& motion)
{
    const MotionCurve& curve = motion.curve;
    // The middle frame is where the curve is half way; a spring gets there
    // long before it settles.
    double low = 0;
    double high = curve.duration();
    // Bisection: high only moves to times where progress has reached one half, and 40 halvings
    // narrow the gap to duration / 2^40.
    for (int i = 0; i < 40; ++i)
        (curve.progress((low + high) / 2) < 0.5 ? low : high) = (low + high) / 2;
    const double half = high;
    {
        ManualClock clock;
        FrameTimer frames(clock);
        MotionScene scene = motion.make(clock, frames);
        double from = scene.value();
        scene.start();
        if (scene.from)
            from = scene.from();
        const double to = scene.to();
        ASSERT_GT(std::abs(to - from), 1e-6) << "the scene moves nothing";
        EXPECT_NEAR(scene.value(), from, 1e-9) << "at the start";
        ASSERT_TRUE(frames.listenerCount() > 0) << "a motion that is seen runs on the frame timer";
        clock.advance(half);
        const double middle = scene.value();
        EXPECT_NEAR(middle, interpolate(from, to, curve.progress(half)), 1e-6 * std::max(1.0, std::abs(to - from)))
            << "in the middle";
        if (scene.sheet)
            renderForReview(*scene.sheet, QStringLiteral("motion-%1").arg(QString::fromLatin1(motion.name)), 2.0);
        // Both advances add up to the duration plus one frame interval, so the clock stands past
        // the end, not on it.
        clock.advance(curve.duration() - half + FrameTimer::interval);
        EXPECT_EQ(scene.value(), to) << "at the end";
        EXPECT_EQ(frames.listenerCount(), scene.restingListeners) << "nothing more ticks at rest";
    }
    {
        ManualClock clock;
        FrameTimer frames(clock);
        frames.setReducesMotion([] { return true; });
        MotionScene scene = motion.make(clock, frames);
        scene.start();
        EXPECT_EQ(scene.value(), scene.to()) << "reduced motion lands at once";
        EXPECT_EQ(frames.listenerCount(), scene.restingListeners);
    }
}

} // namespace vorlen::test
