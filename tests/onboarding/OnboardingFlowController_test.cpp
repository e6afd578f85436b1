/*
 * Checks the onboarding flow's rules without building a window. A controller is given a host and a
 * callback that reports whether pasting is trusted; the tests press its buttons through method
 * calls, then read back its step and texts, and the fake host's counters and preferences. The
 * trust comes from a plain bool the tests flip, so a change is noticed when the controller asks
 * again, on a press or an activation. Steps are numbered from 0 to 6, while the texts count from 1
 * to 7.
 */
#include "onboarding/OnboardingFlowController.h"

#include "platform/MemoryDefaultsStore.h"
#include "support/onboarding/FakeOnboardingHost.h"

#include <gtest/gtest.h>

using namespace vorlen;
using namespace vorlen::test;

namespace {

// Members are built in the order written, and that order matters: the host needs the store, and
// the controller needs the host. The callback holds this and reads trusted at the time of the
// call, so a test can flip the bool later, and the struct must stay where it was built.
struct Flow {
    MemoryDefaultsStore defaults;
    FakeOnboardingHost host { defaults };
    bool trusted = true;
    OnboardingFlowController flow { host, [this] { return trusted; } };
};

} // namespace

TEST(OnboardingFlow, ContinueWalksEveryStepAndTheLastOneCompletesOnce)
{
    Flow f;
    QStringList titles;
    QList<bool> backShown;
    // Seven presses for steps 0 to 6: the first six move on, and the seventh, made on the last
    // step, completes instead of moving.
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(f.flow.stepIndex(), i);
        titles.append(f.flow.primaryButtonTitle());
        backShown.append(f.flow.showsBackButton());
        f.flow.continueOrFinish();
    }
    EXPECT_EQ(titles, QStringList({ "Continue", "Continue", "Continue", "Continue", "Continue", "Continue", "Start Vorlen" }));
    EXPECT_EQ(backShown, QList<bool>({ false, true, true, true, true, true, true }));
    EXPECT_EQ(f.host.completions, 1);
    // Completing does not move past the end.
    EXPECT_EQ(f.flow.step(), OnboardingStep::ready);
}

TEST(OnboardingFlow, MovesOutsideTheStepsChangeNothing)
{
    Flow f;
    int changes = 0;
    QObject::connect(&f.flow, &OnboardingFlowController::stepChanged, [&] { ++changes; });
    // From step 0 both going back and moving by -3 would land below the first step, so the flow
    // stays at welcome and no change is signalled.
    f.flow.goBack();
    f.flow.moveStep(-3);
    EXPECT_EQ(f.flow.step(), OnboardingStep::welcome);
    // A jump over several steps signals once, not once per step passed.
    f.flow.moveStep(6);
    EXPECT_EQ(f.flow.step(), OnboardingStep::ready);
    f.flow.moveStep(1);
    EXPECT_EQ(f.flow.step(), OnboardingStep::ready);
    f.flow.goBack();
    EXPECT_EQ(f.flow.step(), OnboardingStep::pasteHelper);
    // The two are the jump from 0 to 6 and the step back from 6 to 5; the four refused or repeated
    // checks in between add nothing.
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(onboardingStepFromRaw(7), std::nullopt);
    EXPECT_EQ(onboardingStepFromRaw(-1), std::nullopt);
}

TEST(OnboardingFlow, IndicatorFillEndsAtTheCurrentCapsule)
{
    // The fill grows by 19 a step: 34, 53, 72. Kept up to step 6 that gives 34 + 6 * 19 = 148, the
    // whole track.
    const std::pair<OnboardingStep, double> cases[] = {
        { OnboardingStep::welcome, 34 },
        { OnboardingStep::history, 53 },
        { OnboardingStep::aiActions, 72 },
    };
    for (const auto& [step, width] : cases)
        EXPECT_EQ(OnboardingFlowController::indicatorFilledWidth(step), width) << int(step);
    // The last step's fill reaches the end of the track.
    EXPECT_EQ(OnboardingFlowController::indicatorFilledWidth(OnboardingStep::ready), OnboardingFlowController::indicatorTrackWidth());

    Flow f;
    f.flow.moveStep(2);
    EXPECT_EQ(f.flow.indicatorAccessibleName(), QStringLiteral("Onboarding step 3 of 7"));
    // The welcome's heading is larger than the others, which share one size.
    const double stepTitle = OnboardingFlowController::titlePointSize(OnboardingStep::history);
    EXPECT_GT(OnboardingFlowController::titlePointSize(OnboardingStep::welcome), stepTitle);
    for (const OnboardingStep step : allOnboardingSteps()) {
        if (step != OnboardingStep::welcome) {
            EXPECT_EQ(OnboardingFlowController::titlePointSize(step), stepTitle) << int(step);
        }
    }
}

