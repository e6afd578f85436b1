// The sync pass: what one pass over the sync folder reads, merges, writes,
// collects and applies, in that order.
#include "sync/ICloudDriveSyncCoordinator.h"

#include "model/CloudSyncCheckpoint.h"
#include "model/CloudSyncEntry.h"
#include "model/CloudSyncError.h"
#include "model/UserPreferences.h"
#include "platform/Log.h"
#include "platform/Sha256.h"
#include "sync/CloudEnvelope.h"
#include "sync/CloudRecordName.h"
#include "sync/CloudSyncExchange.h"
#include "sync/CloudSyncJournal.h"

#include <QCoro/QCoroFuture>
#include <QFile>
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

// What one pass found so far, handed from step to step. Each step that waits
// for the worker looks at `gone()` before it touches the coordinator again:
// the coordinator may have gone while the worker ran, and then nothing of it
// may be touched. Nor may anything found be used once another sync folder
// was chosen meanwhile: it belongs to the folder the pass began with.
struct ICloudDriveSyncCoordinator::Pass {
    CancelFlag cancel;
    QPointer<ICloudDriveSyncCoordinator> self;
    quint64 generation = 0;
    std::shared_ptr<ICloudDriveWorker> worker;
    QString root;
    QString writer;
    PassResult result;
    // Files and blobs another machine has not finished delivering.
    int waiting = 0;
    std::optional<ICloudDriveWorker::SnapshotsRead> snapshots;

    // The payload index: only the payloads of clips not known to be complete
    // here are looked for in the vault, so an idle pass touches no file. The
    // index by payload is built only when a step needs it.
    struct Checked {
        QString name;
        QByteArray wire;
        QList<ClipPayloadRef> payloads;
        QUuid clipID;
    };
    QList<CloudSyncExchange::ClipPayloads> liveClips;
    QList<ClipPayloadRef> unverified;
    QList<Checked> checkedEntries;
    QList<ClipPayloadRef> references;
    QHash<ClipPayloadRef, QSet<QUuid>> clipsByPayload;

    // What goes out: every record, and those pending.
    QList<DriveOperation> records;
    QList<DriveOperation> pendingRecords;
    // The folder's machines share a key this one has not been given.
    bool joining = false;
    // A clip whose wire form could not be made names payloads this pass does
    // not know: no blob is collected then.
    bool payloadsUnknown = false;

    bool gone() const { return !self || generation != self->m_folderGeneration; }

    // Where this machine's own state file stands, as the checkpoint keeps it:
    // this folder, under the key the pass seals with.
    QByteArray ownStatePlace() const { return sha256(QFile::encodeName(root)) + snapshots->keyID; }

    void buildIndex()
    {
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
    }
};

