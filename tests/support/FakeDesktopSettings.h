#pragma once

#include "platform/DesktopSettings.h"

namespace vorlen::test {

struct FakeDesktopValues {
    std::optional<uint> colorScheme;
    QString gtkTheme;
    bool gtkPrefersDark = false;
    std::optional<bool> animationsEnabled;
};

// A desktop whose settings the test states, and changes with set().
class FakeDesktopSettings final : public DesktopSettings {
public:
    using Values = FakeDesktopValues;

    explicit FakeDesktopSettings(Values values = {})
        : m_values(std::move(values))
    {
    }

    // Takes the new values and announces them, as the portal does.
    void set(Values values)
    {
        m_values = std::move(values);
        emit changed();
    }

    std::optional<uint> colorSchemePreference() const override { return m_values.colorScheme; }
    QString gtkThemeName() const override { return m_values.gtkTheme; }
    bool gtkPrefersDarkTheme() const override { return m_values.gtkPrefersDark; }
    std::optional<bool> animationsEnabled() const override { return m_values.animationsEnabled; }

private:
    Values m_values;
};

} // namespace vorlen::test
