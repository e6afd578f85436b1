/*
 * Hands the services to the shared pane base, which announces preference changes.
 */
#include "settings/panes/AIActionsPaneController.h"

namespace vorlen {

AIActionsPaneController::AIActionsPaneController(SettingsServices& services, QObject* parent)
    : SettingsPaneController(services, parent)
{
}

} // namespace vorlen
