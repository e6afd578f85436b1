#pragma once

namespace vorlen {

class UserPreferences;

// What the first-run window needs of the application state. The state lives
// above this layer, so the window reaches it through this interface.
class OnboardingHosting {
public:
    virtual ~OnboardingHosting() = default;

    virtual UserPreferences& preferences() = 0;
    // The last step: records onboarding as done, starts capture, shows the shelf.
    virtual void completeOnboarding() = 0;
    // Asks to turn folder sync on or off, as Settings asks it: on may lead
    // through choosing the sync folder and off through a confirmation, and
    // the user may cancel either, so the caller reads the preference again
    // after. The caller asks only on a change.
    virtual void setICloudSyncEnabled(bool enabled) = 0;
    // Tells the user how auto-paste reaches other programs on this desktop
    // (where another desktop would open its permission settings).
    virtual void openAccessibilitySettings() = 0;
};

// How the application state reaches the first-run window.
class OnboardingWindowControlling {
public:
    virtual ~OnboardingWindowControlling() = default;

    // Shows the window (making it on first use), brings it to the front and
    // gives it the keyboard.
    virtual void show(OnboardingHosting& appState) = 0;
    // Closes the window when there is one.
    virtual void close() = 0;
};

} // namespace vorlen
