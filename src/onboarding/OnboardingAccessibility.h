#pragma once

namespace vorlen {

// The onboarding window's controls and painted texts to a screen reader;
// the switch serves the settings window too. Installed before any window
// is made.
void installOnboardingAccessibility();

} // namespace vorlen