TEST(OnboardingFlow, AFirstRunTurnsAutoPasteOnButAFinishedOneLeavesIt)
{
    {
        // The preference is switched off by hand in both halves, so its value afterwards shows
        // what handleAppear did. They differ in the completed flag, which is left unset here.
        Flow f;
        f.host.prefs.setAutoPasteAfterRestore(false);
        f.flow.handleAppear();
        EXPECT_TRUE(f.host.prefs.autoPasteAfterRestore());
    }
    {
        Flow f;
        f.host.prefs.setHasCompletedOnboarding(true);
        f.host.prefs.setAutoPasteAfterRestore(false);
        f.flow.handleAppear();
        EXPECT_FALSE(f.host.prefs.autoPasteAfterRestore());
    }
}

TEST(OnboardingFlow, AccessibilityButtonExplainsOnceThenOnlyChecks)
{
    struct Case {
        const char* name;
        bool trustedAtStart;
        bool trustedAfterPress;
        QStringList titles; // before, after the first press, after the second
        // How often the host was asked to open the accessibility settings over both presses.
        int explanations;
    };
    // In the last row the trust arrives before the first press. The press checks the trust first,
    // finds it granted and goes straight to the enabled title, so nothing is explained. In the
    // middle row the first press explains and the second just checks, which keeps the count at 1.
    const Case cases[] = {
        { "trusted from the start", true, true, { "Auto-Paste Enabled", "Auto-Paste Enabled", "Auto-Paste Enabled" }, 0 },
        { "never trusted", false, false, { "How Auto-Paste Works", "Check Again", "Check Again" }, 1 },
        { "trusted by the first press", false, true, { "How Auto-Paste Works", "Auto-Paste Enabled", "Auto-Paste Enabled" }, 0 },
    };
    for (const Case& c : cases) {
        MemoryDefaultsStore defaults;
        FakeOnboardingHost host(defaults);
        bool trusted = c.trustedAtStart;
        OnboardingFlowController flow(host, [&] { return trusted; });
        QStringList titles { flow.accessibilityButtonTitle() };
        EXPECT_EQ(flow.isAccessibilityButtonProminent(), !c.trustedAtStart) << c.name;
        // Flipped after the first title was read and before the press, so the press is what has to
        // notice the new value.
        trusted = c.trustedAfterPress;
        flow.pressAccessibilityButton();
        titles.append(flow.accessibilityButtonTitle());
        flow.pressAccessibilityButton();
        titles.append(flow.accessibilityButtonTitle());
        EXPECT_EQ(titles, c.titles) << c.name;
        EXPECT_EQ(host.accessibilitySettingsOpened, c.explanations) << c.name;
    }
}

TEST(OnboardingFlow, ActivationRereadsTheTrust)
{
    Flow f;
    // The fixture starts out trusted, so the refusal has to be set and then picked up by an
    // activation before the texts can show it.
    f.trusted = false;
    f.flow.handleActivation();
    EXPECT_FALSE(f.flow.accessibilityAllowed());
    EXPECT_EQ(f.flow.accessibilityStatusText(), QStringLiteral("This session does not let Vorlen send Ctrl+V to other windows."));
    f.trusted = true;
    f.flow.handleActivation();
    EXPECT_TRUE(f.flow.accessibilityAllowed());
    EXPECT_EQ(f.flow.accessibilityStatusText(), QStringLiteral("Vorlen can paste after selection."));
}

TEST(OnboardingFlow, TheSyncSwitchAsksTheStoreOnlyOnAChange)
{
    Flow f;
    // The switch starts off, so turning it off is no change and sends no request. After that on,
    // on, off gives two requests, as the repeated on is dropped.
    f.flow.setSyncEnabled(false);
    EXPECT_TRUE(f.host.syncRequests.isEmpty());
    f.flow.setSyncEnabled(true);
    f.flow.setSyncEnabled(true);
    f.flow.setSyncEnabled(false);
    EXPECT_EQ(f.host.syncRequests, QList<bool>({ true, false }));
}
