/*
 * Runs sync passes over a shared folder inside one test process, so that a test can let several
 * machines meet there and look at what each one saw. A pass captures local clips, merges operation
 * files and then state files into the journal, imports payload blobs, writes owed blobs and the
 * machine's own state, and only then applies merged entries and notifies. What the early reads
 * find steers the later writes: the state files read decide whether the machine is joining and
 * whether its own state needs writing. Imported file names and notifications are carried from pass
 * to pass.
 */
#pragma once

#include "JournalHarness.h"

#include "model/PayloadKeys.h"
#include "sync/CloudEnvelope.h"
#include "sync/CloudRecordName.h"
#include "sync/CloudSyncExchange.h"
#include "sync/DriveKeys.h"
#include "sync/ICloudDriveWorker.h"
#include "support/EventLoopWait.h"
#include "support/ManualClock.h"

#include <QDir>
#include <QFuture>
#include <QHash>

namespace vorlen::test {

// Waits in the event loop (never blocking the main thread) for a worker call.
template <class T>
T awaitFuture(QFuture<T> future)
{
    if (!waitUntil([&] { return future.isFinished(); }, 600000))
        ADD_FAILURE() << "the worker did not answer";
    // A void call has no result to hand back, so for it this branch is compiled out.
    if constexpr (!std::is_void_v<T>)
        return future.result();
}

// What one pass over the sync folder saw, for the tests to look at.
struct PassReport {
    ICloudDriveWorker::OperationsRead operations;
    ICloudDriveWorker::SnapshotsRead snapshots;
    ICloudDriveWorker::BlobImport blobs;
    // Set once the export has succeeded and its entries are marked, so an idle, joining or failed
    // pass leaves it false.
    bool exported = false;
    int blobsWritten = 0;
    // Names from operation files and state files alike; an operation that fails in two files is
    // listed twice.
    QStringList mergeFailures;
    QList<QSet<QUuid>> notified;
};

// One machine of the user: its journal over its own database and vault, its
// keychain, the exchange and a worker over the shared sync folder. pass()
// runs the steps of a sync pass in their order, as the coordinator will.
class DriveMachine {
public:
    // The exchange and the worker are built on the harness and the clock. Members are destroyed in
    // reverse order, so these two must stay declared first to outlive them.
    JournalHarness harness;
    ManualClock clock;
    std::unique_ptr<CloudSyncExchange> exchange;
    std::unique_ptr<ICloudDriveWorker> worker;
    // Grows with each pass and is handed back to the worker at the next read. A failed merge does
    // not take a file's name out of it.
    QSet<QString> importedOperationFiles;
    QList<QSet<QUuid>> notifications;

    explicit DriveMachine(const QString& syncFolder)
    {
        exchange = std::make_unique<CloudSyncExchange>(*harness.context, *harness.vault, *harness.journal, clock);
        // The callback keeps this object's address, so the machine has to stay where it was built
        // for as long as the exchange lives.
        exchange->setOnChange([this](const QSet<QUuid>& ids) { notifications.append(ids); });
        worker = std::make_unique<ICloudDriveWorker>(harness.vault, keychainDriveKeys(harness.keychain, PayloadKeys::defaultService()),
            syncFolder);
    }

    QString root()
    {
        // On failure the test is marked as failed and the caller goes on with an empty path.
        Expected<QString> resolved = awaitFuture(worker->resolveRoot());
        if (!resolved) {
            ADD_FAILURE() << resolved.error().description().toStdString();
            return {};
        }
        return *resolved;
    }

    QByteArray syncKey() const { return PayloadKeys::loadSyncKey(*harness.keychain, PayloadKeys::defaultService()).value(); }
    std::shared_ptr<const DriveKeys> keys() const { return DriveKeys::load(*harness.keychain, PayloadKeys::defaultService()).value(); }
    // Makes `key` this machine's synchronisable key, as an import does.
    void takeSyncKey(const QByteArray& key)
    {
        // The old key is stored as a legacy key first. After the update below, syncKey() would
        // already return the new key and the old one would be lost.
        PayloadKeys::saveLegacyKey(*harness.keychain, PayloadKeys::defaultService(), syncKey());
        harness.keychain->update(KeychainItem { PayloadKeys::defaultService(), PayloadKeys::syncKeyAccount(), std::nullopt, true,
            KeychainAccessibility::afterFirstUnlock, key });
    }

