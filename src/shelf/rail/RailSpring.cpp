#include "shelf/rail/RailSpring.h"

#include <cmath>
#include <numbers>

namespace vorlen {

double RailSpring::progress(double t)
{
    if (t <= 0)
        return 0;
    const double omega = 2 * std::numbers::pi / response;
    const double zeta = dampingFraction;
    const double dampedOmega = omega * std::sqrt(1 - zeta * zeta);
    // From rest: x(t) = 1 - e^(-zeta omega t) (cos(wd t) + zeta omega / wd sin(wd t)).
    const double envelope = std::exp(-zeta * omega * t);
    return 1 - envelope * (std::cos(dampedOmega * t) + zeta * omega / dampedOmega * std::sin(dampedOmega * t));
}

double RailSpring::settleTime(double distance)
{
    const double omega = 2 * std::numbers::pi / response;
    const double zeta = dampingFraction;
    const double d = std::abs(distance);
    if (d <= 0.01)
        return 0;
    // The envelope bounds the error; its factor stays below 1 / sqrt(1 - zeta^2).
    const double bound = 1 / std::sqrt(1 - zeta * zeta);
    return std::log(d * bound / 0.01) / (zeta * omega);
}

} // namespace vorlen
