#pragma once

#include "onboarding/OnboardingStep.h"
#include "platform/KeyInjector.h"
#include "platform/ShellExtension.h"

#include <QObject>

#include <functional>

namespace vorlen {

class OnboardingHosting;
class UserPreferences;

// The first-run window's state and decisions, without a display: the current
// step, the auto-paste trust the accessibility step shows, and what the
// footer and the accessibility button say and do. The window's widgets paint
// from it and forward presses to it. One per window: a new window starts at
// the first step.
class OnboardingFlowController final : public QObject {
    Q_OBJECT
public:
    // `isTrusted` answers whether this session lets the program send keys
    // (the auto-paste trust); it has no prompt to show here.
    OnboardingFlowController(OnboardingHosting& host, std::function<bool()> isTrusted, QObject* parent = nullptr);

    OnboardingHosting& host() const { return m_host; }
    UserPreferences& preferences() const;

    OnboardingStep step() const { return m_step; }
    int stepIndex() const { return int(m_step); }
    bool accessibilityAllowed() const { return m_accessibilityAllowed; }
    bool didRequestAccessibility() const { return m_didRequestAccessibility; }

    // Moves by `delta` steps; a move past either end does nothing.
    void moveStep(int delta);
    void goBack() { moveStep(-1); }
    // The primary button: the next step, or on the last one the end of onboarding.
    void continueOrFinish();

    // Each time the window comes on screen: a first run turns auto-paste on.
    void handleAppear();
    // Each time the program becomes active.
    void handleActivation();

    // The accessibility step's button.
    void pressAccessibilityButton();
    QString accessibilityButtonTitle() const;
    QString accessibilityStatusText() const;
    bool isAccessibilityButtonProminent() const { return !m_accessibilityAllowed; }

    // What the desktop keeps the program from doing, which the welcome step
    // says under its tiles; empty where it keeps nothing.
    const QString& desktopLimitations() const { return m_desktopLimitations; }
    void setDesktopLimitations(const QString& text) { m_desktopLimitations = text; }

    // The desktop shell's extension through which Vorlen pastes there
    // (GNOME's); the auto-paste step's button installs it. None elsewhere.
    void setShellExtension(ShellExtension* extension) { m_shellExtension = extension; }

    // How this session lets the program type Ctrl+V, which the auto-paste
    // step names under its title.
    void setKeyInjectionWay(KeyInjectionWay way) { m_keyInjectionWay = way; }
    // The line under a step's title.
    QString subtitle(OnboardingStep step) const;

    // The history step's sync switch: the store is asked only on a change.
    void setSyncEnabled(bool enabled);

    // The footer.
    bool showsBackButton() const { return m_step != OnboardingStep::welcome; }
    bool isLastStep() const { return m_step == OnboardingStep::ready; }
    QString primaryButtonTitle() const;
    // The step indicator: capsules 34 wide for the current step, 12 for the
    // others, 7 apart; the fill ends at the right of the current capsule.
    static constexpr double indicatorCurrentWidth = 34;
    static constexpr double indicatorOtherWidth = 12;
    static constexpr double indicatorSpacing = 7;
    static double indicatorTrackWidth();
    static double indicatorFilledWidth(OnboardingStep step);
    QString indicatorAccessibleName() const;

    // The heading's size and how far the content column is raised, per step.
    static double titlePointSize(OnboardingStep step) { return step == OnboardingStep::welcome ? 30 : 27; }
    static double contentLift(OnboardingStep step) { return step == OnboardingStep::welcome ? 6 : 24; }

signals:
    void stepChanged();
    void accessibilityChanged();

private:
    void setAccessibilityAllowed(bool allowed);

    OnboardingHosting& m_host;
    std::function<bool()> m_isTrusted;
    OnboardingStep m_step = OnboardingStep::welcome;
    bool m_accessibilityAllowed = false;
    bool m_didRequestAccessibility = false;
    QString m_desktopLimitations;
    KeyInjectionWay m_keyInjectionWay = KeyInjectionWay::xtest;
    ShellExtension* m_shellExtension = nullptr;
    bool m_shellExtensionInstalled = false;
    QString m_shellExtensionError;
};

} // namespace vorlen
