// The sync page's key transfer: the synchronisable key leaves this computer
// only as a passphrase-sealed file the user carries to the other one.
#include "settings/SettingsController.h"

#include "model/UserPreferences.h"
#include "settings/SettingsDialogs.h"
#include "model/PayloadKeys.h"
#include "store/ClipStore.h"
#include "sync/DriveKeys.h"
#include "sync/ICloudDriveSyncCoordinator.h"
#include "sync/SyncKeyFile.h"
#include "sync/SyncKeyFolderCheck.h"

#include <QDir>
#include <QFileInfo>

namespace vorlen {

// Each prompt can end the export: a dismissed dialog returns without a message, while a missing
// keyring or two differing passphrases leave an error on the page. Nothing is written before
// exportKey runs, so these early exits need no cleanup.
void SettingsController::exportSyncKey()
{
    if (!m_services.keychain) {
        setSyncMessage(QStringLiteral("The keyring is not available."), true);
        return;
    }
    const std::optional<QString> path = m_services.dialogs.chooseFileToSave(QStringLiteral("Export Sync Key"),
        QDir::home().filePath(QStringLiteral("Vorlen Sync Key.vorlenkey")));
    if (!path || path->isEmpty())
        return;
    std::optional<QString> passphrase = m_services.dialogs.askPassphrase(QStringLiteral("Export Sync Key"),
        QStringLiteral("Choose a passphrase for the key file:"));
    // Only a missing answer counts as cancelling here. An empty passphrase is still a value and
    // goes on to exportKey.
    if (!passphrase)
        return;
    std::optional<QString> repeated = m_services.dialogs.askPassphrase(QStringLiteral("Export Sync Key"),
        QStringLiteral("Enter the passphrase again:"));
    if (!repeated)
        return;
    if (*passphrase != *repeated) {
        setSyncMessage(QStringLiteral("The two passphrases differ. Nothing was exported."), true);
        return;
    }
    repeated->fill(u'\0');
    // The passphrase is moved into the call, so it must not be read after this statement. The path
    // and the sync folder go along as they stand at this moment.
    const Expected<void> exported = SyncKeyFile::exportKey(*m_services.keychain, m_services.keyService,
        std::move(*passphrase), *path, m_services.preferences.syncFolder(), m_services.keyFileLimits);
    if (!exported) {
        setSyncMessage(exported.error().message, true);
        return;
    }
    setSyncMessage(QStringLiteral("Sync key exported to %1. Import it on your other computer with the same passphrase.")
                       .arg(QDir::toNativeSeparators(*path)));
}

// Works in the order keyring, file, passphrase, folder check, import, resync. The folder check is
// handed to importKey as a callback, because the key it judges is known only once the file has
// been opened with the passphrase.
void SettingsController::importSyncKey()
{
    if (!m_services.keychain) {
        setSyncMessage(QStringLiteral("The keyring is not available."), true);
        return;
    }
    const std::optional<QString> path
        = m_services.dialogs.chooseFileToOpen(QStringLiteral("Import Sync Key"), QDir::homePath());
    if (!path || path->isEmpty())
        return;
    std::optional<QString> passphrase = m_services.dialogs.askPassphrase(QStringLiteral("Import Sync Key"),
        QStringLiteral("Passphrase of %1:").arg(QFileInfo(*path).fileName()));
    if (!passphrase)
        return;
    // The key is tried on the folder before it is taken: one that strands
    // the computers sharing this one's key is taken only when the user says so.
    auto* sync = dynamic_cast<ICloudDriveSyncCoordinator*>(m_services.store.cloudSync());
    // Returning true lets the import go on. Without a coordinator or a folder root there is
    // nothing to compare with, so the key is accepted unasked. The lambda holds the locals by
    // reference and must not be kept beyond this function.
    const auto acceptKey = [&](const QByteArray& key) {
        const std::optional<QString> root = sync ? sync->folderRoot() : std::nullopt;
        if (!root)
            return true;
        // A computer that has no sync key yet passes an empty array as its current key. The array
        // is wiped right after the check, before the dialog can keep this function waiting.
        QByteArray current = PayloadKeys::loadSyncKey(*m_services.keychain, m_services.keyService).value_or(QByteArray());
        const Expected<SyncKeyFolderCheck> check = SyncKeyFolderCheck::check(*root, sync->deviceID(), current, key);
        wipeBytes(current);
        // The user is asked only if the check succeeded and reports stranded computers; a check
        // that ended in an error lets the import continue.
        if (!check || !check->strandsOthers())
            return true;
        return m_services.dialogs.confirm(SettingsConfirmation { QStringLiteral("Import This Sync Key?"), check->warning(),
            QStringLiteral("Import Anyway"), true });
    };
    const Expected<void> imported
        = SyncKeyFile::importKey(*m_services.keychain, m_services.keyService, std::move(*passphrase), *path, acceptKey);
    if (!imported) {
        // A cancelled import is the user's own choice and leaves the page's message as it was;
        // other errors are shown.
        if (imported.error() != SyncKeyFileError::cancelled())
            setSyncMessage(imported.error().message, true);
        return;
    }
    // Every clip goes out again, under the key the other computers share.
    if (sync)
        sync->syncKeyChanged();
    else if (m_services.preferences.iCloudSyncEnabled())
        m_services.store.syncNow();
    setSyncMessage(QStringLiteral("Sync key imported. Syncing resumes with this key."));
}

} // namespace vorlen
