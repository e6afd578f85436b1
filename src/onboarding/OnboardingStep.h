#pragma once

#include <QColor>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace vorlen {

// The seven steps of the first-run window, in the order they are walked.
enum class OnboardingStep { welcome = 0, history, aiActions, shortcuts, accessibility, pasteHelper, ready };

const QList<OnboardingStep>& allOnboardingSteps();
inline int onboardingStepCount() { return 7; }
// 0 to 6; none for anything else.
std::optional<OnboardingStep> onboardingStepFromRaw(int raw);

// What each step shows above its page.
struct OnboardingStepLook {
    QString title;
    QString subtitle;
    // What a screen reader says for the step's hero.
    QString heroLabel;
    // The hero's symbol and its tile's gradient; the tint is the first colour.
    QString symbolName;
    std::pair<QColor, QColor> tintGradient;
    QColor tint() const { return tintGradient.first; }
};

const OnboardingStepLook& lookOf(OnboardingStep step);

} // namespace vorlen
