/*
 * Snaps a temperature to a short list of fixed stops and connects that to a slider. Reading runs
 * from the stored preference through selectedIndex to an index, which then gives the number and
 * the word to show. Writing runs from a slider position through valueAt back to the preference.
 */
#include "settings/AITemperatureControl.h"

#include "model/UserPreferences.h"
#include "settings/SettingsBinding.h"
#include "settings/SettingsValueControls.h"

#include <cmath>

namespace vorlen {

const QList<double>& AITemperatureControl::stops()
{
    static const QList<double> values { 0.0, 0.3, 0.7, 1.0, 1.3, 1.7, 2.0 };
    return values;
}

int AITemperatureControl::selectedIndex(double value, const QList<double>& options)
{
    // An empty list gives 0 as well, so a caller that uses the result as an index must check for
    // emptiness first.
    if (options.size() < 2)
        return 0;
    int best = 0;
    // The strict comparison keeps the earlier stop on a tie: 0.15 lies equally far from 0.0 and
    // 0.3 and gives index 0.
    for (int i = 1; i < options.size(); ++i)
        if (std::abs(options[i] - value) < std::abs(options[best] - value))
            best = i;
    return best;
}

QString AITemperatureControl::word(double stop)
{
    if (stop < 0.5)
        return QStringLiteral("steady");
    if (stop < 1.2)
        return QStringLiteral("balanced");
    return QStringLiteral("creative");
}

std::optional<double> AITemperatureControl::valueAt(double position, const QList<double>& options)
{
    // Also guards the clamp below, whose upper bound would be -1 for an empty list.
    if (options.isEmpty())
        return std::nullopt;
    // With seven stops, 2.5 becomes 3, -1 becomes 0 and 9 becomes 6.
    const int index = std::clamp(int(std::round(position)), 0, int(options.size()) - 1);
    return options[index];
}

QString AITemperatureControl::accessibilityValue(double value, const QList<double>& options)
{
    if (options.isEmpty())
        return {};
    const double stop = options[selectedIndex(value, options)];
    return QString::asprintf("%.1f", stop) + u' ' + word(stop);
}

SettingsStepSlider* makeAITemperatureControl(UserPreferences& preferences)
{
    const QList<double>& options = AITemperatureControl::stops();
    const SettingsBinding<double> temperature
        = bindPreference(preferences, &UserPreferences::aiTemperature, &UserPreferences::setAiTemperature);
    // Reads the preference at each call, so the slider's texts follow a change made elsewhere.
    const auto index = [read = temperature.read, options] { return AITemperatureControl::selectedIndex(read(), options); };
    SettingsStepSlider::Binding binding;
    binding.stopCount = int(options.size());
    binding.index = index;
    binding.valueText = [index, options] { return QString::asprintf("%.1f", options[index()]); };
    binding.word = [index, options] { return AITemperatureControl::word(options[index()]); };
    // QList::value gives 0.0 for an index outside the list, where operator[] would not be allowed.
    binding.stopValue = [options](int stop) { return options.value(stop); };
    binding.moveTo = [write = temperature.write, options](int position) {
        if (const std::optional<double> value = AITemperatureControl::valueAt(position, options))
            write(*value);
    };
    return new SettingsStepSlider(QStringLiteral("AI creativity"), std::move(binding));
}

} // namespace vorlen
