/*
 * Holds the fixed data of the onboarding steps: their order, the check that turns a number into a
 * step, and the words, symbol and colours of each. The enum value ties these together, since it
 * serves both as the raw number and as the index into the table of looks.
 */
#include "onboarding/OnboardingStep.h"

#include "ui/controls/TamrixPalette.h"

#include <array>

namespace vorlen {

// The list is built on the first call and lives until the program ends, so callers may keep the
// reference.
const QList<OnboardingStep>& allOnboardingSteps()
{
    static const QList<OnboardingStep> steps { OnboardingStep::welcome, OnboardingStep::history,
        OnboardingStep::aiActions, OnboardingStep::shortcuts, OnboardingStep::accessibility,
        OnboardingStep::pasteHelper, OnboardingStep::ready };
    return steps;
}

std::optional<OnboardingStep> onboardingStepFromRaw(int raw)
{
    // Checked before the cast, so no step outside the enum gets out: 6 gives ready, while -1 and 7
    // give none.
    if (raw < 0 || raw >= onboardingStepCount())
        return std::nullopt;
    return OnboardingStep(raw);
}

const OnboardingStepLook& lookOf(OnboardingStep step)
{
    using namespace TamrixPalette;
    // The entries stand in enum order, because lookOf picks them by the step's value. A new step
    // needs its entry at the same place and a larger array size. The accent colours are read once,
    // when the table is built.
    static const std::array<OnboardingStepLook, 7> looks { {
        { QStringLiteral("Copy Once. Find It Instantly."),
            QStringLiteral("Fast, secure clipboard history with optional folder sync."), QStringLiteral("Vorlen"),
            QStringLiteral("square.stack.3d.up.fill"), { accentStart(), accentEnd() } },
        { QStringLiteral("Set History Size"), QStringLiteral("Only unsorted Clipboard History follows this limit."),
            QStringLiteral("History limit"), QStringLiteral("clock.arrow.circlepath"),
            { QColor(42, 205, 112), QColor(93, 224, 180) } },
        { QStringLiteral("AI Actions"), QStringLiteral("Use local AI tools from your clip cards."),
            QStringLiteral("AI Actions"), QStringLiteral("apple.intelligence"), { accentStart(), accentEnd() } },
        { QStringLiteral("Choose Shortcuts"), QStringLiteral("Set how Vorlen opens and pastes your latest copy."),
            QStringLiteral("Shortcuts"), QStringLiteral("keyboard"), { QColor(43, 188, 196), QColor(65, 142, 250) } },
        { QStringLiteral("Allow Auto-Paste"),
            QStringLiteral("Vorlen sends Ctrl+V through the X server's XTest extension."),
            QStringLiteral("Auto-paste permission"), QStringLiteral("command.circle.fill"),
            { QColor(255, 149, 84), QColor(255, 98, 129) } },
        { QStringLiteral("Enable Paste Helper"),
            QStringLiteral("Pick a shortcut for pasting recent clips anywhere."), QStringLiteral("Paste Helper"),
            QStringLiteral("rectangle.on.rectangle.angled"), { QColor(65, 142, 250), QColor(43, 188, 196) } },
        { QStringLiteral("Ready to Start"), QStringLiteral("Start Vorlen and open your bottom shelf."),
            QStringLiteral("Setup complete"), QStringLiteral("checkmark.circle.fill"),
            { QColor(56, 210, 159), QColor(75, 172, 254) } },
    } };
    // A value past the table makes at() throw instead of reading beyond it.
    return looks.at(std::size_t(step));
}

} // namespace vorlen
