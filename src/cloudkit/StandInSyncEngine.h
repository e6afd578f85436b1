#pragma once

#include "cloudkit/CloudSyncEngine.h"
#include "cloudkit/StandInCloudDatabase.h"

#include <coroutine>
#include <deque>
#include <memory>
#include <optional>

namespace vorlen {

// The record engine of one device over the stand-in service. It does what
// its owner asks and nothing on its own schedule: a fetch reads the
// database's zone changes and then each scoped zone's record changes in
// pages, a send saves the pending zone changes and then the batches the
// delegate builds. Everything is reported to the delegate as events, one at
// a time, each awaited; the read positions and pending changes travel in
// state updates. Operations take turns in the order they were asked for;
// cancelOperations() ends the one under way at its next event and those
// waiting, each with operationCancelled. An account change on the device
// is reported before anything else the engine does next.
//
// Main thread only. The engine keeps itself alive while an operation runs.
class StandInSyncEngine final : public CloudSyncEngine, public std::enable_shared_from_this<StandInSyncEngine> {
public:
    StandInSyncEngine(std::shared_ptr<StandInCloudDatabase> database, CloudSyncEngineConfiguration configuration);
    ~StandInSyncEngine() override;

    CloudSyncEngineState& state() override { return m_state; }
    QCoro::Task<Expected<void>> fetchChanges(CloudSyncEngineFetchChangesOptions options) override;
    QCoro::Task<Expected<void>> sendChanges(CloudSyncEngineSendChangesOptions options) override;
    QCoro::Task<> cancelOperations() override;

    const QString& subscriptionID() const { return m_subscriptionID; }
    // Batches sent to the server since the engine was made.
    int batchesSent() const { return m_batchesSent; }
    // Events handed to the delegate, and records fetched, since the engine was made.
    qint64 eventsDelivered() const { return m_eventsDelivered; }
    qint64 recordsFetched() const { return m_recordsFetched; }

    // The device's account changed: reported at the engine's next turn.
    void accountChanged();

private:
    // Waits for the engine's turn; the turn passes to the next waiter in order.
    struct TurnWaiter {
        StandInSyncEngine& engine;
        bool await_ready() const noexcept;
        void await_suspend(std::coroutine_handle<> coroutine);
        void await_resume() const noexcept { }
    };

    bool cancelledSince(quint64 generation) const { return m_generation != generation; }
    void endTurn();
    // Hands the event to the delegate; false when the operation has to end
    // (cancelled meanwhile, or the delegate is gone).
    QCoro::Task<bool> deliver(CloudSyncEngineEvent event, quint64 generation);
    QCoro::Task<bool> deliverStateUpdate(quint64 generation);
    // Reports an account that differs from the one the state knows.
    QCoro::Task<bool> reportAccount(quint64 generation);
    QCoro::Task<Expected<void>> runOperation(StandInCloudDatabase::Fault operation, CloudSyncEngineScope scope);
    QCoro::Task<Expected<void>> runFetch(QString user, CloudSyncEngineScope scope, quint64 generation);
    QCoro::Task<Expected<bool>> fetchZone(const QString& user, const CloudRecordZoneID& zoneID, quint64 generation);
    QCoro::Task<Expected<void>> runSend(QString user, CloudSyncEngineScope scope, quint64 generation);
    QCoro::Task<bool> sendDatabaseChanges(const QString& user, const CloudSyncEngineScope& scope, quint64 generation);
    std::optional<QString> zoneToken(const CloudRecordZoneID& zoneID) const;
    void setZoneToken(const CloudRecordZoneID& zoneID, const std::optional<QString>& token);
    void removeFetchedFiles(const QList<CloudRecord>& records) const;

    std::shared_ptr<StandInCloudDatabase> m_database;
    std::weak_ptr<CloudSyncEngineDelegate> m_delegate;
    QString m_subscriptionID;
    CloudSyncEngineState m_state;
    bool m_busy = false;
    std::deque<std::coroutine_handle<>> m_waiting;
    quint64 m_generation = 0;
    int m_delegateCalls = 0;
    int m_batchesSent = 0;
    qint64 m_eventsDelivered = 0;
    qint64 m_recordsFetched = 0;
};

} // namespace vorlen
