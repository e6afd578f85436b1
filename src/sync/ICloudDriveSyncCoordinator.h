#pragma once

#include "platform/Clock.h"
#include "platform/Date.h"
#include "platform/Error.h"
#include "store/ICloudDriveSyncCoordinating.h"
#include "sync/DriveKeys.h"
#include "sync/ICloudDriveWorker.h"

#include <QObject>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

class QFileSystemWatcher;

namespace vorlen {

class CloudSyncExchange;
class CloudSyncJournal;
class ModelContext;
class PayloadVault;
class UserPreferences;

// Runs the folder sync of one store: loads its journal, starts and stops with
// the setting, runs one pass at a time (requests made meanwhile cost exactly
// one more pass), asks for a pass every 5 s and when files of the sync folder
// change, and reports the phase. The pass itself records local changes,
// merges what the other machines wrote, exports this machine's journal and
// applies the remote entries in batches; all file work runs on the worker.
//
// The root is "Vorlen" inside the `syncFolder` preference; choosing another
// folder while sync runs starts over against it, deleting nothing anywhere.
//
// Main thread only. Tasks hold the coordinator weakly.
class ICloudDriveSyncCoordinator final : public QObject, public ICloudDriveSyncCoordinating {
    Q_OBJECT
public:
    // What the coordinator works with besides what the store hands it.
    struct Services {
        Clock& clock;
        // Where each pass takes the keys of the sync folder from.
        DriveKeySource keys;
        // The store's vault, shared with the worker's thread.
        std::shared_ptr<const PayloadVault> vault;
    };

    static constexpr double monitorInterval = 5;
    // A sync tool delivers a batch of files in a burst: the folders are
    // looked at once it settles for a moment.
    static constexpr double watcherDebounce = 0.5;
    static constexpr qint64 applyBatchSize = 250;
    static constexpr double blobCollectionInterval = 21600;
    // Changes go out as small operation files, each a new file, which a sync
    // tool forwards at once; the state file, which a tool holds back while
    // it keeps changing, takes them in once the first has waited this long.
    // More pending records than the batch limit go into the state file at once.
    static constexpr double foldDelay = 60;
    static constexpr qsizetype operationBatchLimit = 16;
    // How long operation files stay after the state file that holds them was
    // written: the other machines get that file first.
    static constexpr double foldedOperationRetention = 60;

    static QString noFolderMessage();
    static QString folderMissingMessage();
    // This computer has no key that any state file of the folder is sealed
    // with (it joins): `files` do not open here, `ownKeyID` is its own key's id.
    static QString foreignKeyMessage(const QList<ICloudDriveWorker::UnreadableState>& files, const QByteArray& ownKeyID);
    // The phase's notes while sync goes on: other computers' state files
    // sealed with a key this one does not have, files that cannot be read,
    // clips whose content has not arrived, contents not written, records of
    // a newer version that this one keeps as they came.
    static QString otherKeyMessage(const QList<ICloudDriveWorker::UnreadableState>& files, const QByteArray& ownKeyID);
    // This computer syncs, but its key opens none of the other computers'
    // files (`replaced`, under a key it replaced, or `otherKeys`): the phase
    // is not ready while nothing it writes reaches anyone.
    static QString strandedMessage(const QList<ICloudDriveWorker::ReplacedKeyState>& replaced,
        const QList<ICloudDriveWorker::UnreadableState>& otherKeys, const QByteArray& ownKeyID);
    static QString unreadableFileMessage(const QStringList& files);
    static QString awaitingContentMessage(qsizetype clips);
    static QString contentsOwedMessage(qsizetype payloads);
    static QString keptFromNewerVersionMessage(qsizetype count);

    static Expected<std::unique_ptr<ICloudDriveSyncCoordinator>> make(const CloudSyncCoordinatorSetup& setup, Services services);
    // The factory the program hands the store.
    static CloudSyncCoordinatorFactory factory(Clock& clock, DriveKeySource keys, std::shared_ptr<const PayloadVault> vault);

    ~ICloudDriveSyncCoordinator() override;

    void setOnChange(std::function<void(const QSet<QUuid>&)> onChange) override;
    void setOnPhase(std::function<void(const ICloudSyncPhase&)> onPhase) override { m_onPhase = std::move(onPhase); }
    void setDefersPeriodicSync(std::function<bool()> defers) override { m_defersPeriodicSync = std::move(defers); }

    Expected<bool> applyRemoteEntries(qint64 limit) override;
    Expected<void> captureLocalChanges() override;
    void requestSync() override;
    QCoro::Task<> start() override;
    void stop() override;

    // The keychain holds another synchronisable key (an imported one): every
    // clip goes out again, and this machine's state file is written again
    // under the key the other machines share.
    void syncKeyChanged();
    bool isAwaitingContent(const QUuid& clipID) const override { return m_clipsAwaitingContent.contains(clipID); }

    // The root the passes work in (nothing without a sync folder), and this
    // machine's writer id: what a check of a key against the folder needs.
    std::optional<QString> folderRoot() const;
    QString deviceID() const;

