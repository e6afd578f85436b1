#pragma once

#include "settings/SettingsServices.h"

#include <QObject>

namespace vorlen {

class UserPreferences;

// The state and decisions of one pane of the settings window, without a
// display. Every pane has the one shape: `refresh()` reads again what the
// pane shows from outside the window (the window calls it each time it
// appears), and `changed` tells the pane's page to read again. Every pane
// shows preferences, so each announces their changes.
class SettingsPaneController : public QObject {
    Q_OBJECT
public:
    explicit SettingsPaneController(SettingsServices& services, QObject* parent = nullptr);

    virtual void refresh();

    SettingsServices& services() const { return m_services; }
    UserPreferences& preferences() const { return m_services.preferences; }

signals:
    void changed();

protected:
    SettingsServices& m_services;
};

} // namespace vorlen
