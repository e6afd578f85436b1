/*
 * Forwards preference changes and plain refreshes as changed(), so that a page has a single signal
 * to follow.
 */
#include "settings/panes/SettingsPaneController.h"

#include "model/UserPreferences.h"

namespace vorlen {

SettingsPaneController::SettingsPaneController(SettingsServices& services, QObject* parent)
    : QObject(parent)
    , m_services(services)
{
    connect(&m_services.preferences, &UserPreferences::changed, this, &SettingsPaneController::changed);
}

void SettingsPaneController::refresh() { emit changed(); }

} // namespace vorlen
