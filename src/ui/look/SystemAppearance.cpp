/*
 * Boils the desktop's raw settings down to two cached answers, the colour scheme and reduced
 * motion. The constructor reads both once without emitting anything; after that, each changed
 * signal from the settings runs reread, which works out both again and announces only what
 * differs. none() shares one instance over settings that give no answers.
 */
#include "ui/look/SystemAppearance.h"

#include "model/UserPreferences.h"
#include "platform/DesktopSettings.h"

namespace vorlen {

namespace {

ColorScheme schemeOf(const DesktopSettings& settings)
{
    return desktopColorScheme(settings.colorSchemePreference(), settings.gtkThemeName(), settings.gtkPrefersDarkTheme());
}

// An empty optional compares unequal to false, so a desktop that gives no answer keeps motion; a
// plain ! test would reduce it instead.
bool reducesMotion(const DesktopSettings& settings) { return settings.animationsEnabled() == false; }

class SilentDesktopSettings final : public DesktopSettings {
public:
    std::optional<uint> colorSchemePreference() const override { return std::nullopt; }
    QString gtkThemeName() const override { return {}; }
    bool gtkPrefersDarkTheme() const override { return false; }
    std::optional<bool> animationsEnabled() const override { return std::nullopt; }
};

} // namespace

std::optional<ColorScheme> preferredColorScheme(AppTheme theme)
{
    switch (theme) {
    case AppTheme::system:
        return std::nullopt;
    case AppTheme::light:
        return ColorScheme::light;
    case AppTheme::dark:
        return ColorScheme::dark;
    }
    return std::nullopt;
}

SystemAppearance::SystemAppearance(DesktopSettings& settings, QObject* parent)
    : QObject(parent)
    , m_settings(&settings)
    , m_systemColorScheme(schemeOf(settings))
    , m_reduceMotion(reducesMotion(settings))
{
    connect(m_settings, &DesktopSettings::changed, this, &SystemAppearance::reread);
}

SystemAppearance& SystemAppearance::none()
{
    // Declared before the appearance that points to it, so it is built first and destroyed last.
    static SilentDesktopSettings settings;
    static SystemAppearance appearance(settings);
    return appearance;
}

void SystemAppearance::reread()
{
    const ColorScheme scheme = schemeOf(*m_settings);
    const bool reduceMotion = reducesMotion(*m_settings);
    if (scheme != m_systemColorScheme) {
        // Stored before the signal, so a slot that asks for the scheme gets the new one.
        m_systemColorScheme = scheme;
        emit systemColorSchemeChanged();
    }
    if (reduceMotion != m_reduceMotion) {
        m_reduceMotion = reduceMotion;
        emit reduceMotionChanged();
    }
}

} // namespace vorlen
