#include "platform/SystemAppearance.h"

#include "platform/DesktopSettings.h"

namespace vorlen {

namespace {

ColorScheme schemeOf(const DesktopSettings& settings)
{
    return desktopColorScheme(settings.colorSchemePreference(), settings.gtkThemeName(), settings.gtkPrefersDarkTheme());
}

// An unknown setting (nullopt) does not equal false, so motion is reduced only on an explicit no.
bool reducesMotion(const DesktopSettings& settings) { return settings.animationsEnabled() == false; }

class SilentDesktopSettings final : public DesktopSettings {
public:
    std::optional<uint> colorSchemePreference() const override { return std::nullopt; }
    QString gtkThemeName() const override { return {}; }
    bool gtkPrefersDarkTheme() const override { return false; }
    std::optional<bool> animationsEnabled() const override { return std::nullopt; }
};

} // namespace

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
    // Declared before the appearance that points to it, so it is destroyed after it.
    static SilentDesktopSettings settings;
    static SystemAppearance appearance(settings);
    return appearance;
}

void SystemAppearance::reread()
{
    const ColorScheme scheme = schemeOf(*m_settings);
    const bool reduceMotion = reducesMotion(*m_settings);
    // The new value is stored before its signal, so slots run with it in place.
    if (scheme != m_systemColorScheme) {
        m_systemColorScheme = scheme;
        emit systemColorSchemeChanged();
    }
    if (reduceMotion != m_reduceMotion) {
        m_reduceMotion = reduceMotion;
        emit reduceMotionChanged();
    }
}

} // namespace vorlen
