#pragma once

#include "settings/panes/SettingsPaneController.h"

#include <memory>

namespace vorlen {

class LanguageModel;

// The AI Actions pane: how answers are made, and the local model server
// they come from.
class AIActionsPaneController final : public SettingsPaneController {
    Q_OBJECT
public:
    explicit AIActionsPaneController(SettingsServices& services, QObject* parent = nullptr);

    // The server the page checks each time it is shown; none on a desktop without one.
    const std::shared_ptr<LanguageModel>& languageModel() const { return m_services.languageModel; }
};

} // namespace vorlen
