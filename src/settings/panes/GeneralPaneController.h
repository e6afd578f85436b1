#pragma once

#include "settings/panes/SettingsPaneController.h"

namespace vorlen {

// The General pane: capture, shortcuts, startup and the shelf's look. A new
// theme applies at once; a new shelf size is shown on the shelf.
class GeneralPaneController final : public SettingsPaneController {
    Q_OBJECT
public:
    explicit GeneralPaneController(SettingsServices& services, QObject* parent = nullptr);

    // After a different shelf size was stored: a visible shelf follows the
    // preference by itself; a hidden one comes up to show the new size,
    // with the settings window kept in front.
    void showNewShelfSize();
};

} // namespace vorlen