QCoro::Task<Expected<ICloudDriveSyncCoordinator::PassResult>> ICloudDriveSyncCoordinator::runSyncPass(CancelFlag cancel)
{
    Pass pass { cancel, this, m_folderGeneration, m_worker };

    // 1. Start.
    if (!m_preferences.iCloudSyncEnabled() || cancel->load())
        co_return pass.result;
    if (Expected<void> captured = captureLocalChanges(); !captured)
        co_return std::unexpected(captured.error());
    if (Expected<void> saved = saveContext(); !saved)
        co_return std::unexpected(saved.error());

    // A step that fails, or finds the coordinator gone, ends the pass.
    QCoro::Task<Expected<void>> resolving = resolvePassRoot(pass);
    if (Expected<void> step = co_await std::move(resolving); !step)
        co_return std::unexpected(step.error());
    QCoro::Task<Expected<void>> readingOperations = mergeOperationFiles(pass);
    if (Expected<void> step = co_await std::move(readingOperations); !step)
        co_return std::unexpected(step.error());
    QCoro::Task<Expected<void>> readingSnapshots = mergeStateFiles(pass);
    if (Expected<void> step = co_await std::move(readingSnapshots); !step)
        co_return std::unexpected(step.error());
    QCoro::Task<Expected<void>> importing = importPayloadBlobs(pass);
    if (Expected<void> step = co_await std::move(importing); !step)
        co_return std::unexpected(step.error());
    QCoro::Task<Expected<void>> preparing = prepareExport(pass);
    if (Expected<void> step = co_await std::move(preparing); !step)
        co_return std::unexpected(step.error());

    // 9. Export, unless sync was switched off or cancelled meanwhile.
    if (!m_preferences.iCloudSyncEnabled() || cancel->load())
        co_return PassResult {};
    QCoro::Task<Expected<void>> exporting = exportAndCollect(pass);
    if (Expected<void> step = co_await std::move(exporting); !step)
        co_return std::unexpected(step.error());
    QCoro::Task<Expected<void>> applying = applyInBatches(pass);
    if (Expected<void> step = co_await std::move(applying); !step)
        co_return std::unexpected(step.error());

    // 11. Finish.
    if (m_exchange->remoteChanged()) {
        pass.result.changed = true;
        m_preferences.setLastICloudSyncImportedAt(m_clock.now());
    }
    m_exchange->notifyChanges();
    pass.result.waiting = pass.waiting > 0;
    co_return pass.result;
}

// 2. Root. Without a folder there is nothing to look at, and the reason is
// the user's to know, not a failure to store anything.
QCoro::Task<Expected<void>> ICloudDriveSyncCoordinator::resolvePassRoot(Pass& pass)
{
    if (!m_rootOverride && !m_preferences.syncFolder())
        co_return std::unexpected(ICloudDriveWorker::unavailable(noFolderMessage()));
    QFuture<Expected<QString>> resolving = pass.worker->resolveRoot();
    const Expected<QString> root = co_await resolving;
    if (pass.gone())
        co_return std::unexpected(cancelled());
    if (!root) {
        if (!m_rootOverride && root.error().domain == CloudSyncError::domain()
            && root.error().code == CloudSyncError::storageUnavailable().code)
            co_return std::unexpected(ICloudDriveWorker::unavailable(folderMissingMessage()));
        co_return std::unexpected(root.error());
    }
    pass.root = *root;
    pass.writer = m_journal->checkpoint().deviceID();
    watch(pass.root);
    co_return Expected<void> {};
}

// 3, 4. Operation files, each read once. The names of files gone are
// forgotten: they cannot be read again, and a name is never used twice.
QCoro::Task<Expected<void>> ICloudDriveSyncCoordinator::mergeOperationFiles(Pass& pass)
{
    QFuture<Expected<ICloudDriveWorker::OperationsRead>> reading
        = pass.worker->readOperations(pass.root, m_importedOperationFiles, pass.writer);
    const Expected<ICloudDriveWorker::OperationsRead> operations = co_await reading;
    if (pass.gone())
        co_return std::unexpected(cancelled());
    if (!operations)
        co_return std::unexpected(operations.error());
    for (const DriveOperation& operation : operations->operations) {
        if (Expected<void> merged = m_exchange->mergeOperation(operation); !merged)
            qCCritical(lcDriveSync, "Skipped unmergeable operation: %s", qUtf8Printable(merged.error().description()));
    }
    pass.waiting += operations->waiting;
    if (!operations->own.isEmpty() && !m_unfoldedSince)
        m_unfoldedSince = m_clock.now();
    const qsizetype remembered = m_importedOperationFiles.size();
    m_importedOperationFiles.intersect(operations->present);
    if (!operations->processed.isEmpty() || m_importedOperationFiles.size() != remembered) {
        pass.result.changed = pass.result.changed || !operations->processed.isEmpty();
        if (Expected<void> stored = rememberImportedOperations(operations->processed); !stored)
            co_return std::unexpected(stored.error());
    }
    co_return Expected<void> {};
}

