#pragma once

#include "onboarding/OnboardingWindowControlling.h"

#include <QPointer>

class QWidget;

namespace vorlen {

// A one-step first-run window until the full onboarding exists: a short
// welcome and one button that completes onboarding.
class PlaceholderOnboardingWindowController final : public OnboardingWindowControlling {
public:
    PlaceholderOnboardingWindowController() = default;
    ~PlaceholderOnboardingWindowController() override;

    void show(OnboardingHosting& appState) override;
    void close() override;

    QWidget* window() const { return m_window; }

    static QString finishButtonTitle();

private:
    QPointer<QWidget> m_window;
};

} // namespace vorlen
