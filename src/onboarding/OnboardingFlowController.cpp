/*
 * Decides what the onboarding window shows and what its buttons do, and tells the widgets through
 * two signals. Footer presses change the step or, on the last one, hand over to the host. The
 * auto-paste trust is asked for afresh on appearing, on activation and on a press of the
 * accessibility button, and the titles and status texts are derived from that answer and the
 * install and request flags. An empty trust function counts as not trusted.
 */
#include "onboarding/OnboardingFlowController.h"

#include "model/UserPreferences.h"
#include "onboarding/OnboardingWindowControlling.h"

namespace vorlen {

OnboardingFlowController::OnboardingFlowController(OnboardingHosting& host, std::function<bool()> isTrusted,
    QObject* parent)
    : QObject(parent)
    , m_host(host)
    , m_isTrusted(std::move(isTrusted))
{
    m_accessibilityAllowed = m_isTrusted && m_isTrusted();
}

UserPreferences& OnboardingFlowController::preferences() const { return m_host.preferences(); }

// A delta of 0 is silent as well, so stepChanged always means that the step differs from before.
void OnboardingFlowController::moveStep(int delta)
{
    const int target = stepIndex() + delta;
    const std::optional<OnboardingStep> next = onboardingStepFromRaw(target);
    if (!next || *next == m_step)
        return;
    m_step = *next;
    emit stepChanged();
}

void OnboardingFlowController::continueOrFinish()
{
    if (isLastStep())
        m_host.completeOnboarding();
    else
        moveStep(1);
}

// Until onboarding is completed, each appearance sets the preference again, also after the user
// has turned it off in between. Once it is completed the preference is left alone.
void OnboardingFlowController::handleAppear()
{
    if (!preferences().hasCompletedOnboarding())
        preferences().setAutoPasteAfterRestore(true);
    setAccessibilityAllowed(m_isTrusted && m_isTrusted());
}

void OnboardingFlowController::handleActivation() { setAccessibilityAllowed(m_isTrusted && m_isTrusted()); }

// With a shell extension, a press installs it unless that has already worked; a failure keeps its
// message for the status text and the next press tries again. Without one, the first press marks
// the request and opens the host's settings if trust is still lacking, and later presses only
// check again.
void OnboardingFlowController::pressAccessibilityButton()
{
    // Under GNOME the button is the user's yes to the extension.
    if (m_shellExtension && !m_accessibilityAllowed) {
        if (!m_shellExtensionInstalled) {
            const Expected<void> installed = m_shellExtension->installAndEnable();
            m_shellExtensionInstalled = installed.has_value();
            m_shellExtensionError = installed ? QString() : installed.error().message;
        }
        setAccessibilityAllowed(m_isTrusted && m_isTrusted());
        // Emitted even when the trust is unchanged, because the button's title and the status text
        // also depend on the install result. If the trust did change, listeners hear the signal
        // twice.
        emit accessibilityChanged();
        return;
    }
    if (!m_accessibilityAllowed && !m_didRequestAccessibility) {
        m_didRequestAccessibility = true;
        // No prompt exists here: the trust is what the session offers.
        setAccessibilityAllowed(m_isTrusted && m_isTrusted());
        emit accessibilityChanged();
        if (!m_accessibilityAllowed)
            m_host.openAccessibilitySettings();
        return;
    }
    setAccessibilityAllowed(m_isTrusted && m_isTrusted());
}

// Stays silent when nothing changed, so repeated activations cause no needless refresh.
void OnboardingFlowController::setAccessibilityAllowed(bool allowed)
{
    if (allowed == m_accessibilityAllowed)
        return;
    m_accessibilityAllowed = allowed;
    emit accessibilityChanged();
}

QString OnboardingFlowController::accessibilityButtonTitle() const
{
    if (m_accessibilityAllowed)
        return QStringLiteral("Auto-Paste Enabled");
    if (m_shellExtension)
        return m_shellExtensionInstalled ? QStringLiteral("Extension Installed") : QStringLiteral("Install GNOME Extension");
    return m_didRequestAccessibility ? QStringLiteral("Check Again") : QStringLiteral("How Auto-Paste Works");
}

QString OnboardingFlowController::accessibilityStatusText() const
{
    if (m_accessibilityAllowed)
        return QStringLiteral("Vorlen can paste after selection.");
    if (m_shellExtension) {
        if (!m_shellExtensionError.isEmpty())
            return QStringLiteral("Vorlen could not install its extension: %1").arg(m_shellExtensionError);
        return m_shellExtensionInstalled
            ? QStringLiteral("Installed and turned on. GNOME loads the extension at your next login; until then, paste "
                             "with Ctrl+V.")
            : QStringLiteral("On GNOME, Vorlen pastes, names the app of each copy, takes its shortcuts and shows its "
                             "menu in the top bar through a small GNOME Shell extension of its own.");
    }
    return m_didRequestAccessibility
        ? QStringLiteral("Auto-paste needs an X11 session with XTest; until then, paste with Ctrl+V.")
        : QStringLiteral("This session does not let Vorlen send Ctrl+V to other windows.");
}

QString OnboardingFlowController::subtitle(OnboardingStep step) const
{
    if (step != OnboardingStep::accessibility)
        return lookOf(step).subtitle;
    // XTest needs no wording of its own and falls through to the step's regular subtitle.
    switch (m_keyInjectionWay) {
    case KeyInjectionWay::virtualKeyboard:
        return QStringLiteral("Vorlen types Ctrl+V through the compositor's virtual keyboard.");
    case KeyInjectionWay::fakeInput:
        return QStringLiteral("Vorlen types Ctrl+V through KWin's fake input.");
    case KeyInjectionWay::none:
        return QStringLiteral("This desktop lets no program type into another's window: you paste with Ctrl+V.");
    case KeyInjectionWay::xtest:
        break;
    }
    return lookOf(step).subtitle;
}

// The change goes through the host instead of being written to the preferences here.
void OnboardingFlowController::setSyncEnabled(bool enabled)
{
    if (enabled != preferences().iCloudSyncEnabled())
        m_host.setICloudSyncEnabled(enabled);
}

QString OnboardingFlowController::primaryButtonTitle() const
{
    return isLastStep() ? QStringLiteral("Start Vorlen") : QStringLiteral("Continue");
}

double OnboardingFlowController::indicatorTrackWidth()
{
    const int count = onboardingStepCount();
    return indicatorCurrentWidth + (count - 1) * (indicatorOtherWidth + indicatorSpacing);
}

// Each earlier step adds a capsule and a gap, 12 + 7 = 19, before the current capsule of 34: index
// 0 fills 34, index 2 fills 34 + 2 * 19 = 72. The last index gives the full track width. This
// relies on the steps being numbered from 0 in order.
double OnboardingFlowController::indicatorFilledWidth(OnboardingStep step)
{
    return indicatorCurrentWidth + int(step) * (indicatorOtherWidth + indicatorSpacing);
}

QString OnboardingFlowController::indicatorAccessibleName() const
{
    return QStringLiteral("Onboarding step %1 of %2").arg(stepIndex() + 1).arg(onboardingStepCount());
}

} // namespace vorlen
