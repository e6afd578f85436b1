#pragma once

#include "cloudkit/CloudSyncEngine.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QStringList>
#include <functional>
#include <optional>

namespace vorlen::test {

// A delegate for driving an engine by hand: it keeps every event, the last
// state the engine reported, and the bytes of every asset fetched (whose
// files last only while their event is handled), and answers batches from
// `nextBatch`.
class RecordingDelegate final : public CloudSyncEngineDelegate {
public:
    QCoro::Task<> handleEvent(CloudSyncEngineEvent event, CloudSyncEngine& syncEngine) override;
    QCoro::Task<std::optional<CloudRecordZoneChangeBatch>> nextRecordZoneChangeBatch(
        CloudSyncEngineSendChangesContext context, CloudSyncEngine& syncEngine) override;
    QCoro::Task<CloudSyncEngineFetchChangesOptions> nextFetchChangesOptions(
        CloudSyncEngineFetchChangesContext context, CloudSyncEngine& syncEngine) override;

    // Short names of the events in order ("willFetch", "fetchedZone 2/0", ...).
    QStringList eventNames() const;
    template <class Event>
    QList<Event> eventsOf() const
    {
        QList<Event> found;
        for (const CloudSyncEngineEvent& event : events) {
            if (const auto* typed = std::get_if<Event>(&event))
                found.append(*typed);
        }
        return found;
    }
    // Every record fetched, in order.
    QList<CloudRecord> fetchedRecords() const;

    QList<CloudSyncEngineEvent> events;
    std::optional<CloudSyncEngineStateSerialization> lastState;
    // By record name and field.
    QHash<QString, QByteArray> fetchedAssetBytes;
    std::function<std::optional<CloudRecordZoneChangeBatch>(CloudSyncEngine&)> nextBatch;
    // Runs after each event is recorded.
    std::function<void(const CloudSyncEngineEvent&, CloudSyncEngine&)> onEvent;
    int batchRequests = 0;
    int fetchOptionRequests = 0;
    std::optional<CloudSyncEngineFetchChangesOptions> fetchOptions;
};

} // namespace vorlen::test
