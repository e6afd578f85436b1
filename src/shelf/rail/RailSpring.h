#pragma once

namespace vorlen {

// The rail's scroll animation: a damped spring of response 0.28 s and
// damping fraction 0.88 from rest at 0 towards 1. Blending a new target into
// a running motion (0.08 s) starts a new spring from where the rail is.
struct RailSpring {
    static constexpr double response = 0.28;
    static constexpr double dampingFraction = 0.88;
    static constexpr double blendDuration = 0.08;

    // Progress from 0 to 1 at `t` seconds (slightly past 1 near the end; 1 once settled).
    static double progress(double t);
    // Seconds until the motion is within a hundredth of a point of a
    // distance of `distance` points: when the animation stops.
    static double settleTime(double distance);
};

} // namespace vorlen