    // For the tests and the benchmarks.
    bool isSyncTaskHeld() const { return m_syncTaskHeld; }
    bool isMonitoring() const { return m_monitorTask.isPending(); }
    bool hasPendingWatcherRequest() const { return m_watcherRequest.isPending(); }
    bool isLookingAtFolder() const { return m_folderLooks > 0; }
    int passesRun() const { return m_passesRun; }
    const CloudSyncJournal& journal() const { return *m_journal; }
    const QSet<QString>& importedOperationFiles() const { return m_importedOperationFiles; }
    std::optional<Date> lastGarbageCollectionAt() const { return m_lastGarbageCollectionAt; }
    QStringList watchedFolders() const;

private:
    struct PassResult {
        bool waiting = false;
        // Set when the folder cannot be used as it stands: the phase says why.
        std::optional<QString> unavailable;
        // What the phase says while sync goes on.
        QStringList notes;
        // Clips whose content has not arrived, and payloads whose blob could
        // not be written: the phase is not "synced" while there are any.
        qsizetype clipsAwaitingContent = 0;
        qsizetype contentsOwed = 0;
        // Anything read, written, merged, applied or collected: only such a
        // pass is logged.
        bool changed = false;
    };
    using CancelFlag = ICloudDriveWorker::CancelFlag;

    ICloudDriveSyncCoordinator(const CloudSyncCoordinatorSetup& setup, Services services);
    Expected<void> load(const CloudSyncCoordinatorSetup& setup);
    std::unique_ptr<ICloudDriveWorker> makeWorker() const;

    QCoro::Task<> runSyncTask(CancelFlag cancel);
    // One pass, in its steps (ICloudDriveSyncPass.cpp).
    struct Pass;
    QCoro::Task<Expected<PassResult>> runSyncPass(CancelFlag cancel);
    QCoro::Task<Expected<void>> resolvePassRoot(Pass& pass);
    QCoro::Task<Expected<void>> mergeOperationFiles(Pass& pass);
    QCoro::Task<Expected<void>> mergeStateFiles(Pass& pass);
    QCoro::Task<Expected<void>> importPayloadBlobs(Pass& pass);
    QCoro::Task<Expected<void>> prepareExport(Pass& pass);
    QCoro::Task<Expected<void>> exportAndCollect(Pass& pass);
    QCoro::Task<Expected<void>> collectBlobs(Pass& pass);
    bool holdsAllWrittenHere(const ICloudDriveWorker::StateFileRead& file) const;
    bool holdsRecordsOfOtherMachines();
    QCoro::Task<Expected<void>> applyInBatches(Pass& pass);
    void reportPassEnd(const PassResult& result);
    void finishSyncTask();
    void reportFailure(const Error& error);
    void report(const ICloudSyncPhase& phase);
    Expected<void> saveContext();
    Expected<void> rememberImportedOperations(const QSet<QString>& processed);
    void markEveryClipPending();

    void startMonitoring();
    void stopMonitoring();
    void scheduleMonitorTick();
    void watch(const QString& root);
    void folderChanged();
    QCoro::Task<> lookAtFolderChanges();
    void syncFolderChanged();

    ModelContext& m_context;
    PayloadVault& m_vault;
    UserPreferences& m_preferences;
    Clock& m_clock;
    DriveKeySource m_keys;
    std::shared_ptr<const PayloadVault> m_sharedVault;
    std::optional<QString> m_rootOverride;

    std::unique_ptr<CloudSyncJournal> m_journal;
    std::unique_ptr<CloudSyncExchange> m_exchange;
    // Shared with a pass under way, which keeps the worker it began with.
    std::shared_ptr<ICloudDriveWorker> m_worker;
    // The sync folder the worker was made over, and how many times it was
    // changed: a pass that began over another folder drops what it found.
    std::optional<QString> m_workerFolder;
    quint64 m_folderGeneration = 0;
    // The store's commit, which lets go of the payload files of removed clips.
    std::function<Expected<void>()> m_commit;
    QSet<QString> m_importedOperationFiles;
    // Clip entries whose payloads were all in the vault, by the entry bytes
    // they were found at: memory only, so a restart looks once more.
    QHash<QString, QByteArray> m_payloadsHereAt;

    bool m_syncTaskHeld = false;
    bool m_syncRequestedWhileRunning = false;
    CancelFlag m_syncCancel;
    TaskHandle m_monitorTask;
    bool m_monitoring = false;
    std::unique_ptr<QFileSystemWatcher> m_watcher;
    std::optional<QString> m_watchedRoot;
    TaskHandle m_watcherRequest;
    int m_folderLooks = 0;
    std::optional<Date> m_lastGarbageCollectionAt;
    // Since when this machine has operation files no state file holds, and
    // when it last wrote a state file that holds some.
    std::optional<Date> m_unfoldedSince;
    std::optional<Date> m_foldedAt;
    QSet<QUuid> m_clipsAwaitingContent;
    // Once the journal held a record another machine wrote, this machine
    // has synced with others: it no longer joins.
    bool m_heldRecordsOfOtherMachines = false;
    // The reason last logged for an unusable folder, logged again only when it changes.
    QString m_lastUnavailable;
    int m_passesRun = 0;

    std::function<void(const ICloudSyncPhase&)> m_onPhase;
    std::function<bool()> m_defersPeriodicSync;
};

} // namespace vorlen
