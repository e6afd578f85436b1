// The sync page's key transfer: the synchronisable key leaves this computer
// only as a passphrase-sealed file the user carries to the other one.
#include "settings/panes/SyncPaneController.h"

#include "model/PayloadKeys.h"
#include "model/UserPreferences.h"
#include "settings/SettingsDialogs.h"
#include "store/ClipSyncControls.h"
#include "sync/DriveKeys.h"
#include "sync/ICloudDriveSyncCoordinator.h"
#include "sync/SyncKeyFile.h"
#include "sync/SyncKeyFolderCheck.h"

#include <QDir>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>

namespace vorlen {

namespace {

// The secrets of one export or import, shared by the UI thread and the
// worker deriving the passphrase's key: a cancelled dialog leaves the worker
// to finish alone, and the last holder wipes them.
struct KeyTransfer {
    SyncKeyFile::Sealed sealed;
    SyncKeyFile::Limits limits;
    // The key to seal, or the key the file opened to.
    QByteArray key;
    // The sealed file's bytes.
    QByteArray document;

    ~KeyTransfer() { wipeBytes(key); }
};

// Runs `work` with the passphrase's bytes on the pool; its answer is an
// error's message, empty when it succeeded.
template<typename Work>
std::function<QFuture<QString>(QString)> attemptOffThread(std::shared_ptr<KeyTransfer> transfer, Work work)
{
    return [transfer = std::move(transfer), work](QString passphrase) -> QFuture<QString> {
        Expected<QByteArray> bytes = SyncKeyFile::takePassphrase(passphrase);
        if (!bytes)
            return QtFuture::makeReadyFuture(bytes.error().message);
        return QtConcurrent::run([transfer, work, secret = std::move(*bytes)]() mutable {
            const Expected<void> done = work(*transfer, secret);
            wipeBytes(secret);
            return done ? QString() : done.error().message;
        });
    };
}

} // namespace

void SyncPaneController::exportSyncKey()
{
    if (!m_services.keychain) {
        setSyncMessage(QStringLiteral("The keyring is not available."), true);
        return;
    }
    const std::optional<QString> path = m_services.dialogs.chooseFileToSave(QStringLiteral("Export Sync Key"),
        QDir::home().filePath(QStringLiteral("Vorlen Sync Key.vorlenkey")));
    if (!path || path->isEmpty())
        return;
    // A place the key may not go is refused before a passphrase is typed.
    const Expected<QString> target = SyncKeyFile::checkDestination(*path, m_services.preferences.syncFolder());
    if (!target) {
        setSyncMessage(target.error().message, true);
        return;
    }
    auto transfer = std::make_shared<KeyTransfer>();
    Expected<QByteArray> key = PayloadKeys::loadSyncKey(*m_services.keychain, m_services.keyService);
    if (!key) {
        setSyncMessage(key.error().message, true);
        return;
    }
    transfer->key = std::move(*key);
    transfer->limits = m_services.keyFileLimits;
    const PassphraseRequest request {
        .title = QStringLiteral("Export Sync Key"),
        .label = QStringLiteral("Choose a passphrase for %1. Anyone with the file and the passphrase can read your synced clips.")
                     .arg(QFileInfo(*target).fileName()),
        .isNew = true,
        .busyText = QStringLiteral("Sealing the sync key…"),
        .attempt = attemptOffThread(transfer, [](KeyTransfer& work, const QByteArray& passphrase) -> Expected<void> {
            work.document = VORLEN_TRY(SyncKeyFile::seal(work.key, passphrase, work.limits));
            return {};
        }),
    };
    if (!m_services.dialogs.askPassphrase(request))
        return;
    if (const Expected<void> written = SyncKeyFile::write(*target, transfer->document); !written) {
        setSyncMessage(written.error().message, true);
        return;
    }
    setSyncMessage(QStringLiteral("Sync key exported to %1. Import it on your other computer with the same passphrase.")
                       .arg(QDir::toNativeSeparators(*target)));
}

void SyncPaneController::importSyncKey()
{
    if (!m_services.keychain) {
        setSyncMessage(QStringLiteral("The keyring is not available."), true);
        return;
    }
    const std::optional<QString> path
        = m_services.dialogs.chooseFileToOpen(QStringLiteral("Import Sync Key"), QDir::homePath());
    if (!path || path->isEmpty())
        return;
    // A file that is no key file is refused before a passphrase is typed.
    Expected<SyncKeyFile::Sealed> sealed = SyncKeyFile::read(*path);
    if (!sealed) {
        setSyncMessage(sealed.error().message, true);
        return;
    }
    auto transfer = std::make_shared<KeyTransfer>();
    transfer->sealed = std::move(*sealed);
    const PassphraseRequest request {
        .title = QStringLiteral("Import Sync Key"),
        .label = QStringLiteral("Passphrase of %1:").arg(QFileInfo(*path).fileName()),
        .isNew = false,
        .busyText = QStringLiteral("Opening the key file…"),
        .attempt = attemptOffThread(transfer, [](KeyTransfer& work, const QByteArray& passphrase) -> Expected<void> {
            work.key = VORLEN_TRY(SyncKeyFile::open(work.sealed, passphrase));
            return {};
        }),
    };
    if (!m_services.dialogs.askPassphrase(request))
        return;
    // The key is tried on the folder before it is taken: one that strands
    // the computers sharing this one's key is taken only when the user says
    // so, and either way the user hears which files it opens and which not.
    auto* sync = dynamic_cast<ICloudDriveSyncCoordinator*>(m_services.sync.cloudSync());
    std::optional<SyncKeyFolderCheck> found;
    const auto acceptKey = [&](const QByteArray& key) {
        const std::optional<QString> root = sync ? sync->folderRoot() : std::nullopt;
        if (!root)
            return true;
        QByteArray current = PayloadKeys::loadSyncKey(*m_services.keychain, m_services.keyService).value_or(QByteArray());
        Expected<SyncKeyFolderCheck> check = SyncKeyFolderCheck::check(*root, sync->deviceID(), current, key);
        wipeBytes(current);
        if (!check)
            return true;
        found = std::move(*check);
        if (!found->strandsOthers())
            return true;
        return m_services.dialogs.confirm(SettingsConfirmation { QStringLiteral("Import This Sync Key?"), found->warning(),
            QStringLiteral("Import Anyway"), true });
    };
    if (const Expected<void> installed
        = SyncKeyFile::install(*m_services.keychain, m_services.keyService, transfer->key, acceptKey);
        !installed) {
        if (installed.error() != SyncKeyFileError::cancelled())
            setSyncMessage(installed.error().message, true);
        return;
    }
    // Every clip goes out again, under the key the other computers share.
    if (sync)
        sync->syncKeyChanged();
    else if (m_services.preferences.iCloudSyncEnabled())
        m_services.sync.syncNow();
    QString imported = QStringLiteral("Sync key imported. Syncing resumes with this key.");
    if (found)
        imported += QLatin1Char(' ') + found->findings();
    setSyncMessage(imported);
}

} // namespace vorlen
