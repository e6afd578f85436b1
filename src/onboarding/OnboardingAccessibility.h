#pragma once

namespace vorlen {

// The onboarding window's views and the texts they paint to a screen
// reader, over ui's (which speak for its controls). Installed before any
// window is made.
void installOnboardingAccessibility();

} // namespace vorlen
