#pragma once

#include "model/UserPreferences.h"
#include "onboarding/OnboardingWindowControlling.h"

namespace vorlen::test {

// The application state as the first-run window sees it: real preferences
// over the given defaults, and counts of what the window asked for. Turning
// sync on or off stores the preference, as the store does.
class FakeOnboardingHost final : public OnboardingHosting {
public:
    explicit FakeOnboardingHost(DefaultsStore& defaults, std::shared_ptr<LoginItem> loginItem = {})
        : prefs(defaults, std::move(loginItem))
    {
    }

    UserPreferences prefs;
    int completions = 0;
    QList<bool> syncRequests;
    int accessibilitySettingsOpened = 0;

    UserPreferences& preferences() override { return prefs; }
    void completeOnboarding() override
    {
        ++completions;
        prefs.setHasCompletedOnboarding(true);
    }
    void setICloudSyncEnabled(bool enabled) override
    {
        syncRequests.append(enabled);
        prefs.setICloudSyncEnabled(enabled);
    }
    void openAccessibilitySettings() override { ++accessibilitySettingsOpened; }
};

} // namespace vorlen::test
