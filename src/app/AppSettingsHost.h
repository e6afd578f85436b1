#pragma once

#include "settings/SettingsHosting.h"

namespace vorlen {

class AppState;
class OnboardingWindowControlling;
class SettingsWindowActivation;
class ShelfPanelControlling;

// What the settings window asks of the application, answered by the
// application's state and its windows.
class AppSettingsHost final : public SettingsHosting {
public:
    AppSettingsHost(AppState& state, ShelfPanelControlling& shelfPanel, OnboardingWindowControlling& onboarding,
        SettingsWindowActivation& activation);

    void hideShelf() override;
    void presentShelf() override;
    bool isShelfVisible() const override;
    void showOnboarding() override;
    void openAccessibilitySettings() override;
    void applyAppearance() override;
    void clearSelectedClip() override;
    void bringSettingsWindowToFront() override;

private:
    AppState& m_state;
    ShelfPanelControlling& m_shelfPanel;
    OnboardingWindowControlling& m_onboarding;
    SettingsWindowActivation& m_activation;
};

} // namespace vorlen
