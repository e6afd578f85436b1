#include "ui/motion/Motion.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vorlen {

namespace {

// The desktop's standard timing functions are cubic Béziers from (0, 0) to
// (1, 1); `x1, y1, x2, y2` are their two inner control points.
double cubicBezier(double x1, double y1, double x2, double y2, double u)
{
    const auto along = [](double p1, double p2, double t) {
        const double rest = 1 - t;
        return 3 * rest * rest * t * p1 + 3 * rest * t * t * p2 + t * t * t;
    };
    // x grows with t on these curves, so halving finds the t of x = u.
    double low = 0;
    double high = 1;
    for (int i = 0; i < 40; ++i) {
        const double middle = (low + high) / 2;
        (along(x1, x2, middle) < u ? low : high) = middle;
    }
    return along(y1, y2, (low + high) / 2);
}

} // namespace

QColor interpolate(const QColor& from, const QColor& to, double t)
{
    const QColor a = from.toRgb();
    const QColor b = to.toRgb();
    const auto channel = [t](float x, float y) { return std::clamp(double(x) + (double(y) - double(x)) * t, 0.0, 1.0); };
    return QColor::fromRgbF(float(channel(a.redF(), b.redF())), float(channel(a.greenF(), b.greenF())),
        float(channel(a.blueF(), b.blueF())), float(channel(a.alphaF(), b.alphaF())));
}

double MotionCurve::progress(double elapsed) const
{
    if (elapsed <= 0)
        return 0;
    switch (shape) {
    case Shape::easeOut:
        return elapsed >= seconds ? 1 : cubicBezier(0, 0, 0.58, 1, elapsed / seconds);
    case Shape::easeInOut:
        return elapsed >= seconds ? 1 : cubicBezier(0.42, 0, 0.58, 1, elapsed / seconds);
    case Shape::spring:
        break;
    }
    if (elapsed >= duration())
        return 1;
    const double omega = 2 * std::numbers::pi / seconds;
    const double zeta = std::clamp(dampingFraction, 0.01, 1.0);
    const double envelope = std::exp(-zeta * omega * elapsed);
    if (zeta >= 1)
        return 1 - envelope * (1 + omega * elapsed);
    // From rest towards 1: x(t) = 1 - e^(-zeta omega t) (cos(wd t) + zeta omega / wd sin(wd t)).
    const double dampedOmega = omega * std::sqrt(1 - zeta * zeta);
    return 1 - envelope * (std::cos(dampedOmega * elapsed) + zeta * omega / dampedOmega * std::sin(dampedOmega * elapsed));
}

double MotionCurve::duration() const
{
    if (shape != Shape::spring)
        return seconds;
    const double omega = 2 * std::numbers::pi / seconds;
    // The envelope bounds the distance left; its factor stays below 1 / sqrt(1 - zeta^2).
    const double zeta = std::clamp(dampingFraction, 0.01, 0.99);
    return std::log(1000 / std::sqrt(1 - zeta * zeta)) / (zeta * omega);
}

MotionValue::MotionValue(double value, FrameTimer& frames)
    : m_frames(frames)
    , m_from(value)
    , m_to(value)
{
}

void MotionValue::animateTo(double target, MotionCurve curve, bool visible)
{
    if (!visible || m_frames.reducesMotion() || curve.duration() <= 0) {
        jumpTo(target);
        return;
    }
    if (target == m_to && isMoving())
        return;
    const double present = value();
    if (present == target && !isMoving()) {
        m_from = m_to = target;
        return;
    }
    // A new target starts a fresh move from where the value stands now.
    m_from = present;
    m_to = target;
    m_curve = curve;
    m_start = m_frames.clock().uptime();
    if (!m_ticks.isActive())
        m_ticks = m_frames.subscribe([this](double) { step(); });
    if (m_changed)
        m_changed();
}

void MotionValue::jumpTo(double target)
{
    const bool changes = isMoving() || m_from != target || m_to != target;
    m_ticks.reset();
    m_from = m_to = target;
    if (changes && m_changed)
        m_changed();
}

double MotionValue::value() const
{
    if (!isMoving())
        return m_to;
    return m_from + (m_to - m_from) * m_curve.progress(m_frames.clock().uptime() - m_start);
}

void MotionValue::step()
{
    if (m_frames.clock().uptime() - m_start >= m_curve.duration()) {
        jumpTo(m_to);
        return;
    }
    if (m_changed)
        m_changed();
}

} // namespace vorlen
