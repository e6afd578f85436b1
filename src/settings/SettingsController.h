#pragma once

#include "platform/Clock.h"
#include "settings/SettingsPane.h"
#include "settings/SettingsServices.h"
#include "settings/SyncSwitch.h"

#include <QIcon>
#include <QList>
#include <QObject>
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

// The settings window's state and decisions, without a display: which pane
// is shown, the confirmations, the result lines of the pages, the
// accessibility trust and its poll, the storage figure. The pages' widgets
// read it and call it; `changed` tells them to read again. It lives as long
// as its window: each opening starts on General and a closed window polls
// nothing.
class SettingsController final : public QObject {
    Q_OBJECT
public:
    explicit SettingsController(SettingsServices services, QObject* parent = nullptr);
    ~SettingsController() override;

    SettingsServices& services() { return m_services; }
    UserPreferences& preferences() { return m_services.preferences; }

    // Shell.
    SettingsPane selectedPane() const { return m_selectedPane; }
    void selectPane(SettingsPane pane);
    void startWelcomeSetup();
    QString versionText() const { return versionText(m_services.version, m_services.build); }
    static QString versionText(const QString& version, const QString& build);
    // The window appeared: the checks it runs every time it is shown.
    void handleAppear();
    // The application became active again.
    void handleAppActivation() { checkAccessibility(); }
    int shortcutRefreshToken() const { return m_shortcutRefreshToken; }

    // Confirmations: each asks, then acts only on a yes.
    bool isConfirmingHistoryClear() const { return m_isConfirmingHistoryClear; }
    bool isConfirmingSyncDisable() const { return m_isConfirmingSyncDisable; }
    void requestClearHistory();
    void confirmClearHistory();

    // Access.
    bool accessibilityAllowed() const { return m_accessibilityAllowed; }
    bool didRequestAccessibility() const { return m_didRequestAccessibility; }
    QString accessibilityButtonTitle() const;
    void checkAccessibility();
    void requestAccessibilityAccess();
    bool isPollingAccessibility() const { return m_accessibilityPoll.isPending(); }
    static constexpr double accessibilityPollInterval = 2.0;

    // Clips Data.
    const QString& storageUsageText() const { return m_storageUsageText; }
    void refreshStorageUsage();
    static QString storageUsageText(qint64 bytes);

    // Folder Sync.
    QString syncStatusText() const;
    void setICloudSyncEnabled(bool enabled);
    void requestSyncNow();
    const std::optional<QString>& syncCleanupMessage() const { return m_syncCleanupMessage; }
    bool syncMessageIsError() const { return m_syncMessageIsError; }
    // The sync folder row: the path, or what to do while there is none.
    QString syncFolderText() const;
    // The phase's own message while sync cannot use a chosen folder; empty
    // otherwise (the folder row already says when none is chosen).
    QString syncProblemText() const;
    void chooseSyncFolder();
    void exportSyncKey();
    void importSyncKey();

    // Privacy.
    QList<IgnoredApplication> ignoredApplications() const;
    IgnoredApplication applicationDisplayName(const QString& bundleIdentifier) const;
    const std::optional<QString>& ignoredAppsMessage() const { return m_ignoredAppsMessage; }
    void chooseIgnoredApplications();
    void removeIgnoredApplication(const QString& bundleIdentifier);

signals:
    void changed();
    void selectedPaneChanged();

private:
    void startAccessibilityPoll();
    void pollAccessibilityStatus();
    void setSyncMessage(std::optional<QString> message, bool isError = false);
    bool hasSyncFolder() const;

    SettingsServices m_services;
    SyncSwitch m_syncSwitch;
    SettingsPane m_selectedPane = SettingsPane::general;
    bool m_accessibilityAllowed = false;
    bool m_didRequestAccessibility = false;
    bool m_isConfirmingHistoryClear = false;
    bool m_isConfirmingSyncDisable = false;
    std::optional<QString> m_ignoredAppsMessage;
    QString m_storageUsageText = QStringLiteral("0.0 MB");
    int m_shortcutRefreshToken = 0;
    std::optional<QString> m_syncCleanupMessage;
    bool m_syncMessageIsError = false;
    // The poll's pending wait; replacing it restarts the poll.
    TaskHandle m_accessibilityPoll;
};

} // namespace vorlen
