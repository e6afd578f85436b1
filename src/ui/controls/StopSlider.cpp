/*
 * Converts between stops and values by calling the owner's callbacks and scanning the slider's
 * current range on each query, so nothing here goes stale when values or range change.
 */
#include "ui/controls/StopSlider.h"

#include "ui/controls/FocusRing.h"

#include <cmath>
#include <limits>

namespace vorlen {

StopSlider::StopSlider(std::function<double(int)> stopValue, std::function<double()> currentValue, QWidget* parent)
    : QSlider(Qt::Horizontal, parent)
    , m_stopValue(std::move(stopValue))
    , m_currentValue(std::move(currentValue))
{
    setSingleStep(1);
    setPageStep(1);
    setFocusPolicy(Qt::StrongFocus);
    FocusRing::setCapsule(*this);
}

int StopSlider::nearestStop(double value) const
{
    // The strict comparison below lets the lower stop win a tie: with stops at 100 and 150, 125
    // gives the one at 100.
    int nearest = minimum();
    double distance = std::numeric_limits<double>::infinity();
    for (int stop = minimum(); stop <= maximum(); ++stop) {
        const double gap = std::abs(stopValue(stop) - value);
        if (gap < distance) {
            distance = gap;
            nearest = stop;
        }
    }
    return nearest;
}

double StopSlider::smallestStep() const
{
    double step = 0;
    // Equal neighbours are skipped. Values 15, 50 and 100 give 35; a single stop gives 0.
    for (int stop = minimum(); stop < maximum(); ++stop) {
        const double gap = std::abs(stopValue(stop + 1) - stopValue(stop));
        if (gap > 0 && (step == 0 || gap < step))
            step = gap;
    }
    return step;
}

} // namespace vorlen
