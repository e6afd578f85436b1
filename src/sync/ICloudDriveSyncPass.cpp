// The sync pass: what one pass over the sync folder reads, merges, writes,
// collects and applies, in that order.
#include "sync/ICloudDriveSyncCoordinator.h"

#include "model/CloudSyncCheckpoint.h"
#include "model/CloudSyncEntry.h"
#include "model/CloudSyncError.h"
#include "model/UserPreferences.h"
#include "platform/Log.h"
#include "sync/CloudRecordName.h"
#include "sync/CloudSyncExchange.h"
#include "sync/CloudSyncJournal.h"

#include <QCoro/QCoroFuture>
#include <QPointer>
#include <coroutine>

namespace vorlen {

namespace {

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

} // namespace

// Each suspension point is followed by a look at `self`: the coordinator may
// have gone while the worker ran, and then nothing of it may be touched. Nor
// may anything found be used once another sync folder was chosen meanwhile:
// it belongs to the folder the pass began with.
QCoro::Task<Expected<ICloudDriveSyncCoordinator::PassResult>> ICloudDriveSyncCoordinator::runSyncPass(CancelFlag cancel)
{
    QPointer<ICloudDriveSyncCoordinator> self(this);
    const quint64 generation = m_folderGeneration;
    const auto gone = [&] { return !self || generation != m_folderGeneration; };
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
        co_return std::unexpected(ICloudDriveWorker::unavailable(noFolderMessage()));
    const std::shared_ptr<ICloudDriveWorker> worker = m_worker;
    QFuture<Expected<QString>> resolving = worker->resolveRoot();
    const Expected<QString> root = co_await resolving;
    if (gone())
        co_return std::unexpected(cancelled());
    if (!root) {
        if (!m_rootOverride && root.error().domain == CloudSyncError::domain()
            && root.error().code == CloudSyncError::storageUnavailable().code)
            co_return std::unexpected(ICloudDriveWorker::unavailable(folderMissingMessage()));
        co_return std::unexpected(root.error());
    }
    watch(*root);

    // 3, 4. Operation files, each read once.
    QFuture<Expected<ICloudDriveWorker::OperationsRead>> readingOperations = worker->readOperations(*root, m_importedOperationFiles);
    const Expected<ICloudDriveWorker::OperationsRead> operations = co_await readingOperations;
    if (gone())
        co_return std::unexpected(cancelled());
    if (!operations)
        co_return std::unexpected(operations.error());
    for (const DriveOperation& operation : operations->operations) {
        if (Expected<void> merged = m_exchange->mergeOperation(operation); !merged)
            qCCritical(lcDriveSync, "Skipped unmergeable operation: %s", qUtf8Printable(merged.error().description()));
    }
    if (!operations->processed.isEmpty()) {
        result.changed = true;
        if (Expected<void> remembered = rememberImportedOperations(operations->processed); !remembered)
            co_return std::unexpected(remembered.error());
    }

    // 5, 6. Snapshots. A file is remembered as merged only when every record
    // of it merged, so a record that failed is tried again on the next pass.
    const QString writer = m_journal->checkpoint().deviceID();
    QFuture<Expected<ICloudDriveWorker::SnapshotsRead>> readingSnapshots = worker->readSnapshots(*root, writer);
    const Expected<ICloudDriveWorker::SnapshotsRead> snapshots = co_await readingSnapshots;
    if (gone())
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
    if (!mergedFiles.isEmpty()) {
        result.changed = true;
        worker->rememberMergedSnapshots(std::move(mergedFiles));
    }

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
    if (gone())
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
    if (!blobs->stored.isEmpty()) {
        result.changed = true;
        buildIndex();
    }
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
    // Another machine's state file that opens under no key here may be the
    // only copy of its history: until its key is here, nothing is written (a
    // state file under our key would split the folder in two) and nothing is
    // collected (its blobs look unreferenced). An operation file that does
    // not open blocks nothing: no machine of ours writes them, so it says
    // nothing of the key the folder uses; it waits for a key all the same.
    // Nor does this machine's own state file, whatever stands in its place:
    // it is written again.
    const bool foreignKey = !snapshots->unopened.isEmpty();
    if (foreignKey)
        result.unavailable = foreignKeyMessage(snapshots->unopened);
    // A conflict copy of a state file, or a damaged one, could name any blob:
    // while it is there no blob is collected, and the phase says so.
    result.collectionBlockedBy = snapshots->rejected;
    bool ownStatePresent = true;
    if (!foreignKey && !anyPending) {
        QFuture<bool> looking = worker->hasStateFile(writer, *root);
        ownStatePresent = co_await looking;
        if (gone())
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
        if (gone())
            co_return std::unexpected(cancelled());
        if (!written)
            co_return std::unexpected(written.error());
        result.changed = true;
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
                    qUtf8Printable(escapedFileNames(snapshots->rejected)));
            }
            buildIndex();
            QFuture<Expected<int>> collecting = worker->reclaimPayloadBlobs(references, *root, now, cancel);
            const Expected<int> removed = co_await collecting;
            if (!self)
                co_return std::unexpected(cancelled());
            if (!removed)
                co_return std::unexpected(removed.error());
            if (*removed > 0) {
                result.changed = true;
                qCInfo(lcDriveSync, "Reclaimed %d unreferenced payload blobs", *removed);
            }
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
        if (gone())
            co_return std::unexpected(cancelled());
    }

    // 11. Finish.
    if (m_exchange->remoteChanged()) {
        result.changed = true;
        m_preferences.setLastICloudSyncImportedAt(m_clock.now());
    }
    m_exchange->notifyChanges();

    result.waiting = operations->waiting > 0 || snapshots->waiting > 0 || blobs->waiting > 0;
    co_return result;
}

} // namespace vorlen
