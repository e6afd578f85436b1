#pragma once

namespace vorlen {

class AppState;

// How the application state reaches the first-run window.
class OnboardingWindowControlling {
public:
    virtual ~OnboardingWindowControlling() = default;

    // Shows the window (making it on first use), brings it to the front and
    // gives it the keyboard.
    virtual void show(AppState& appState) = 0;
    // Closes the window when there is one.
    virtual void close() = 0;
};

} // namespace vorlen
