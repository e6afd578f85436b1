#pragma once

#include "settings/SettingsView.h"

namespace vorlen {

class SettingsController;
class SettingsPage;

// An empty page of a pane: its symbol, title, subtitle and accent.
SettingsPage* makePaneShell(SettingsPane pane);

// The six pages. Each registers in `refreshers` what it shows again when the
// controller or the preferences changed.
SettingsPage* makeGeneralPage(SettingsController& controller, SettingsRefreshers& refreshers);
SettingsPage* makeAIActionsPage(SettingsController& controller, SettingsRefreshers& refreshers);
SettingsPage* makeAccessPage(SettingsController& controller, SettingsRefreshers& refreshers);
SettingsPage* makeClipsDataPage(SettingsController& controller, SettingsRefreshers& refreshers);
SettingsPage* makeSyncPage(SettingsController& controller, SettingsRefreshers& refreshers);
SettingsPage* makePrivacyPage(SettingsController& controller, SettingsRefreshers& refreshers);

} // namespace vorlen