namespace {

std::optional<CloudRevision> revisionOf(const CloudSyncEntry& entry)
{
    if (const auto& compact = entry.compact())
        return CloudRevision { compact->revisionCounter, compact->revisionWriter };
    const Expected<CloudEnvelope> envelope = CloudEnvelope::decode(entry.wireData());
    return envelope ? std::optional<CloudRevision>(envelope->revision) : std::nullopt;
}

} // namespace

// Whether this machine's state file, as found after a start, holds every
// revision this machine made that went out: when it does not, a sync tool or
// a restored backup put an older copy in its place.
bool ICloudDriveSyncCoordinator::holdsAllWrittenHere(const ICloudDriveWorker::StateFileRead& file) const
{
    QHash<QString, CloudRevision> inFile;
    for (const DriveOperation& operation : file.operations) {
        if (const Expected<CloudEnvelope> envelope = CloudEnvelope::decode(operation.wireData))
            inFile.insert(operation.name, envelope->revision);
    }
    const QString writer = m_journal->checkpoint().deviceID();
    for (const std::shared_ptr<CloudSyncEntry>& entry : m_journal->entries()) {
        if (entry->pending())
            continue;
        const std::optional<CloudRevision> revision = revisionOf(*entry);
        if (!revision || revision->writer != writer)
            continue;
        const auto found = inFile.constFind(entry->name());
        if (found == inFile.cend() || *found < *revision)
            return false;
    }
    return true;
}

bool ICloudDriveSyncCoordinator::holdsRecordsOfOtherMachines()
{
    if (m_heldRecordsOfOtherMachines)
        return true;
    const QString writer = m_journal->checkpoint().deviceID();
    for (const std::shared_ptr<CloudSyncEntry>& entry : m_journal->entries()) {
        if (const std::optional<CloudRevision> revision = revisionOf(*entry); revision && revision->writer != writer) {
            m_heldRecordsOfOtherMachines = true;
            break;
        }
    }
    return m_heldRecordsOfOtherMachines;
}