    // A text clip whose payload is in the vault.
    std::shared_ptr<ClipItem> addStoredClip(const QString& text, Date date = Date { 700000000 })
    {
        const QByteArray bytes = text.toUtf8();
        const ClipPayloadRef ref = harness.vault->storePayload(bytes, QStringLiteral("txt")).value();
        std::shared_ptr<ClipItem> clip = harness.addClip(text, date);
        // This is a copy: the payload reference reaches the clip only through setRepresentations.
        // The clip must already have one representation, as the first is edited in place.
        QList<ClipRepresentation> representations = clip->representations();
        representations[0].payload = ref;
        clip->setRepresentations(representations);
        // Counts UTF-8 bytes, not characters: "é" gives 2.
        clip->setPayloadByteCount(bytes.size());
        return clip;
    }

    PassReport pass()
    {
        // Each early return hands back the report as filled so far, with later fields at their
        // defaults, and skips applying and notifying.
        PassReport report;
        harness.capture();
        harness.save();
        const QString folder = root();

        Expected<ICloudDriveWorker::OperationsRead> operations = awaitFuture(worker->readOperations(folder, importedOperationFiles));
        if (!operations) {
            ADD_FAILURE() << operations.error().description().toStdString();
            return report;
        }
        for (const DriveOperation& operation : operations->operations) {
            if (Expected<void> merged = exchange->mergeOperation(operation); !merged)
                report.mergeFailures.append(operation.name);
        }
        importedOperationFiles.unite(operations->processed);
        report.operations = *operations;

        const QString writer = harness.journal->checkpoint().deviceID();
        Expected<ICloudDriveWorker::SnapshotsRead> snapshots = awaitFuture(worker->readSnapshots(folder, writer));
        if (!snapshots) {
            ADD_FAILURE() << snapshots.error().description().toStdString();
            return report;
        }
        QList<ICloudDriveWorker::StateFileRead> mergedFiles;
        for (const ICloudDriveWorker::StateFileRead& file : snapshots->files) {
            // A state file counts as merged only if all its operations merged. With one failure
            // among three, the other two stay merged, but the file is not remembered.
            bool clean = true;
            for (const DriveOperation& operation : file.operations) {
                if (Expected<void> merged = exchange->mergeOperation(operation); !merged) {
                    report.mergeFailures.append(operation.name);
                    clean = false;
                }
            }
            if (clean)
                mergedFiles.append(file);
        }
        awaitFuture(worker->rememberMergedSnapshots(mergedFiles, snapshots->ownState == ICloudDriveWorker::OwnState::unknown));
        report.snapshots = *snapshots;

        // Built after both merges, so that payloads of clips that have just arrived are looked for
        // in this same pass.
        const auto [references, clipsByPayload] = payloadIndex();
        Expected<ICloudDriveWorker::BlobImport> blobs = awaitFuture(worker->importPayloadBlobs(references, folder));
        if (!blobs) {
            ADD_FAILURE() << blobs.error().description().toStdString();
            return report;
        }
        // A payload can belong to several clips, and every one of them is noted as changed once
        // its bytes are here.
        for (const ClipPayloadRef& ref : blobs->stored)
            exchange->noteChangedClips(clipsByPayload.value(ref));
        report.blobs = *blobs;

        QList<DriveOperation> records;
        bool anyPending = false;
        for (const std::shared_ptr<CloudSyncEntry>& entry : harness.journal->entries()) {
            // All entries are collected, pending or not, because the export is given the whole
            // state. With one pending among three, three records are written.
            records.append(DriveOperation { entry->name(), entry->kind(), entry->wireData() });
            anyPending = anyPending || entry->pending();
        }
        // As the coordinator does: nothing is written into a folder whose
        // machines share a key this one has not been given, while it joins.
        const bool joining = report.snapshots.joins(
            std::any_of(harness.journal->entries().cbegin(), harness.journal->entries().cend(), [&](const auto& entry) {
                // An entry whose envelope does not decode does not count as coming from another
                // writer.
                const Expected<CloudEnvelope> envelope = CloudEnvelope::decode(entry->wireData());
                return envelope && envelope->revision.writer != writer;
            }));
        const ICloudDriveWorker::OwnState own = report.snapshots.ownState;
        if (!joining) {
            // Blobs go out before the state, and a failure here returns, so no state is exported
            // by a pass whose blobs could not be written.
            const Expected<ICloudDriveWorker::BlobsOwed> owed
                = awaitFuture(worker->writeOwedBlobs(references, folder, ICloudDriveWorker::makeCancelFlag()));
            if (!owed) {
                ADD_FAILURE() << owed.error().description().toStdString();
                return report;
            }
            report.blobsWritten = owed->written;
        }
        // A missing or stale state file is written even with nothing pending; an unknown one is no
        // reason by itself.
        if (!joining && (anyPending || own == ICloudDriveWorker::OwnState::missing || own == ICloudDriveWorker::OwnState::stale)) {
            Expected<QHash<QString, QByteArray>> written = awaitFuture(
                worker->exportState(DriveSnapshot::currentVersion, writer, records, folder, ICloudDriveWorker::makeCancelFlag()));
            if (!written) {
                ADD_FAILURE() << written.error().description().toStdString();
                return report;
            }
            for (auto it = written->cbegin(); it != written->cend(); ++it)
                harness.journal->markExported(it.key(), it.value());
            report.exported = true;
        }
        harness.save();

        for (;;) {
            // Works in batches, saving after each, until the exchange reports nothing more. An
            // error leaves the loop but not the pass, so changes applied before it are still
            // notified.
            Expected<bool> more = exchange->applyRemoteEntries(250);
            if (!more) {
                ADD_FAILURE() << more.error().description().toStdString();
                break;
            }
            harness.save();
            if (!*more)
                break;
        }
        const qsizetype before = notifications.size();
        exchange->notifyChanges();
        // Cuts off what earlier passes left: with 4 sets before and 6 now, the last 2 are
        // reported.
        report.notified = notifications.mid(before);
        return report;
    }

