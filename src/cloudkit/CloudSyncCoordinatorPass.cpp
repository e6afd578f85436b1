// The engine queue and the explicit pass: one pass at a time, requests made
// while it runs costing one more round of it.

#include "cloudkit/CloudSyncCoordinator.h"

#include "cloudkit/CloudRecordError.h"
#include "model/CloudSyncCheckpoint.h"
#include "model/CloudSyncEntry.h"
#include "platform/Log.h"
#include "platform/persistence/ModelContext.h"
#include "platform/TaskContext.h"

#include <algorithm>

namespace vorlen {

void CloudSyncCoordinator::reconcileEngineQueue()
{
    if (!canSync() || !m_engine)
        return;
    QStringList wanted;
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it) {
        if ((*it)->pending() && !m_blockedNames.contains(it.key()))
            wanted.append(it.key());
    }
    std::sort(wanted.begin(), wanted.end());
    const QSet<QString> wantedNames(wanted.cbegin(), wanted.cend());

    CloudSyncEngineState& state = m_engine->state();
    const QList<CloudPendingRecordZoneChange> queue = state.pendingRecordZoneChanges();
    struct Counted {
        int changes = 0;
        int saves = 0;
    };
    QHash<CloudRecordID, Counted> counted;
    for (const CloudPendingRecordZoneChange& change : queue) {
        Counted& count = counted[change.recordID];
        ++count.changes;
        count.saves += change.kind == CloudPendingRecordZoneChange::Kind::saveRecord ? 1 : 0;
    }
    // Only a single save keeps its place: a queued deletion of a record that
    // has to go out would never send it, so it makes way for a save.
    QSet<QString> kept;
    QList<CloudPendingRecordZoneChange> stale;
    for (auto it = counted.cbegin(); it != counted.cend(); ++it) {
        const bool isWanted = it.key().zoneID == zoneID() && wantedNames.contains(it.key().recordName);
        if (isWanted && it->changes == 1 && it->saves == 1) {
            kept.insert(it.key().recordName);
            continue;
        }
        stale.append(CloudPendingRecordZoneChange::saveRecord(it.key()));
        stale.append(CloudPendingRecordZoneChange::deleteRecord(it.key()));
    }
    if (!stale.isEmpty())
        state.removePendingRecordZoneChanges(stale);
    QList<CloudPendingRecordZoneChange> added;
    for (const QString& name : std::as_const(wanted)) {
        if (!kept.contains(name))
            added.append(CloudPendingRecordZoneChange::saveRecord(recordID(name)));
    }
    if (!added.isEmpty())
        state.addPendingRecordZoneChanges(added);
    if (wanted.size() != queue.size())
        qCInfo(lcCloudSync, "Reconciled engine queue from %lld changes to %lld unique journal records", qlonglong(queue.size()),
            qlonglong(wanted.size()));
}

void CloudSyncCoordinator::requestSync()
{
    if (m_syncTask) {
        m_syncRequestedWhileRunning = true;
        return;
    }
    m_syncTask = true;
    [](std::weak_ptr<CloudSyncCoordinator> weak) -> QCoro::Task<> {
        co_await YieldToEventLoop {};
        // Held until the pass ends; a coordinator gone by now has no pass.
        const std::shared_ptr<CloudSyncCoordinator> self = weak.lock();
        if (!self)
            co_return;
        QCoro::Task<> pass = self->runSyncPass();
        co_await std::move(pass);
    }(weak_from_this());
}

void CloudSyncCoordinator::reportFailure(const Error& error)
{
    m_failed = true;
    qCCritical(lcCloudSync, "Sync failed: %s", qUtf8Printable(error.description()));
    publish(ICloudSyncPhase::failed(error.description()));
}

void CloudSyncCoordinator::passCompleted()
{
    if (m_failed)
        return;
    const qsizetype pending = pendingEntryCount();
    qCInfo(lcCloudSync, "Sync pass completed with %lld pending journal entries", qlonglong(pending));
    publish(pending == 0 ? ICloudSyncPhase::synced() : ICloudSyncPhase::syncing());
}

bool CloudSyncCoordinator::stoppedOnPurpose(const Error& error) const
{
    return m_checkpoint->suspended() && m_failed && CloudRecordError::codeOf(error) == CloudRecordError::Code::operationCancelled;
}

QCoro::Task<> CloudSyncCoordinator::runSyncPass()
{
    if (m_checkpoint->suspended() && m_engine) {
        const std::shared_ptr<CloudSyncEngine> old = std::exchange(m_engine, nullptr);
        QCoro::Task<> cancelled = old->cancelOperations();
        co_await std::move(cancelled);
    }
    if (!m_engine) {
        QCoro::Task<> started = startEngine();
        co_await std::move(started);
    }
    if (canSync() && m_engine) {
        // Every round of this pass uses the engine it found.
        const std::shared_ptr<CloudSyncEngine> engine = m_engine;
        const CloudSyncEngineScope scope { QList<CloudRecordZoneID> { zoneID() } };
        do {
            m_syncRequestedWhileRunning = false;
            m_blockedNames.clear();
            m_failed = false;
            Expected<void> step = reconcileLocalStore();
            if (step)
                step = saveContext();
            if (step) {
                reconcileEngineQueue();
                qCInfo(lcCloudSync, "Starting explicit sync pass with %lld journal and %lld engine changes", qlonglong(pendingEntryCount()),
                    qlonglong(engine->state().pendingRecordZoneChanges().size()));
                publish(ICloudSyncPhase::syncing());
                QCoro::Task<Expected<void>> fetch = engine->fetchChanges({ scope });
                step = co_await std::move(fetch);
            }
            if (step) {
                QCoro::Task<Expected<void>> send = engine->sendChanges({ scope });
                step = co_await std::move(send);
                // A send that ended early (cancelled, failed) reported no
                // batch: its staged chunks go all the same.
                QCoro::Task<> removed = removeStagedFiles(m_stagedForSend.values());
                co_await std::move(removed);
            }
            if (step) {
                QCoro::Task<Expected<void>> fetchAgain = engine->fetchChanges({ scope });
                step = co_await std::move(fetchAgain);
            }
            if (step) {
                passCompleted();
            } else if (stoppedOnPurpose(step.error())) {
                // Sync was stopped from within the round, and why was
                // reported then: the cancellation that followed says nothing.
            } else if (m_syncRequestedWhileRunning) {
                // The request that came meanwhile runs the round again.
                qCInfo(lcCloudSync, "Continuing after recoverable send failure: %s", qUtf8Printable(step.error().description()));
                m_failed = false;
            } else {
                reportFailure(step.error());
            }
        } while (m_syncRequestedWhileRunning && !m_failed && canSync());
    }
    m_syncTask = false;
}

} // namespace vorlen