// 5, 6. State files, and the conflict copies sync tools make of them. A file
// is remembered as merged only when every record of it merged, so a record
// that failed is tried again on the next pass.
QCoro::Task<Expected<void>> ICloudDriveSyncCoordinator::mergeStateFiles(Pass& pass)
{
    QFuture<Expected<ICloudDriveWorker::SnapshotsRead>> reading = pass.worker->readSnapshots(pass.root, pass.writer);
    Expected<ICloudDriveWorker::SnapshotsRead> snapshots = co_await reading;
    if (pass.gone())
        co_return std::unexpected(cancelled());
    if (!snapshots)
        co_return std::unexpected(snapshots.error());
    QList<ICloudDriveWorker::StateFileRead> mergedFiles;
    bool adoptOwn = false;
    for (const ICloudDriveWorker::StateFileRead& file : snapshots->files) {
        // Compared before its records merge: merging raises nothing this
        // machine made, but the comparison is with what the journal held.
        if (file.own && !file.conflictCopy && snapshots->ownState == ICloudDriveWorker::OwnState::unknown) {
            adoptOwn = holdsAllWrittenHere(file);
            if (!adoptOwn) {
                qCWarning(lcDriveSync, "This computer's state file in the sync folder lacks what it wrote: it is written again");
                snapshots->ownState = ICloudDriveWorker::OwnState::stale;
            }
        }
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
    if (snapshots->ownState == ICloudDriveWorker::OwnState::unknown)
        snapshots->ownState = adoptOwn ? ICloudDriveWorker::OwnState::current : ICloudDriveWorker::OwnState::stale;
    if (!mergedFiles.isEmpty()) {
        pass.result.changed = true;
        pass.worker->rememberMergedSnapshots(std::move(mergedFiles), adoptOwn);
    }
    pass.waiting += snapshots->waiting;
    pass.snapshots = std::move(*snapshots);
    if (pass.snapshots->ownState == ICloudDriveWorker::OwnState::current)
        m_journal->checkpoint().setOwnStateWrittenAt(pass.ownStatePlace());
    co_return Expected<void> {};
}

// 7. Blobs the merged clips need; clips whose payloads arrived count as
// changed, and those whose payloads have not say so on their cards.
QCoro::Task<Expected<void>> ICloudDriveSyncCoordinator::importPayloadBlobs(Pass& pass)
{
    for (const std::shared_ptr<CloudSyncEntry>& entry : m_journal->entries()) {
        if (entry->kind() != CloudRecordKind::clip())
            continue;
        const Expected<std::optional<CloudSyncExchange::ClipPayloads>> clip = m_exchange->clipPayloads(*entry);
        if (!clip && entry->isCompact())
            pass.payloadsUnknown = true;
        if (!clip || !*clip)
            continue;
        pass.liveClips.append(**clip);
        const QByteArray wire = entry->wireData();
        const auto verified = m_payloadsHereAt.constFind(entry->name());
        const bool complete = verified != m_payloadsHereAt.cend() && verified->size() == wire.size()
            && (verified->constData() == wire.constData() || *verified == wire);
        if (!complete) {
            pass.checkedEntries.append(Pass::Checked { entry->name(), wire, (*clip)->payloads, (*clip)->clipID });
            pass.unverified.append((*clip)->payloads);
        }
    }

    QFuture<Expected<ICloudDriveWorker::BlobImport>> importing = pass.worker->importPayloadBlobs(pass.unverified, pass.root);
    const Expected<ICloudDriveWorker::BlobImport> blobs = co_await importing;
    if (pass.gone())
        co_return std::unexpected(cancelled());
    if (!blobs)
        co_return std::unexpected(blobs.error());
    const QSet<ClipPayloadRef> stillMissing(blobs->missing.cbegin(), blobs->missing.cend());
    QSet<QUuid> awaiting;
    for (const Pass::Checked& checked : pass.checkedEntries) {
        if (std::none_of(checked.payloads.cbegin(), checked.payloads.cend(),
                [&](const ClipPayloadRef& ref) { return stillMissing.contains(ref); }))
            m_payloadsHereAt.insert(checked.name, checked.wire);
        else
            awaiting.insert(checked.clipID);
    }
    if (!blobs->stored.isEmpty()) {
        pass.result.changed = true;
        pass.buildIndex();
    }
    for (const ClipPayloadRef& ref : blobs->stored)
        m_exchange->noteChangedClips(pass.clipsByPayload.value(ref));
    // A clip whose content stopped or started waiting is shown again.
    if (awaiting != m_clipsAwaitingContent) {
        m_exchange->noteChangedClips((awaiting - m_clipsAwaitingContent) + (m_clipsAwaitingContent - awaiting));
        m_clipsAwaitingContent = std::move(awaiting);
    }
    pass.result.clipsAwaitingContent = m_clipsAwaitingContent.size();
    pass.waiting += blobs->waiting;
    co_return Expected<void> {};
}

// 8. What the export writes, and whether anything stands in its way.
QCoro::Task<Expected<void>> ICloudDriveSyncCoordinator::prepareExport(Pass& pass)
{
    pass.records.reserve(m_journal->entries().size());
    for (const std::shared_ptr<CloudSyncEntry>& entry : m_journal->entries()) {
        DriveOperation record { entry->name(), entry->kind(), entry->wireData() };
        // A record changed since the pass began gives its entry's body no
        // more: it goes out with the next pass, once journaled.
        if (record.wireData.isEmpty()) {
            qCWarning(lcDriveSync, "Left journal entry %s for the next pass: its wire form could not be made", qUtf8Printable(record.name));
            pass.payloadsUnknown = true;
            continue;
        }
        if (entry->pending())
            pass.pendingRecords.append(record);
        pass.records.append(std::move(record));
    }
    // Another machine's state file sealed under a key this one has not been
    // given stops it only while it joins (SnapshotsRead::joins): nothing is
    // written then, and nothing is collected (their blobs look unreferenced).
    // A machine whose own state file opens, or that wrote it here under the
    // key it seals with (gone or damaged since, it is written again), is no
    // newcomer and is not joining: a file anyone can put there never stops
    // it. Otherwise such a file, or a file that cannot be read, is named
    // and stands in no one's way; this machine's own file, whatever stands
    // in its place, is written again. A machine whose key opens none of the
    // others' files goes on writing, but is not ready: what it writes
    // reaches no one until they share a key.
    const ICloudDriveWorker::SnapshotsRead& snapshots = *pass.snapshots;
    const QByteArray& ownKeyID = snapshots.keyID;
    const bool settled = holdsRecordsOfOtherMachines() || m_journal->checkpoint().ownStateWrittenAt() == pass.ownStatePlace();
    pass.joining = snapshots.joins(settled);
    if (pass.joining) {
        pass.result.unavailable = foreignKeyMessage(snapshots.unreadable, ownKeyID);
        co_return Expected<void> {};
    }
    QList<ICloudDriveWorker::UnreadableState> otherKeys;
    QStringList unreadable;
    for (const ICloudDriveWorker::UnreadableState& file : snapshots.unreadable) {
        if (file.otherKey)
            otherKeys.append(file);
        else
            unreadable.append(file.fileName);
    }
    if (snapshots.stranded())
        pass.result.unavailable = strandedMessage(snapshots.othersUnderReplacedKeys, otherKeys, ownKeyID);
    else if (!otherKeys.isEmpty())
        pass.result.notes.append(otherKeyMessage(otherKeys, ownKeyID));
    if (!unreadable.isEmpty())
        pass.result.notes.append(unreadableFileMessage(unreadable));
    co_return Expected<void> {};
}

// 9. Blobs the folder lacks; this machine's records, as operation files or
// folded into its state file; now and then the blobs no record names any more.
QCoro::Task<Expected<void>> ICloudDriveSyncCoordinator::exportAndCollect(Pass& pass)
{
    if (pass.joining)
        co_return Expected<void> {};
    // Blobs first, so that a record never reaches a machine before the
    // content it names could: every payload here that the folder lacks,
    // found by the folder's listing alone.
    pass.buildIndex();
    QFuture<Expected<ICloudDriveWorker::BlobsOwed>> owing = pass.worker->writeOwedBlobs(pass.references, pass.root, pass.cancel);
    const Expected<ICloudDriveWorker::BlobsOwed> owed = co_await owing;
    if (pass.gone())
        co_return std::unexpected(cancelled());
    if (!owed)
        co_return std::unexpected(owed.error());
    pass.result.contentsOwed = owed->unwritten.size();
    if (owed->written > 0) {
        pass.result.changed = true;
        qCDebug(lcDriveSync, "Wrote %d payload blobs to the sync folder", owed->written);
    }

    const Date now = m_clock.now();
    const ICloudDriveWorker::OwnState own = pass.snapshots->ownState;
    const bool foldDue = m_unfoldedSince && now.secondsSinceReferenceDate - m_unfoldedSince->secondsSinceReferenceDate >= foldDelay;
    const bool writeState = own == ICloudDriveWorker::OwnState::missing || own == ICloudDriveWorker::OwnState::stale || foldDue
        || pass.pendingRecords.size() > operationBatchLimit
        || !std::all_of(pass.pendingRecords.cbegin(), pass.pendingRecords.cend(), &ICloudDriveWorker::fitsOperationFile);
    if (writeState || !pass.pendingRecords.isEmpty()) {
        QFuture<Expected<QHash<QString, QByteArray>>> exporting = writeState
            ? pass.worker->exportState(DriveSnapshot::currentVersion, pass.writer, pass.records, pass.root, pass.cancel)
            : pass.worker->exportOperations(pass.writer, pass.pendingRecords, pass.root, pass.cancel);
        const Expected<QHash<QString, QByteArray>> written = co_await exporting;
        if (pass.gone())
            co_return std::unexpected(cancelled());
        if (!written)
            co_return std::unexpected(written.error());
        pass.result.changed = true;
        if (writeState) {
            m_journal->checkpoint().setOwnStateWrittenAt(pass.ownStatePlace());
            m_foldedAt = m_unfoldedSince ? std::optional<Date>(now) : m_foldedAt;
            m_unfoldedSince.reset();
        } else if (!m_unfoldedSince) {
            m_unfoldedSince = now;
        }
        for (auto it = written->cbegin(); it != written->cend(); ++it)
            m_journal->markExported(it.key(), it.value());
        if (Expected<void> saved = saveContext(); !saved)
            co_return std::unexpected(saved.error());
        m_preferences.setLastICloudSyncExportedAt(now);
        QCoro::Task<Expected<void>> collecting = collectBlobs(pass);
        if (Expected<void> collected = co_await std::move(collecting); !collected)
            co_return collected;
    }
    // The other machines have had the state file for a while: the operation
    // files it holds can go.
    if (m_foldedAt && now.secondsSinceReferenceDate - m_foldedAt->secondsSinceReferenceDate >= foldedOperationRetention) {
        m_foldedAt.reset();
        QFuture<int> removing = pass.worker->removeFoldedOperationFiles(pass.root);
        const int removed = co_await removing;
        if (pass.gone())
            co_return std::unexpected(cancelled());
        if (removed > 0)
            pass.result.changed = true;
    }
    co_return Expected<void> {};
}

QCoro::Task<Expected<void>> ICloudDriveSyncCoordinator::collectBlobs(Pass& pass)
{
    const Date now = m_clock.now();
    if (pass.payloadsUnknown)
        co_return Expected<void> {};
    if (m_lastGarbageCollectionAt
        && now.secondsSinceReferenceDate - m_lastGarbageCollectionAt->secondsSinceReferenceDate <= blobCollectionInterval)
        co_return Expected<void> {};
    m_lastGarbageCollectionAt = now;
    const QStringList rejected = pass.snapshots->rejected();
    if (!rejected.isEmpty()) {
        // The worker refuses to collect then; say so, or the folder grows
        // without anyone knowing why.
        qCCritical(lcDriveSync, "Kept unreferenced payload blobs: the sync folder holds state files that cannot be read: %s",
            qUtf8Printable(escapedFileNames(rejected)));
    }
    pass.buildIndex();
    QFuture<Expected<int>> collecting = pass.worker->reclaimPayloadBlobs(pass.references, pass.root, now, pass.cancel);
    const Expected<int> removed = co_await collecting;
    if (!pass.self)
        co_return std::unexpected(cancelled());
    if (!removed)
        co_return std::unexpected(removed.error());
    if (*removed > 0) {
        pass.result.changed = true;
        qCInfo(lcDriveSync, "Reclaimed %d unreferenced payload blobs", *removed);
    }
    co_return Expected<void> {};
}

// 10. Apply in batches; the interface runs between them.
QCoro::Task<Expected<void>> ICloudDriveSyncCoordinator::applyInBatches(Pass& pass)
{
    for (;;) {
        const Expected<bool> remaining = applyRemoteEntries(applyBatchSize);
        if (!remaining)
            co_return std::unexpected(remaining.error());
        if (Expected<void> saved = saveContext(); !saved)
            co_return std::unexpected(saved.error());
        if (!*remaining)
            break;
        co_await YieldToEventLoop { m_clock };
        if (pass.gone())
            co_return std::unexpected(cancelled());
    }
    co_return Expected<void> {};
}

} // namespace vorlen