    // Every payload of a clip entry that is not deleted, and which clips use it.
    std::pair<QList<ClipPayloadRef>, QHash<ClipPayloadRef, QSet<QUuid>>> payloadIndex()
    {
        QList<ClipPayloadRef> references;
        QHash<ClipPayloadRef, QSet<QUuid>> clips;
        for (const std::shared_ptr<CloudSyncEntry>& entry : harness.journal->entries()) {
            if (entry->kind() != CloudRecordKind::clip())
                continue;
            auto clip = exchange->clipPayloads(*entry);
            // The outer test catches an entry that could not be read, the inner one an entry that
            // yields no clip.
            if (!clip || !*clip)
                continue;
            for (const ClipPayloadRef& ref : (*clip)->payloads) {
                // Must come before the insert below, which creates the key. Clips X and Y sharing
                // payload P give the list [P] and the set {X, Y} for P.
                if (!clips.contains(ref))
                    references.append(ref);
                clips[ref].insert((*clip)->clipID);
            }
        }
        return { references, clips };
    }

    Expected<int> reclaim(Date now)
    {
        // The references come from the journal as it stands. Nothing is captured here, so a clip
        // added since the last pass is not among them.
        return awaitFuture(worker->reclaimPayloadBlobs(payloadIndex().first, root(), now, ICloudDriveWorker::makeCancelFlag()));
    }

    QList<std::shared_ptr<ClipItem>> clips() { return harness.context->fetch<ClipItem>().value(); }
};

} // namespace vorlen::test
