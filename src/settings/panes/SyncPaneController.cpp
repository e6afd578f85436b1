/*
 * Drives the folder sync switch, words the state of sync and requests a pass. The texts are worked
 * out from the preferences and the sync service at each reading, and a new sync phase makes the
 * page read them again. The pane itself holds the confirmation flag and one result line with its
 * error mark. That line is written through setSyncMessage(), which also emits changed().
 */
#include "settings/panes/SyncPaneController.h"

#include "capture/ByteCountFormatter.h"
#include "model/UserPreferences.h"
#include "store/ClipSyncControls.h"
#include "store/PublishedClips.h"

namespace vorlen {

SyncPaneController::SyncPaneController(SettingsServices& services, QObject* parent)
    : SettingsPaneController(services, parent)
    , m_syncSwitch(m_services.preferences, m_services.sync, m_services.setStoreSyncEnabled, m_services.dialogs)
{
    connect(&m_services.published, &PublishedClips::iCloudSyncPhaseChanged, this, &SettingsPaneController::changed);
}

QString SyncPaneController::syncStatusText() const
{
    const ClipSyncCounts counts = m_services.sync.syncCounts();
    const int clips = counts.clips;
    const int folders = counts.folderRecords;
    if (m_services.preferences.iCloudSyncEnabled())
        return QStringLiteral("%1 clips and %2 folders are included in folder sync.").arg(clips).arg(folders);
    // With sync off, either count above zero leads to the text below: 0 clips and 2 folders still
    // reads as prepared.
    if (clips == 0 && folders == 0)
        return QStringLiteral("No prepared sync payload copies or folder records are stored locally.");
    return QStringLiteral("%1 clips and %2 folders are prepared locally. They are not uploading while Folder Sync is off.")
        .arg(clips)
        .arg(folders);
}

QString SyncPaneController::syncablePayloadText() const
{
    return formattedByteCount(m_services.sync.syncCounts().payloadBytes);
}

void SyncPaneController::setICloudSyncEnabled(bool enabled)
{
    if (m_services.preferences.iCloudSyncEnabled() == enabled)
        return;
    // Raised only for turning off, and announced before the switch is called, so that the page can
    // show it meanwhile. It is lowered afterwards whether or not the switch turned.
    m_isConfirmingSyncDisable = !enabled;
    emit changed();
    const bool switched = m_syncSwitch.setEnabled(enabled);
    m_isConfirmingSyncDisable = false;
    // Turning on sets a message and turning off clears the line; a switch that did not turn leaves
    // the old line standing.
    if (switched)
        setSyncMessage(enabled ? std::optional(QStringLiteral("Syncing local clips and folders to the sync folder.")) : std::nullopt);
    // Needed after a refusal too: the page has to read the unchanged preference back and see the
    // flag lowered.
    emit changed();
}

SettingsBinding<bool> SyncPaneController::switchBinding()
{
    // Both functions capture this, so the binding must not be used after the controller is gone.
    return { [this] { return m_services.preferences.iCloudSyncEnabled(); },
        [this](bool on) { setICloudSyncEnabled(on); } };
}

bool SyncPaneController::hasSyncFolder() const
{
    const std::optional<QString>& folder = m_services.preferences.syncFolder();
    return folder && !folder->isEmpty();
}

QString SyncPaneController::syncProblemText() const
{
    if (!hasSyncFolder())
        return {};
    const ICloudSyncPhase& phase = m_services.sync.iCloudSyncPhase();
    switch (phase.kind) {
    case ICloudSyncPhase::Case::unavailable:
    case ICloudSyncPhase::Case::failed: {
        // The phase's messages point at Settings from the tray and the shelf;
        // here the user already is.
        QString message = phase.message;
        // Works on a copy, so the phase keeps its wording. A message ending in "folder in
        // Settings." would end in "folder." here.
        return message.replace(QStringLiteral(" in Settings."), QStringLiteral("."));
    }
    case ICloudSyncPhase::Case::waitingForRestart:
        return QStringLiteral("Restart Vorlen to apply the latest setting.");
    // The remaining phases are no obstacle, and the empty text lets requestSyncNow() go ahead.
    default:
        return {};
    }
}

void SyncPaneController::requestSyncNow()
{
    // While sync cannot run, asking for a pass would report a request that
    // was never made: the phase's own message says what stands in the way.
    const QString problem = hasSyncFolder() ? syncProblemText() : QStringLiteral("Choose a sync folder first.");
    if (!problem.isEmpty()) {
        setSyncMessage(problem, true);
        return;
    }
    const int count = m_services.sync.syncNow();
    setSyncMessage(QStringLiteral("Requested sync for %1 clips. Transfers continue in the background.").arg(count));
}

QString SyncPaneController::syncFolderText() const
{
    if (hasSyncFolder())
        return *m_services.preferences.syncFolder();
    return QStringLiteral("No sync folder chosen. Choose a folder that your sync tool (Syncthing, Nextcloud, a network "
                          "share) keeps the same on your computers.");
}

void SyncPaneController::chooseSyncFolder()
{
    // When the folder was not changed, the result line stays as it is.
    if (m_syncSwitch.chooseFolder())
        setSyncMessage(std::nullopt);
}

void SyncPaneController::setSyncMessage(std::optional<QString> message, bool isError)
{
    m_syncCleanupMessage = std::move(message);
    // Asks the member, because the parameter has been moved from. A cleared line is never marked
    // as an error, whatever the caller passed.
    m_syncMessageIsError = isError && m_syncCleanupMessage.has_value();
    emit changed();
}

} // namespace vorlen
