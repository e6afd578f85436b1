#pragma once

#include "ui/look/ColorScheme.h"

#include <QObject>

#include <optional>

namespace vorlen {

class DesktopSettings;
enum class AppTheme;

// The colour scheme the theme asks for: none for `system` (follow the desktop).
std::optional<ColorScheme> preferredColorScheme(AppTheme theme);

// The desktop's colour scheme and its wish for reduced motion, as every view
// and window reads them. Signals fire only when an answer changes.
class SystemAppearance final : public QObject {
    Q_OBJECT
public:
    explicit SystemAppearance(DesktopSettings& settings, QObject* parent = nullptr);

    // A desktop that says nothing: light, with motion.
    static SystemAppearance& none();

    ColorScheme systemColorScheme() const { return m_systemColorScheme; }
    // A preferred scheme wins; none follows the desktop.
    ColorScheme colorScheme(std::optional<ColorScheme> preferred) const
    {
        return preferred.value_or(m_systemColorScheme);
    }
    // True when the desktop has animations switched off; false when it does
    // not say.
    bool reduceMotion() const { return m_reduceMotion; }

signals:
    void systemColorSchemeChanged();
    void reduceMotionChanged();

private:
    void reread();

    DesktopSettings* m_settings = nullptr;
    ColorScheme m_systemColorScheme = ColorScheme::light;
    bool m_reduceMotion = false;
};

} // namespace vorlen
