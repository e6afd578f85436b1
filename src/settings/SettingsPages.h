#pragma once

#include "settings/SettingsView.h"

namespace vorlen {

class AIActionsPaneController;
class AccessPaneController;
class ClipsDataPaneController;
class GeneralPaneController;
class PrivacyPaneController;
class SettingsPage;
class SyncPaneController;

// An empty page of a pane: its symbol, title, subtitle and accent.
SettingsPage* makePaneShell(SettingsPane pane);

// The six pages, each over its pane's controller. Each registers in
// `refreshers` what it shows again when its controller changed.
SettingsPage* makeGeneralPage(GeneralPaneController& controller, SettingsRefreshers& refreshers);
SettingsPage* makeAIActionsPage(AIActionsPaneController& controller, SettingsRefreshers& refreshers);
SettingsPage* makeAccessPage(AccessPaneController& controller, SettingsRefreshers& refreshers);
SettingsPage* makeClipsDataPage(ClipsDataPaneController& controller, SettingsRefreshers& refreshers);
SettingsPage* makeSyncPage(SyncPaneController& controller, SettingsRefreshers& refreshers);
SettingsPage* makePrivacyPage(PrivacyPaneController& controller, SettingsRefreshers& refreshers);

} // namespace vorlen
