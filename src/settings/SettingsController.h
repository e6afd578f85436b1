#pragma once

#include "settings/SettingsPane.h"
#include "settings/SettingsServices.h"
#include "settings/panes/AIActionsPaneController.h"
#include "settings/panes/AccessPaneController.h"
#include "settings/panes/ClipsDataPaneController.h"
#include "settings/panes/GeneralPaneController.h"
#include "settings/panes/PrivacyPaneController.h"
#include "settings/panes/SyncPaneController.h"

#include <QObject>
#include <QString>

namespace vorlen {

// The settings window's shell, without a display: which pane is shown, the
// sidebar's version line and Welcome Setup, and one controller per pane,
// which the pages read and call. It lives as long as its window: each
// opening starts on General and a closed window polls nothing.
class SettingsController final : public QObject {
    Q_OBJECT
public:
    explicit SettingsController(SettingsServices services, QObject* parent = nullptr);
    ~SettingsController() override;

    SettingsServices& services() { return m_services; }

    SettingsPane selectedPane() const { return m_selectedPane; }
    void selectPane(SettingsPane pane);
    void startWelcomeSetup();
    QString versionText() const { return versionText(m_services.version, m_services.build); }
    static QString versionText(const QString& version, const QString& build);
    // The window appeared: every pane reads again what it shows.
    void handleAppear();
    // The application became active again: the trust may have changed meanwhile.
    void handleAppActivation() { m_access.refresh(); }

    GeneralPaneController& general() { return m_general; }
    AIActionsPaneController& aiActions() { return m_aiActions; }
    AccessPaneController& access() { return m_access; }
    ClipsDataPaneController& clipsData() { return m_clipsData; }
    SyncPaneController& sync() { return m_sync; }
    PrivacyPaneController& privacy() { return m_privacy; }
    SettingsPaneController& pane(SettingsPane pane);

signals:
    void selectedPaneChanged();

private:
    SettingsServices m_services;
    SettingsPane m_selectedPane = SettingsPane::general;
    GeneralPaneController m_general { m_services };
    AIActionsPaneController m_aiActions { m_services };
    AccessPaneController m_access { m_services };
    ClipsDataPaneController m_clipsData { m_services };
    SyncPaneController m_sync { m_services };
    PrivacyPaneController m_privacy { m_services };
};

} // namespace vorlen
