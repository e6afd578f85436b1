#pragma once

#include "support/ManualClock.h"
#include "ui/motion/Motion.h"

#include <QString>

#include <functional>
#include <memory>
#include <ostream>

class QWidget;

namespace vorlen::test {

// One motion of a view as a table test drives it: `start` sets it off at the
// clock's present, `value` reads the animated number, `from` and `to` are its
// ends (read before and after `start`), and `sheet`, if any, is the widget to
// draw at the motion's middle frame for a reviewer.
struct MotionScene {
    std::function<void()> start;
    std::function<double()> value;
    std::function<double()> to;
    // Where the motion starts, when it jumps there first (a cross-fade
    // starting over); else the value before `start`.
    std::function<double()> from;
    QWidget* sheet = nullptr;
    // Frame listeners the scene keeps at rest (a working card's pulse).
    int restingListeners = 0;
    // Whatever the scene owns (widgets, controllers), dropped with it.
    std::shared_ptr<void> keep;
};

struct MotionCase {
    const char* name;
    MotionCurve curve;
    std::function<MotionScene(ManualClock& clock, FrameTimer& frames)> make;
};

inline void PrintTo(const MotionCase& motion, std::ostream* out) { *out << motion.name; }

// Checks one motion over a manual clock: at its start it stands at its
// starting value, at its middle it is where the curve puts it, after its end
// it rests on its target with nothing ticking, and under reduced motion it is
// there at once. Saves the middle frame of the sheet as "motion-<name>".
void checkMotion(const MotionCase& motion);

} // namespace vorlen::test
