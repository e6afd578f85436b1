#include "testcontrol/ProgramTestAnswers.h"

#include "settings/SettingsController.h"
#include "settings/SettingsWindow.h"

namespace vorlen {

// The settings window: whether it is open, and what its panes show.
const TestAnswerTable& settingsTestAnswers()
{
    using test_answers::boolean;
    static const TestAnswerTable answers {
        { QStringLiteral("settings-visible"),
            [](const VorlenParts& s, const QString&) {
                SettingsWindow* window = s.settingsWindow();
                return boolean(window && window->isVisible());
            } },
        // The title of the selected pane.
        { QStringLiteral("settings-pane"),
            [](const VorlenParts& s, const QString&) {
                SettingsWindow* window = s.settingsWindow();
                return window ? settingsPaneInfo(window->controller().selectedPane()).title : QString();
            } },
        // The result line of the Folder Sync page.
        { QStringLiteral("settings-sync-message"),
            [](const VorlenParts& s, const QString&) {
                SettingsWindow* window = s.settingsWindow();
                return window ? window->controller().sync().syncCleanupMessage().value_or(QString()) : QString();
            } },
        // What the Access page says of the desktop's shell extension.
        { QStringLiteral("settings-shell-extension"),
            [](const VorlenParts& s, const QString&) {
                SettingsWindow* window = s.settingsWindow();
                if (!window)
                    return QString();
                window->controller().access().checkAccessibility();
                return window->controller().access().shellExtensionDetail();
            } },
    };
    return answers;
}

} // namespace vorlen
