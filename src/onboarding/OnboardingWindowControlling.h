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
