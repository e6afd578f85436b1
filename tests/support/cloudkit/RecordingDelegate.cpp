/*
 * Records what a sync engine tells its delegate and answers its questions from values the test has
 * set. Events pass through handleEvent(), which saves state and asset bytes before storing the
 * event and calling the test's hook. The two request methods count their calls and fall back to a
 * neutral answer when the test set none. eventNames() and fetchedRecords() then turn the stored
 * events into forms that are easy to compare.
 */
#include "support/cloudkit/RecordingDelegate.h"

#include <QFile>

namespace vorlen::test {

QCoro::Task<> RecordingDelegate::handleEvent(CloudSyncEngineEvent event, CloudSyncEngine& syncEngine)
{
    // State and asset bytes are stored before onEvent runs, so the hook can already read them for
    // the current event.
    if (const auto* state = std::get_if<CloudSyncEvent::StateUpdate>(&event))
        lastState = state->stateSerialization;
    if (const auto* fetched = std::get_if<CloudSyncEvent::FetchedRecordZoneChanges>(&event)) {
        for (const CloudRecord& record : fetched->modifications) {
            for (auto it = record.values().cbegin(); it != record.values().cend(); ++it) {
                if (const auto* asset = std::get_if<CloudAsset>(&*it)) {
                    QFile file(asset->filePath);
                    // An asset that cannot be opened leaves no entry, so a missing key differs
                    // from an empty file. Fetching the same record and field again replaces the
                    // earlier bytes.
                    if (file.open(QIODevice::ReadOnly))
                        fetchedAssetBytes.insert(record.recordID().recordName + QLatin1Char('/') + it.key(), file.readAll());
                }
            }
        }
    }
    events.append(event);
    if (onEvent)
        onEvent(events.last(), syncEngine);
    // Nothing here is awaited; this statement is what makes the function a coroutine that yields a
    // Task.
    co_return;
}

QCoro::Task<std::optional<CloudRecordZoneChangeBatch>> RecordingDelegate::nextRecordZoneChangeBatch(CloudSyncEngineSendChangesContext,
    CloudSyncEngine& syncEngine)
{
    // Counted before the check, so requests answered with no batch are included.
    ++batchRequests;
    if (!nextBatch)
        co_return std::nullopt;
    co_return nextBatch(syncEngine);
}

QCoro::Task<CloudSyncEngineFetchChangesOptions> RecordingDelegate::nextFetchChangesOptions(CloudSyncEngineFetchChangesContext context,
    CloudSyncEngine&)
{
    ++fetchOptionRequests;
    // The test's options replace the engine's proposal entirely; without them the proposal is
    // returned unchanged.
    co_return fetchOptions.value_or(context.options);
}

QStringList RecordingDelegate::eventNames() const
{
    QStringList names;
    for (const CloudSyncEngineEvent& event : events) {
        names.append(std::visit(
            [](const auto& typed) -> QString {
                using T = std::decay_t<decltype(typed)>;
                // The tests are made at compile time because each branch reads fields that other
                // event types lack. The last branch takes whatever remains, so an event type added
                // without its own branch would be named "didSend".
                if constexpr (std::is_same_v<T, CloudSyncEvent::StateUpdate>)
                    return QStringLiteral("state");
                else if constexpr (std::is_same_v<T, CloudSyncEvent::AccountChange>)
                {
                    // Indexed by the enum's number, so the order here must follow the order of the
                    // account change types.
                    static const char* const types[] = { "signIn", "signOut", "switchAccounts" };
                    return QStringLiteral("account ") + QLatin1String(types[int(typed.type)]);
                }
                else if constexpr (std::is_same_v<T, CloudSyncEvent::FetchedDatabaseChanges>)
                    return QStringLiteral("fetchedDatabase %1/%2").arg(typed.modifications.size()).arg(typed.deletions.size());
                else if constexpr (std::is_same_v<T, CloudSyncEvent::FetchedRecordZoneChanges>)
                    return QStringLiteral("fetchedZone %1/%2").arg(typed.modifications.size()).arg(typed.deletions.size());
                else if constexpr (std::is_same_v<T, CloudSyncEvent::SentDatabaseChanges>)
                    return QStringLiteral("sentDatabase %1/%2").arg(typed.savedZones.size()).arg(typed.failedZoneSaves.size());
                else if constexpr (std::is_same_v<T, CloudSyncEvent::SentRecordZoneChanges>)
                    return QStringLiteral("sentZone %1/%2").arg(typed.savedRecords.size()).arg(typed.failedRecordSaves.size());
                else if constexpr (std::is_same_v<T, CloudSyncEvent::WillFetchChanges>)
                    return QStringLiteral("willFetch");
                else if constexpr (std::is_same_v<T, CloudSyncEvent::WillFetchRecordZoneChanges>)
                    return QStringLiteral("willFetchZone");
                else if constexpr (std::is_same_v<T, CloudSyncEvent::DidFetchRecordZoneChanges>)
                    return typed.error ? QStringLiteral("didFetchZone ") + typed.error->code : QStringLiteral("didFetchZone");
                else if constexpr (std::is_same_v<T, CloudSyncEvent::DidFetchChanges>)
                    return QStringLiteral("didFetch");
                else if constexpr (std::is_same_v<T, CloudSyncEvent::WillSendChanges>)
                    return QStringLiteral("willSend");
                else
                    return QStringLiteral("didSend");
            },
            event));
    }
    return names;
}

QList<CloudRecord> RecordingDelegate::fetchedRecords() const
{
    // A record fetched twice appears twice, and deletions are left out.
    QList<CloudRecord> records;
    for (const CloudSyncEvent::FetchedRecordZoneChanges& fetched : eventsOf<CloudSyncEvent::FetchedRecordZoneChanges>())
        records.append(fetched.modifications);
    return records;
}

} // namespace vorlen::test
