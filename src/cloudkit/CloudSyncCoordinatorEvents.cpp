// What the coordinator does with what its engine reports: it keeps the
// engine's state, follows the account, merges fetched records into the
// journal and the store, records what the server saved and recovers from
// the send failures it knows. Anything else stops sync: the checkpoint is
// suspended, the failure reported and the engine's operations cancelled;
// the next pass starts a new engine, whose account check resumes sync.

#include "cloudkit/CloudSyncCoordinator.h"

#include "cloudkit/CloudRecordError.h"
#include "cloudkit/CloudRecordKeys.h"
#include "cloudkit/CloudRecordLayout.h"
#include "model/CloudSyncCheckpoint.h"
#include "model/CloudSyncEntry.h"
#include "model/CloudSyncError.h"
#include "model/UserPreferences.h"

namespace vorlen {

QCoro::Task<> CloudSyncCoordinator::handleEvent(CloudSyncEngineEvent event, CloudSyncEngine& syncEngine)
{
    const std::shared_ptr<CloudSyncCoordinator> self = shared_from_this();
    // The account is followed whatever state sync is in: signing back in is
    // how a paused sync resumes.
    if (const auto* change = std::get_if<CloudSyncEvent::AccountChange>(&event)) {
        handleAccountChange(*change, syncEngine);
        co_return;
    }
    if (!canSync())
        co_return;

    if (const auto* update = std::get_if<CloudSyncEvent::StateUpdate>(&event)) {
        handleStateUpdate(*update, syncEngine);
    } else if (const auto* databaseChanges = std::get_if<CloudSyncEvent::FetchedDatabaseChanges>(&event)) {
        handleFetchedDatabaseChanges(*databaseChanges, syncEngine);
    } else if (const auto* zoneChanges = std::get_if<CloudSyncEvent::FetchedRecordZoneChanges>(&event)) {
        QCoro::Task<> handled = handleFetchedRecordZoneChanges(*zoneChanges, syncEngine);
        co_await std::move(handled);
    } else if (const auto* sentZones = std::get_if<CloudSyncEvent::SentDatabaseChanges>(&event)) {
        handleSentDatabaseChanges(*sentZones);
    } else if (const auto* sentRecords = std::get_if<CloudSyncEvent::SentRecordZoneChanges>(&event)) {
        QCoro::Task<> handled = handleSentRecordZoneChanges(*sentRecords, syncEngine);
        co_await std::move(handled);
    } else if (std::holds_alternative<CloudSyncEvent::WillFetchChanges>(event) || std::holds_alternative<CloudSyncEvent::WillSendChanges>(event)) {
        if (!m_failed)
            publish(ICloudSyncPhase::syncing());
    } else if (const auto* zoneFetched = std::get_if<CloudSyncEvent::DidFetchRecordZoneChanges>(&event)) {
        if (zoneFetched->error)
            reportFailure(*zoneFetched->error);
    } else if (std::holds_alternative<CloudSyncEvent::DidFetchChanges>(event)) {
        passCompleted();
    } else if (std::holds_alternative<CloudSyncEvent::DidSendChanges>(event)) {
        // Whatever became of the batches, their staged chunks are of no use now.
        QCoro::Task<> removed = removeStagedFiles(m_stagedForSend.values());
        co_await std::move(removed);
        passCompleted();
    }
}

// Only the coordinator's own zone is ever read, whatever the engine would read.
QCoro::Task<CloudSyncEngineFetchChangesOptions> CloudSyncCoordinator::nextFetchChangesOptions(CloudSyncEngineFetchChangesContext,
    CloudSyncEngine&)
{
    co_return CloudSyncEngineFetchChangesOptions { CloudSyncEngineScope { QList<CloudRecordZoneID> { zoneID() } } };
}

void CloudSyncCoordinator::notifyChanges()
{
    if (!m_remoteChanged)
        return;
    const QSet<QUuid> changed = std::exchange(m_changedClipIDs, {});
    m_remoteChanged = false;
    if (m_onChange)
        m_onChange(changed);
}

void CloudSyncCoordinator::suspendAfterFailure(const Error& error, CloudSyncEngine& syncEngine)
{
    m_checkpoint->setSuspended(true);
    reportFailure(error);
    cancelEngineOperations(syncEngine);
}

// In a task of its own, which runs at once up to its first wait and is not
// waited for: the event that asks is one of the operations it ends.
void CloudSyncCoordinator::cancelEngineOperations(CloudSyncEngine& syncEngine)
{
    QCoro::Task<> cancelling = syncEngine.cancelOperations();
    Q_UNUSED(cancelling);
}

void CloudSyncCoordinator::handleAccountChange(const CloudSyncEvent::AccountChange& change, CloudSyncEngine& syncEngine)
{
    using Type = CloudSyncEvent::AccountChange::Type;
    if (change.type == Type::signIn) {
        if (!change.currentUser) {
            reportFailure(CloudRecordError::make(CloudRecordError::Code::notAuthenticated));
            return;
        }
        if (const Expected<void> verified = verifyAccount(*change.currentUser); !verified) {
            reportFailure(verified.error());
            return;
        }
        reconcileEngineQueue();
        return;
    }
    // Signed out or another account: the journal belongs to the account it
    // was bound to and waits for it, untouched.
    m_verifiedAccount.reset();
    m_checkpoint->setSuspended(true);
    if (const Expected<void> saved = saveContext(); !saved)
        reportFailure(saved.error());
    reportFailure(CloudSyncError::accountChanged());
    cancelEngineOperations(syncEngine);
}

void CloudSyncCoordinator::handleStateUpdate(const CloudSyncEvent::StateUpdate& update, CloudSyncEngine& syncEngine)
{
    Expected<QByteArray> encoded = encodeSortedJSONEngineState(update.stateSerialization);
    Expected<void> kept = encoded ? Expected<void>() : Expected<void>(std::unexpected(encoded.error()));
    if (kept) {
        m_checkpoint->setEngineState(*encoded);
        kept = saveContext();
    }
    if (!kept)
        suspendAfterFailure(kept.error(), syncEngine);
}

void CloudSyncCoordinator::handleFetchedDatabaseChanges(const CloudSyncEvent::FetchedDatabaseChanges& changes, CloudSyncEngine& syncEngine)
{
    if (!changes.deletions.contains(zoneID()))
        return;
    // The zone and every record in it are gone from the server: sending the
    // journal again must be the user's choice, not this machine's.
    m_checkpoint->setSuspended(true);
    const Expected<void> saved = saveContext();
    suspendAfterFailure(saved ? CloudSyncError::invalidRecord() : saved.error(), syncEngine);
}

QCoro::Task<> CloudSyncCoordinator::handleFetchedRecordZoneChanges(const CloudSyncEvent::FetchedRecordZoneChanges& changes,
    CloudSyncEngine& syncEngine)
{
    for (const CloudRecord& record : changes.modifications) {
        if (record.recordID().zoneID != zoneID())
            continue;
        QCoro::Task<Expected<void>> applying = applyFetchedRecord(record);
        const Expected<void> applied = co_await std::move(applying);
        if (!applied) {
            suspendAfterFailure(applied.error(), syncEngine);
            co_return;
        }
    }
    // Nothing of this program deletes a record of its zone: deletions travel
    // inside envelopes. A deletion is someone else's doing.
    const bool deletionInZone = std::any_of(changes.deletions.cbegin(), changes.deletions.cend(),
        [](const CloudSyncEvent::RecordDeletion& deletion) { return deletion.recordID.zoneID == zoneID(); });
    if (deletionInZone) {
        suspendAfterFailure(CloudSyncError::invalidRecord(), syncEngine);
        co_return;
    }
    QCoro::Task<bool> applying = applyAndSave(syncEngine);
    if (!co_await std::move(applying))
        co_return;
    m_preferences.setLastICloudSyncImportedAt(m_clock.now());
    notifyChanges();
    reconcileEngineQueue();
}

void CloudSyncCoordinator::handleSentDatabaseChanges(const CloudSyncEvent::SentDatabaseChanges& changes)
{
    if (!changes.failedZoneSaves.isEmpty()) {
        reportFailure(changes.failedZoneSaves.first().error);
        return;
    }
    if (changes.savedZones.contains(zoneID())) {
        reconcileEngineQueue();
        requestSync();
    }
}

QCoro::Task<> CloudSyncCoordinator::handleSentRecordZoneChanges(const CloudSyncEvent::SentRecordZoneChanges& changes,
    CloudSyncEngine& syncEngine)
{
    // The send of these records has ended, saved or not: their staged chunks go.
    QStringList sentChunks;
    for (const CloudRecord& record : changes.savedRecords) {
        const QString& name = record.recordID().recordName;
        if (m_stagedForSend.contains(name) || m_entries.contains(name))
            sentChunks.append(name);
    }
    for (const CloudSyncEvent::FailedRecordSave& failed : changes.failedRecordSaves) {
        if (m_stagedForSend.contains(failed.record.recordID().recordName))
            sentChunks.append(failed.record.recordID().recordName);
    }
    QCoro::Task<> removed = removeStagedFiles(sentChunks);
    co_await std::move(removed);

    for (const CloudRecord& record : changes.savedRecords) {
        const std::shared_ptr<CloudSyncEntry> entry = m_entries.value(record.recordID().recordName);
        if (!entry)
            continue;
        entry->setSystemFields(record.encodeSystemFields());
        // Bytes older than the journal's stay pending and go out again.
        if (CloudRecordLayout::data(record, *m_keys) == entry->wireData())
            entry->setPending(false);
    }

    using Code = CloudRecordError::Code;
    for (const CloudSyncEvent::FailedRecordSave& failed : changes.failedRecordSaves) {
        const std::shared_ptr<CloudSyncEntry> entry = m_entries.value(failed.record.recordID().recordName);
        const std::optional<Code> code = CloudRecordError::codeOf(failed.error);
        if (code == Code::serverRecordChanged) {
            if (failed.serverRecord) {
                // The newer revision wins; when it is this machine's, the
                // entry goes out again over the server's record.
                QCoro::Task<Expected<void>> merging = applyFetchedRecord(*failed.serverRecord);
                const Expected<void> merged = co_await std::move(merging);
                if (!merged) {
                    suspendAfterFailure(merged.error(), syncEngine);
                    co_return;
                }
            } else if (entry) {
                entry->setSystemFields(std::nullopt);
            }
        } else if (code == Code::unknownItem) {
            if (entry)
                entry->setSystemFields(std::nullopt);
        } else if (code == Code::zoneNotFound) {
            if (entry)
                entry->setSystemFields(std::nullopt);
            syncEngine.state().addPendingDatabaseChanges({ CloudPendingDatabaseChange::saveZone(zoneID()) });
        } else {
            reportFailure(failed.error);
        }
    }

    QCoro::Task<bool> applying = applyAndSave(syncEngine);
    if (!co_await std::move(applying))
        co_return;
    m_preferences.setLastICloudSyncExportedAt(m_clock.now());
    notifyChanges();
    reconcileEngineQueue();
    if (!changes.failedRecordSaves.isEmpty())
        requestSync();
}

QCoro::Task<bool> CloudSyncCoordinator::applyAndSave(CloudSyncEngine& syncEngine)
{
    if (const Expected<void> applied = applyRemoteEntries(); !applied) {
        suspendAfterFailure(applied.error(), syncEngine);
        co_return false;
    }
    QCoro::Task<Expected<void>> restoring = restorePortableFiles();
    if (const Expected<void> restored = co_await std::move(restoring); !restored) {
        suspendAfterFailure(restored.error(), syncEngine);
        co_return false;
    }
    if (const Expected<void> saved = saveContext(); !saved) {
        suspendAfterFailure(saved.error(), syncEngine);
        co_return false;
    }
    co_return true;
}

} // namespace vorlen
