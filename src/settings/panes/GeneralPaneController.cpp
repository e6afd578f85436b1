/*
 * Adds two connections to the pane base, so that a changed shortcut makes the page read again and
 * a changed theme reaches the host, and brings up a hidden shelf to show its new size.
 */
#include "settings/panes/GeneralPaneController.h"

#include "model/UserPreferences.h"
#include "platform/GlobalShortcuts.h"
#include "settings/SettingsHosting.h"

namespace vorlen {

GeneralPaneController::GeneralPaneController(SettingsServices& services, QObject* parent)
    : SettingsPaneController(services, parent)
{
    connect(&m_services.shortcuts, &GlobalShortcuts::shortcutChanged, this, &SettingsPaneController::changed);
    // Theme changes made here apply at once; opening the window applies nothing.
    connect(&m_services.preferences, &UserPreferences::appThemeChanged, this, [this] { m_services.host.applyAppearance(); });
}

void GeneralPaneController::showNewShelfSize()
{
    if (m_services.host.isShelfVisible())
        return;
    // The shelf comes first, so that raising the settings window afterwards leaves that window in
    // front.
    m_services.host.presentShelf();
    m_services.host.bringSettingsWindowToFront();
}

} // namespace vorlen
