#include "sync/ICloudDriveSyncCoordinator.h"

#include "model/CloudSyncCheckpoint.h"
#include "model/CloudSyncEntry.h"
#include "model/CloudSyncError.h"
#include "model/PayloadVault.h"
#include "model/UserPreferences.h"
#include "platform/Log.h"
#include "platform/ModelContext.h"
#include "sync/CloudRecordName.h"
#include "sync/CloudSyncExchange.h"
#include "sync/CloudSyncJournal.h"
#include "sync/SortedJson.h"

#include <QCoro/QCoroFuture>
#include <QFileSystemWatcher>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <coroutine>

namespace vorlen {

namespace {

const QString unavailableDomain = QStringLiteral("SyncFolderUnavailable");

Error unavailable(const QString& message)
{
    return Error { unavailableDomain, QStringLiteral("unavailable"), message };
}

Error cancelled()
{
    return Error { QStringLiteral("Cancellation"), QStringLiteral("cancelled"), QStringLiteral("Sync was cancelled.") };
}

// Lets the other work queued on the main thread run before the pass goes on:
// a timer comes after the input and paint events already waiting.
struct YieldToEventLoop {
    Clock& clock;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) const { clock.schedule(0, [handle] { handle.resume(); }).detach(); }
    void await_resume() const noexcept { }
};

QSet<QString> decodeNames(const std::optional<QByteArray>& stored)
{
    QSet<QString> names;
    if (!stored)
        return names;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(*stored, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return names;
    for (const QJsonValue& value : document.array()) {
        if (!value.isString())
            return {};
        names.insert(value.toString());
    }
    return names;
}

} // namespace

QString ICloudDriveSyncCoordinator::noFolderMessage()
{
    return QStringLiteral("Choose a sync folder in Settings.");
}

QString ICloudDriveSyncCoordinator::folderMissingMessage()
{
    return QStringLiteral("The sync folder is not available. Check that it is mounted, or choose another in Settings.");
}

QString ICloudDriveSyncCoordinator::foreignKeyMessage()
{
    return QStringLiteral("This sync folder uses another computer's sync key. Import that key in Settings.");
}

ICloudDriveSyncCoordinator::ICloudDriveSyncCoordinator(const CloudSyncCoordinatorSetup& setup, Services services)
    : m_context(setup.context)
    , m_vault(setup.vault)
    , m_preferences(setup.preferences)
    , m_clock(services.clock)
    , m_keys(std::move(services.keys))
    , m_sharedVault(std::move(services.vault))
    , m_rootOverride(setup.rootFolder)
{
}

ICloudDriveSyncCoordinator::~ICloudDriveSyncCoordinator()
{
    if (m_syncCancel)
        m_syncCancel->store(true);
}

Expected<std::unique_ptr<ICloudDriveSyncCoordinator>> ICloudDriveSyncCoordinator::make(const CloudSyncCoordinatorSetup& setup,
    Services services)
{
    std::unique_ptr<ICloudDriveSyncCoordinator> coordinator(new ICloudDriveSyncCoordinator(setup, std::move(services)));
    VORLEN_TRY(coordinator->load(setup.syncEnabled));
    return coordinator;
}

CloudSyncCoordinatorFactory ICloudDriveSyncCoordinator::factory(Clock& clock, DriveKeySource keys,
    std::shared_ptr<const PayloadVault> vault)
{
    return [&clock, keys = std::move(keys), vault = std::move(vault)](
               const CloudSyncCoordinatorSetup& setup) -> Expected<std::unique_ptr<ICloudDriveSyncCoordinating>> {
        std::unique_ptr<ICloudDriveSyncCoordinator> made = VORLEN_TRY(make(setup, Services { clock, keys, vault }));
        return std::unique_ptr<ICloudDriveSyncCoordinating>(std::move(made));
    };
}

Expected<void> ICloudDriveSyncCoordinator::load(bool configured)
{
    m_workerFolder = m_preferences.syncFolder();
    m_worker = makeWorker();
    m_journal = VORLEN_TRY(CloudSyncJournal::load(m_context, m_vault));
    m_exchange = std::make_unique<CloudSyncExchange>(m_context, m_vault, *m_journal, m_clock);
    CloudSyncCheckpoint& checkpoint = m_journal->checkpoint();
    m_importedOperationFiles = decodeNames(checkpoint.importedDriveOperations());
    checkpoint.setSuspended(!configured);
    checkpoint.setEngineState(std::nullopt);
    VORLEN_TRY(saveContext());
    connect(&m_preferences, &UserPreferences::syncFolderChanged, this, &ICloudDriveSyncCoordinator::syncFolderChanged);
    return {};
}

std::unique_ptr<ICloudDriveWorker> ICloudDriveSyncCoordinator::makeWorker() const
{
    // A vault not shared with us lives as long as the store, which outlives
    // the coordinator and so the worker's thread.
    std::shared_ptr<const PayloadVault> vault = m_sharedVault ? m_sharedVault
                                                              : std::shared_ptr<const PayloadVault>(&m_vault, [](const PayloadVault*) { });
    return std::make_unique<ICloudDriveWorker>(std::move(vault), m_keys, m_preferences.syncFolder(), m_rootOverride);
}

void ICloudDriveSyncCoordinator::setOnChange(std::function<void(const QSet<QUuid>&)> onChange)
{
    m_exchange->setOnChange(std::move(onChange));
}

Expected<bool> ICloudDriveSyncCoordinator::applyRemoteEntries(qint64 limit)
{
    return m_exchange->applyRemoteEntries(limit);
}

Expected<void> ICloudDriveSyncCoordinator::captureLocalChanges()
{
    return m_journal->captureLocalChanges();
}

Expected<void> ICloudDriveSyncCoordinator::saveContext()
{
    return m_context.save();
}

void ICloudDriveSyncCoordinator::report(const ICloudSyncPhase& phase)
{
    if (m_onPhase)
        m_onPhase(phase);
}

void ICloudDriveSyncCoordinator::reportFailure(const Error& error)
{
    qCCritical(lcDriveSync, "Folder sync failed: %s", qUtf8Printable(error.description()));
    report(ICloudSyncPhase::failed(error.description()));
}

// ---------------------------------------------------------------------------
// Lifecycle

QCoro::Task<> ICloudDriveSyncCoordinator::start()
{
    if (!m_preferences.iCloudSyncEnabled()) {
        report(ICloudSyncPhase::off());
        co_return;
    }
    m_journal->checkpoint().setSuspended(false);
    Expected<void> started = saveContext();
    if (started)
        started = captureLocalChanges();
    if (started)
        started = saveContext();
    if (!started) {
        reportFailure(started.error());
        co_return;
    }
    startMonitoring();
    requestSync();
    if (!m_monitorTask.isPending())
        scheduleMonitorTick();
}

void ICloudDriveSyncCoordinator::stop()
{
    m_monitorTask.cancel();
    stopMonitoring();
    if (m_syncCancel)
        m_syncCancel->store(true);
    m_journal->checkpoint().setSuspended(true);
    if (Expected<void> saved = saveContext(); !saved)
        qCWarning(lcDriveSync, "Could not save the journal on stopping: %s", qUtf8Printable(saved.error().description()));
    report(ICloudSyncPhase::off());
}

void ICloudDriveSyncCoordinator::syncFolderChanged()
{
    if (m_preferences.syncFolder() == m_workerFolder)
        return;
    const bool running = m_monitoring || m_syncTaskHeld;
    if (running)
        stop();
    // The names of operation files read belong to the old folder, and the new
    // one has none of this machine's files yet: everything goes out again.
    m_workerFolder = m_preferences.syncFolder();
    m_worker = makeWorker();
    m_importedOperationFiles.clear();
    m_journal->checkpoint().setImportedDriveOperations(std::nullopt);
    m_lastGarbageCollectionAt.reset();
    markEveryClipPending();
    if (Expected<void> saved = saveContext(); !saved)
        qCWarning(lcDriveSync, "Could not save the journal for the new sync folder: %s", qUtf8Printable(saved.error().description()));
    if (running)
        start();
}

void ICloudDriveSyncCoordinator::syncKeyChanged()
{
    markEveryClipPending();
    if (Expected<void> saved = saveContext(); !saved)
        reportFailure(saved.error());
    requestSync();
}

void ICloudDriveSyncCoordinator::markEveryClipPending()
{
    for (const std::shared_ptr<CloudSyncEntry>& entry : m_journal->entries()) {
        if (entry->kind() == CloudRecordKind::clip())
            entry->setPending(true);
    }
}

// ---------------------------------------------------------------------------
// What asks for passes

void ICloudDriveSyncCoordinator::startMonitoring()
{
    // The folder watch begins once a pass has found the root.
    m_monitoring = true;
}

void ICloudDriveSyncCoordinator::stopMonitoring()
{
    m_monitoring = false;
    m_watcherRequest.cancel();
    m_watcher.reset();
}

void ICloudDriveSyncCoordinator::scheduleMonitorTick()
{
    QPointer<ICloudDriveSyncCoordinator> self(this);
    m_monitorTask = m_clock.schedule(monitorInterval, [self] {
        if (!self)
            return;
        if (self->m_preferences.iCloudSyncEnabled() && !(self->m_defersPeriodicSync && self->m_defersPeriodicSync()))
            self->requestSync();
        self->scheduleMonitorTick();
    });
}

QStringList ICloudDriveSyncCoordinator::watchedFolders() const
{
    return m_watcher ? m_watcher->directories() : QStringList();
}

void ICloudDriveSyncCoordinator::watch(const QString& root)
{
    if (!m_monitoring)
        return;
    const QStringList folders { root + QStringLiteral("/State"), root + QStringLiteral("/Operations"),
        root + QStringLiteral("/Payloads") };
    if (m_watcher && m_watcher->directories() == folders)
        return;
    m_watcher = std::make_unique<QFileSystemWatcher>();
    m_watcher->addPaths(folders);
    connect(m_watcher.get(), &QFileSystemWatcher::directoryChanged, this, &ICloudDriveSyncCoordinator::folderChanged);
}

void ICloudDriveSyncCoordinator::folderChanged()
{
    // A sync tool delivers a batch of files in a burst: one pass after it
    // settles for a moment covers them all. While a pass runs, and for a
    // moment after, the changes seen are mostly its own writes; a file another
    // machine wrote meanwhile is picked up by the monitor's next pass.
    if (m_watcherRequest.isPending() || m_syncTaskHeld || !m_preferences.iCloudSyncEnabled())
        return;
    // The notice of our own last writes may come in just after the pass.
    if (m_ownWritesSeenUntil && m_clock.uptime() <= *m_ownWritesSeenUntil)
        return;
    QPointer<ICloudDriveSyncCoordinator> self(this);
    m_watcherRequest = m_clock.schedule(watcherDebounce, [self] {
        if (self)
            self->requestSync();
    });
}

void ICloudDriveSyncCoordinator::requestSync()
{
    if (!m_preferences.iCloudSyncEnabled())
        return;
    if (m_syncTaskHeld) {
        m_syncRequestedWhileRunning = true;
        return;
    }
    m_syncTaskHeld = true;
    m_syncCancel = ICloudDriveWorker::makeCancelFlag();
    QPointer<ICloudDriveSyncCoordinator> self(this);
    m_clock.schedule(0, [self, cancel = m_syncCancel] {
        if (self)
            self->runSyncTask(cancel);
    }).detach();
}

// ---------------------------------------------------------------------------
// The sync task

QCoro::Task<> ICloudDriveSyncCoordinator::runSyncTask(CancelFlag cancel)
{
    QPointer<ICloudDriveSyncCoordinator> self(this);
    m_syncRequestedWhileRunning = false;
    report(ICloudSyncPhase::syncing());
    for (;;) {
        QCoro::Task<Expected<PassResult>> pass = runSyncPass(cancel);
        const Expected<PassResult> result = co_await std::move(pass);
        if (!self)
            co_return;
        ++m_passesRun;
        const bool enabled = m_preferences.iCloudSyncEnabled();
        if (!result) {
            if (cancel->load() || !enabled) {
                report(ICloudSyncPhase::off());
            } else if (result.error().domain == unavailableDomain) {
                qCWarning(lcDriveSync, "Folder sync unavailable: %s", qUtf8Printable(result.error().message));
                report(ICloudSyncPhase::unavailable(result.error().message));
            } else {
                reportFailure(result.error());
            }
            break;
        }
        if (!enabled || cancel->load()) {
            report(ICloudSyncPhase::off());
            break;
        }
        if (result->unavailable)
            report(ICloudSyncPhase::unavailable(*result->unavailable));
        else if (result->waiting)
            report(ICloudSyncPhase::syncing());
        else if (!result->collectionBlockedBy.isEmpty())
            report(ICloudSyncPhase { ICloudSyncPhase::Case::synced,
                QStringLiteral("Unused files are kept in the sync folder while it holds state files this computer cannot read "
                               "(a conflict copy can be removed): %1")
                    .arg(result->collectionBlockedBy.join(QStringLiteral(", "))) });
        else
            report(ICloudSyncPhase::synced());
        qCInfo(lcDriveSync, "Folder sync pass finished; %lld records, waiting for downloads: %d", qlonglong(m_journal->entries().size()),
            int(result->waiting));
        if (m_syncRequestedWhileRunning && enabled) {
            m_syncRequestedWhileRunning = false;
            report(ICloudSyncPhase::syncing());
            continue;
        }
        break;
    }
    finishSyncTask();
}

void ICloudDriveSyncCoordinator::finishSyncTask()
{
    m_syncTaskHeld = false;
    m_ownWritesSeenUntil = m_clock.uptime() + watcherDebounce;
    if (m_syncRequestedWhileRunning && m_preferences.iCloudSyncEnabled()) {
        m_syncRequestedWhileRunning = false;
        requestSync();
    }
}

Expected<void> ICloudDriveSyncCoordinator::rememberImportedOperations(const QSet<QString>& processed)
{
    m_importedOperationFiles.unite(processed);
    SortedJson::Array names;
    names.reserve(m_importedOperationFiles.size());
    for (const QString& name : m_importedOperationFiles)
        names.push_back(SortedJson::string(name));
    const QByteArray encoded = VORLEN_TRY(SortedJson::array(std::move(names)).encode());
    m_journal->checkpoint().setImportedDriveOperations(encoded);
    return {};
}

// Each suspension point is followed by a look at `self`: the coordinator may
// have gone while the worker ran, and then nothing of it may be touched.
QCoro::Task<Expected<ICloudDriveSyncCoordinator::PassResult>> ICloudDriveSyncCoordinator::runSyncPass(CancelFlag cancel)
{
    QPointer<ICloudDriveSyncCoordinator> self(this);
    PassResult result;

    // 1. Start.
    if (!m_preferences.iCloudSyncEnabled() || cancel->load())
        co_return result;
    if (Expected<void> captured = captureLocalChanges(); !captured)
        co_return std::unexpected(captured.error());
    if (Expected<void> saved = saveContext(); !saved)
        co_return std::unexpected(saved.error());

    // 2. Root. Without a folder there is nothing to look at, and the reason
    // is the user's to know, not a failure to store anything.
    if (!m_rootOverride && !m_preferences.syncFolder())
        co_return std::unexpected(unavailable(noFolderMessage()));
    const std::shared_ptr<ICloudDriveWorker> worker = m_worker;
    QFuture<Expected<QString>> resolving = worker->resolveRoot();
    const Expected<QString> root = co_await resolving;
    if (!self)
        co_return std::unexpected(cancelled());
    if (!root) {
        if (!m_rootOverride && root.error().domain == CloudSyncError::domain()
            && root.error().code == CloudSyncError::storageUnavailable().code)
            co_return std::unexpected(unavailable(folderMissingMessage()));
        co_return std::unexpected(root.error());
    }
    watch(*root);

    // 3, 4. Operation files, each read once.
    QFuture<Expected<ICloudDriveWorker::OperationsRead>> readingOperations = worker->readOperations(*root, m_importedOperationFiles);
    const Expected<ICloudDriveWorker::OperationsRead> operations = co_await readingOperations;
    if (!self)
        co_return std::unexpected(cancelled());
    if (!operations)
        co_return std::unexpected(operations.error());
    for (const DriveOperation& operation : operations->operations) {
        if (Expected<void> merged = m_exchange->mergeOperation(operation); !merged)
            qCCritical(lcDriveSync, "Skipped unmergeable operation: %s", qUtf8Printable(merged.error().description()));
    }
    if (!operations->processed.isEmpty()) {
        if (Expected<void> remembered = rememberImportedOperations(operations->processed); !remembered)
            co_return std::unexpected(remembered.error());
    }

    // 5, 6. Snapshots. A file is remembered as merged only when every record
    // of it merged, so a record that failed is tried again on the next pass.
    QFuture<Expected<ICloudDriveWorker::SnapshotsRead>> readingSnapshots = worker->readSnapshots(*root);
    const Expected<ICloudDriveWorker::SnapshotsRead> snapshots = co_await readingSnapshots;
    if (!self)
        co_return std::unexpected(cancelled());
    if (!snapshots)
        co_return std::unexpected(snapshots.error());
    QList<ICloudDriveWorker::StateFileRead> mergedFiles;
    for (const ICloudDriveWorker::StateFileRead& file : snapshots->files) {
        bool clean = true;
        for (const DriveOperation& operation : file.operations) {
            if (Expected<void> merged = m_exchange->mergeOperation(operation); !merged) {
                qCCritical(lcDriveSync, "Skipped unmergeable snapshot operation: %s", qUtf8Printable(merged.error().description()));
                clean = false;
            }
        }
        if (clean)
            mergedFiles.append(file);
    }
    if (!mergedFiles.isEmpty())
        worker->rememberMergedSnapshots(std::move(mergedFiles));

    // The payload index; only the payloads of clips not known to be complete
    // here are looked for in the vault, so an idle pass touches no file. The
    // index by payload is built only when a step needs it.
    QList<CloudSyncExchange::ClipPayloads> liveClips;
    QList<ClipPayloadRef> unverified;
    struct Checked {
        QString name;
        QByteArray wire;
        QList<ClipPayloadRef> payloads;
    };
    QList<Checked> checkedEntries;
    for (const std::shared_ptr<CloudSyncEntry>& entry : m_journal->entries()) {
        if (entry->kind() != CloudRecordKind::clip())
            continue;
        const Expected<std::optional<CloudSyncExchange::ClipPayloads>> clip = m_exchange->clipPayloads(*entry);
        if (!clip || !*clip)
            continue;
        liveClips.append(**clip);
        const QByteArray wire = entry->wireData();
        const auto verified = m_payloadsHereAt.constFind(entry->name());
        const bool complete = verified != m_payloadsHereAt.cend() && verified->size() == wire.size()
            && (verified->constData() == wire.constData() || *verified == wire);
        if (!complete) {
            checkedEntries.append(Checked { entry->name(), wire, (*clip)->payloads });
            unverified.append((*clip)->payloads);
        }
    }
    QList<ClipPayloadRef> references;
    QHash<ClipPayloadRef, QSet<QUuid>> clipsByPayload;
    const auto buildIndex = [&] {
        if (!clipsByPayload.isEmpty() || liveClips.isEmpty())
            return;
        for (const CloudSyncExchange::ClipPayloads& clip : liveClips) {
            for (const ClipPayloadRef& ref : clip.payloads) {
                auto users = clipsByPayload.find(ref);
                if (users == clipsByPayload.end()) {
                    references.append(ref);
                    users = clipsByPayload.insert(ref, {});
                }
                users->insert(clip.clipID);
            }
        }
    };

    // 7. Blobs the merged clips need.
    QFuture<Expected<ICloudDriveWorker::BlobImport>> importing = worker->importPayloadBlobs(unverified, *root);
    const Expected<ICloudDriveWorker::BlobImport> blobs = co_await importing;
    if (!self)
        co_return std::unexpected(cancelled());
    if (!blobs)
        co_return std::unexpected(blobs.error());
    const QSet<ClipPayloadRef> stillMissing(blobs->missing.cbegin(), blobs->missing.cend());
    for (const Checked& checked : checkedEntries) {
        if (std::none_of(checked.payloads.cbegin(), checked.payloads.cend(),
                [&](const ClipPayloadRef& ref) { return stillMissing.contains(ref); }))
            m_payloadsHereAt.insert(checked.name, checked.wire);
    }

    // 8. Note the imports, prepare the export.
    if (!blobs->stored.isEmpty())
        buildIndex();
    for (const ClipPayloadRef& ref : blobs->stored)
        m_exchange->noteChangedClips(clipsByPayload.value(ref));
    QList<DriveOperation> records;
    records.reserve(m_journal->entries().size());
    QHash<QString, QList<ClipPayloadRef>> payloads;
    bool anyPending = false;
    for (const std::shared_ptr<CloudSyncEntry>& entry : m_journal->entries()) {
        records.append(DriveOperation { entry->name(), entry->kind(), entry->wireData() });
        if (!entry->pending())
            continue;
        anyPending = true;
        if (entry->kind() != CloudRecordKind::clip())
            continue;
        if (const Expected<std::optional<CloudSyncExchange::ClipPayloads>> clip = m_exchange->clipPayloads(*entry); clip && *clip)
            payloads.insert(entry->name(), (*clip)->payloads);
    }
    const QString writer = m_journal->checkpoint().deviceID();
    // A state file that opens under no key here may be the only copy of
    // another machine's history: until its key is here, nothing is written
    // (a state file under our key would split the folder in two) and nothing
    // is collected (its blobs look unreferenced).
    const bool foreignKey = !snapshots->unopened.isEmpty() || !operations->unopened.isEmpty();
    if (foreignKey)
        result.unavailable = foreignKeyMessage();
    // A conflict copy of a state file, or a damaged one, could name any blob:
    // while it is there no blob is collected, and the phase says so.
    result.collectionBlockedBy = snapshots->rejected;
    bool ownStatePresent = true;
    if (!foreignKey && !anyPending) {
        QFuture<bool> looking = worker->hasStateFile(writer, *root);
        ownStatePresent = co_await looking;
        if (!self)
            co_return std::unexpected(cancelled());
    }

    // 9. Export.
    if (!m_preferences.iCloudSyncEnabled() || cancel->load()) {
        result = {};
        co_return result;
    }
    if (!foreignKey && (anyPending || !ownStatePresent)) {
        QFuture<Expected<QHash<QString, QByteArray>>> exporting
            = worker->exportState(DriveSnapshot::currentVersion, writer, records, payloads, *root, cancel);
        const Expected<QHash<QString, QByteArray>> written = co_await exporting;
        if (!self)
            co_return std::unexpected(cancelled());
        if (!written)
            co_return std::unexpected(written.error());
        for (auto it = written->cbegin(); it != written->cend(); ++it)
            m_journal->markExported(it.key(), it.value());
        if (Expected<void> saved = saveContext(); !saved)
            co_return std::unexpected(saved.error());
        m_preferences.setLastICloudSyncExportedAt(m_clock.now());

        const Date now = m_clock.now();
        if (!m_lastGarbageCollectionAt || now.secondsSinceReferenceDate - m_lastGarbageCollectionAt->secondsSinceReferenceDate
                > blobCollectionInterval) {
            m_lastGarbageCollectionAt = now;
            if (!snapshots->rejected.isEmpty()) {
                // The worker refuses to collect then; say so, or the folder
                // grows without anyone knowing why.
                qCCritical(lcDriveSync, "Kept unreferenced payload blobs: the sync folder holds state files that cannot be read: %s",
                    qUtf8Printable(snapshots->rejected.join(QStringLiteral(", "))));
            }
            buildIndex();
            QFuture<Expected<int>> collecting = worker->reclaimPayloadBlobs(references, *root, now, cancel);
            const Expected<int> removed = co_await collecting;
            if (!self)
                co_return std::unexpected(cancelled());
            if (!removed)
                co_return std::unexpected(removed.error());
            if (*removed > 0)
                qCInfo(lcDriveSync, "Reclaimed %d unreferenced payload blobs", *removed);
        }
    }

    // 10. Apply in batches; the interface runs between them.
    for (;;) {
        const Expected<bool> remaining = applyRemoteEntries(applyBatchSize);
        if (!remaining)
            co_return std::unexpected(remaining.error());
        if (Expected<void> saved = saveContext(); !saved)
            co_return std::unexpected(saved.error());
        if (!*remaining)
            break;
        co_await YieldToEventLoop { m_clock };
        if (!self)
            co_return std::unexpected(cancelled());
    }

    // 11. Finish.
    if (m_exchange->remoteChanged())
        m_preferences.setLastICloudSyncImportedAt(m_clock.now());
    m_exchange->notifyChanges();

    result.waiting = operations->waiting > 0 || snapshots->waiting > 0 || blobs->waiting > 0;
    co_return result;
}

} // namespace vorlen
