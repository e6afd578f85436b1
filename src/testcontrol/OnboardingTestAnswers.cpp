/*
 * Reports on the first-run window and can complete the onboarding from outside. Window and flow
 * are fetched anew for each command and may be null, so the answers check them before use. The
 * place where the window is and the place where it would be centred are separate answers, which
 * lets a caller compare the two.
 */
#include "testcontrol/ProgramTestAnswers.h"

#include "app/AppState.h"
#include "onboarding/OnboardingFlowController.h"
#include "onboarding/OnboardingWindowController.h"
#include "platform/DefaultsStore.h"

#include <QWidget>

namespace vorlen {

// The first-run window.
const TestAnswerTable& onboardingTestAnswers()
{
    using test_answers::boolean;
    static const TestAnswerTable answers {
        { QStringLiteral("complete-onboarding"),
            [](const VorlenParts& s, const QString&) {
                s.state.completeOnboarding();
                return QStringLiteral("ok");
            } },
        { QStringLiteral("onboarding-visible"),
            [](const VorlenParts& s, const QString&) {
                QWidget* window = s.onboarding.window();
                return boolean(window && window->isVisible());
            } },
        // "<step index> <x>,<y> <width>x<height>" of the open first-run window, or "none".
        { QStringLiteral("onboarding-window"),
            [](const VorlenParts& s, const QString&) {
                QWidget* window = s.onboarding.window();
                OnboardingFlowController* flow = s.onboarding.flow();
                // Tests that both exist, not that the window is visible, which onboarding-visible
                // answers.
                if (!window || !flow)
                    return QStringLiteral("none");
                const QRect geometry = window->geometry();
                // Step 1 of a 640 by 480 window at 100,50 gives "1 100,50 640x480". Qt's geometry
                // leaves out the window manager's frame.
                return QStringLiteral("%1 %2,%3 %4x%5")
                    .arg(flow->stepIndex())
                    .arg(geometry.x())
                    .arg(geometry.y())
                    .arg(geometry.width())
                    .arg(geometry.height());
            } },
        // Where the first-run window would be centred now: "<x>,<y>".
        { QStringLiteral("onboarding-target"),
            [](const VorlenParts& s, const QString&) {
                // An open window keeps the size it was fitted to.
                const QWidget* open = s.onboarding.window();
                // With no window yet, the default width and height stand in for the size.
                const QRect frame = OnboardingWindowController::fittedFrame(OnboardingWindowController::currentTargetScreen(),
                    open ? open->size()
                         : QSize(OnboardingWindowController::windowWidth, OnboardingWindowController::windowHeight));
                return QStringLiteral("%1,%2").arg(frame.x()).arg(frame.y());
            } },
        { QStringLiteral("onboarding-version"),
            [](const VorlenParts& s, const QString&) {
                // A version that was never stored reads as 0, the same as a stored 0.
                return QString::number(s.defaults.integer(QStringLiteral("onboardingVersion")).value_or(0));
            } },
    };
    return answers;
}

} // namespace vorlen
