#pragma once

#include "settings/panes/SettingsPaneController.h"

#include <QIcon>
#include <QList>
#include <QString>

#include <optional>

namespace vorlen {

// One entry of the ignored applications: built fresh each time the list is
// shown, never stored.
struct IgnoredApplication {
    QString bundleIdentifier;
    QString displayName;
    // None when the application is no longer installed.
    QIcon icon;
};

// The Privacy pane: the applications whose copies are not saved, named as
// the installed applications name them now.
class PrivacyPaneController final : public SettingsPaneController {
    Q_OBJECT
public:
    explicit PrivacyPaneController(SettingsServices& services, QObject* parent = nullptr);

    QList<IgnoredApplication> ignoredApplications() const;
    IgnoredApplication applicationDisplayName(const QString& bundleIdentifier) const;
    const std::optional<QString>& ignoredAppsMessage() const { return m_ignoredAppsMessage; }
    void chooseIgnoredApplications();
    void removeIgnoredApplication(const QString& bundleIdentifier);

private:
    std::optional<QString> m_ignoredAppsMessage;
};

} // namespace vorlen
