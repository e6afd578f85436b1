#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace vorlen {

class SettingsStepSlider;
class UserPreferences;

// The AI creativity picker: a slider over fixed temperature stops with the
// chosen stop and its word above it. A stored value between stops shows the
// nearest one and is replaced only when the user moves the slider.
struct AITemperatureControl {
    static const QList<double>& stops();
    // The stop nearest to `value`; on a tie the lower one.
    static int selectedIndex(double value, const QList<double>& options);
    // "steady" below 0.5, "balanced" below 1.2, else "creative".
    static QString word(double stop);
    // The value a slider position writes: the stop at the position rounded
    // half away from zero and clamped; none without stops.
    static std::optional<double> valueAt(double position, const QList<double>& options);
    // What a screen reader hears: "0.7 balanced".
    static QString accessibilityValue(double value, const QList<double>& options);
};

SettingsStepSlider* makeAITemperatureControl(UserPreferences& preferences);

} // namespace vorlen
