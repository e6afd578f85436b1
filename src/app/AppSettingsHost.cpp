/*
 * Passes the settings window's requests straight on to the application state, the shelf panel, the
 * first-run window or the window activation, and keeps no state of its own.
 */
#include "app/AppSettingsHost.h"

#include "app/AppState.h"
#include "onboarding/OnboardingWindowControlling.h"
#include "panels/ShelfPanelControlling.h"
#include "shelf/core/ShelfSelection.h"
#include "ui/windows/SettingsWindowActivation.h"

namespace vorlen {

// All four are held by reference, so they must outlive this host.
AppSettingsHost::AppSettingsHost(AppState& state, ShelfPanelControlling& shelfPanel,
    OnboardingWindowControlling& onboarding, SettingsWindowActivation& activation)
    : m_state(state)
    , m_shelfPanel(shelfPanel)
    , m_onboarding(onboarding)
    , m_activation(activation)
{
}

// Goes through the state, not the panel, so the shelf's timed jobs hear of it before the panel
// hides.
void AppSettingsHost::hideShelf() { m_state.hideShelf(); }

void AppSettingsHost::presentShelf() { m_state.presentShelf(); }

bool AppSettingsHost::isShelfVisible() const { return m_shelfPanel.isVisible(); }

void AppSettingsHost::showOnboarding() { m_onboarding.show(m_state); }

// Brings up the program's own auto-paste explanation, not a page of the system's settings.
void AppSettingsHost::openAccessibilitySettings() { m_state.openAccessibilitySettings(); }

void AppSettingsHost::applyAppearance() { m_state.applyAppearance(); }

void AppSettingsHost::clearSelectedClip() { m_state.selection().setSelectedClipID(std::nullopt); }

void AppSettingsHost::bringSettingsWindowToFront() { m_activation.bringSettingsWindowToFront(); }

} // namespace vorlen
