#pragma once

#include <QSlider>

#include <functional>

namespace vorlen {

// A slider over fixed stops (the history sizes, the AI creativity): it moves
// by stops, and a screen reader hears and sets the value a stop stands for,
// never the stop's index ("0.7", not "slider 2").
class StopSlider final : public QSlider {
    Q_OBJECT
public:
    // The value at each stop, and the value the owner holds now (which may
    // lie between stops, as a stored count outside the list does).
    StopSlider(std::function<double(int)> stopValue, std::function<double()> currentValue, QWidget* parent = nullptr);

    double stopValue(int stop) const { return m_stopValue(stop); }
    double currentValue() const { return m_currentValue(); }
    // The stop nearest to `value`.
    int nearestStop(double value) const;
    // The gap between the two closest stops: the precision the value is read at.
    double smallestStep() const;

private:
    std::function<double(int)> m_stopValue;
    std::function<double()> m_currentValue;
};

} // namespace vorlen
