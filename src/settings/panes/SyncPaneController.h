#pragma once

#include "settings/SettingsBinding.h"
#include "settings/SyncSwitch.h"
#include "settings/panes/SettingsPaneController.h"

#include <QString>

#include <optional>

namespace vorlen {

// The Folder Sync pane: the switch and its folder, what sync holds, a pass
// on request, and carrying the sync key to another computer. One result
// line tells how the last of these went.
class SyncPaneController final : public SettingsPaneController {
    Q_OBJECT
public:
    explicit SyncPaneController(SettingsServices& services, QObject* parent = nullptr);

    QString syncStatusText() const;
    // The content of the syncable clips, as the size badge shows it.
    QString syncablePayloadText() const;
    // Off only through the confirmation; until then sync and the switch stay on.
    void setICloudSyncEnabled(bool enabled);
    // The switch's row: it shows the preference and turns through setICloudSyncEnabled().
    SettingsBinding<bool> switchBinding();
    bool isConfirmingSyncDisable() const { return m_isConfirmingSyncDisable; }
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

private:
    void setSyncMessage(std::optional<QString> message, bool isError = false);
    bool hasSyncFolder() const;

    SyncSwitch m_syncSwitch;
    bool m_isConfirmingSyncDisable = false;
    std::optional<QString> m_syncCleanupMessage;
    bool m_syncMessageIsError = false;
};

} // namespace vorlen
