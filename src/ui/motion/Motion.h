#pragma once

#include "ui/motion/FrameTimer.h"

#include <QColor>

#include <functional>

namespace vorlen {

// How a motion covers the way from its start (0) to its end (1) over time:
// a timed curve (the desktop's standard ease-out or ease-in-out cubic) or a
// damped spring given by its response and damping fraction.
struct MotionCurve {
    enum class Shape { easeOut, easeInOut, spring };

    Shape shape = Shape::easeOut;
    // Seconds of a timed curve; a spring's response (its period undamped).
    double seconds = 0;
    // A spring's damping fraction (1: no overshoot).
    double dampingFraction = 1;

    static constexpr MotionCurve easeOut(double seconds) { return { Shape::easeOut, seconds, 1 }; }
    static constexpr MotionCurve easeInOut(double seconds) { return { Shape::easeInOut, seconds, 1 }; }
    static constexpr MotionCurve spring(double response, double dampingFraction)
    {
        return { Shape::spring, response, dampingFraction };
    }

    // The share of the way covered `elapsed` seconds in: 0 at the start, 1
    // from the end on; a spring may pass 1 on its way.
    double progress(double elapsed) const;
    // Seconds until the motion is done: a spring is done once it stays
    // within a thousandth of the way from its end.
    double duration() const;
};

// The point `t` of the way from `from` to `to` (t may pass 1 on a spring).
inline double interpolate(double from, double to, double t) { return from + (to - from) * t; }
// Colours mix per channel, alpha included, in sRGB as the design gives them.
QColor interpolate(const QColor& from, const QColor& to, double t);

// One animated number: it moves from where it stands to a new target along
// a curve, stepped by the shared frame timer so every view moves on the same
// beat and tests move it by advancing their clock. It listens to the timer
// only while it moves; under reduced motion, or when its owner says the move
// cannot be seen, every change lands at once.
class MotionValue final {
public:
    explicit MotionValue(double value = 0, FrameTimer& frames = FrameTimer::shared());
    MotionValue(const MotionValue&) = delete;
    MotionValue& operator=(const MotionValue&) = delete;

    // Runs on every step of a move and once more when it lands.
    void onChange(std::function<void()> changed) { m_changed = std::move(changed); }

    // Moves to `target` from the present value. `visible` false (a hidden
    // window, a card out of view) lands at once, like reduced motion.
    void animateTo(double target, MotionCurve curve, bool visible = true);
    // Lands on `target` now, ending any move.
    void jumpTo(double target);
    // Lands a running move on its target now: its window was hidden.
    void finish() { jumpTo(m_to); }

    // The value at the clock's present.
    double value() const;
    double target() const { return m_to; }
    bool isMoving() const { return m_ticks.isActive(); }

private:
    void step();

    FrameTimer& m_frames;
    double m_from = 0;
    double m_to = 0;
    double m_start = 0;
    MotionCurve m_curve;
    FrameTimer::Subscription m_ticks;
    std::function<void()> m_changed;
};

} // namespace vorlen
