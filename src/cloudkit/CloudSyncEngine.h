#pragma once

#include "cloudkit/CloudRecord.h"
#include "platform/Error.h"
#include "sync/SortedJson.h"

#include <QCoro/QCoroTask>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <memory>
#include <optional>
#include <variant>

namespace vorlen {

// A change the engine still has to send, in the order it was added. The
// engine keeps every change it is given, repeats included: keeping its list
// in step with the journal is the delegate's work.
struct CloudPendingRecordZoneChange {
    enum class Kind { saveRecord, deleteRecord };
    Kind kind = Kind::saveRecord;
    CloudRecordID recordID;

    static CloudPendingRecordZoneChange saveRecord(CloudRecordID id) { return { Kind::saveRecord, std::move(id) }; }
    static CloudPendingRecordZoneChange deleteRecord(CloudRecordID id) { return { Kind::deleteRecord, std::move(id) }; }
    friend bool operator==(const CloudPendingRecordZoneChange&, const CloudPendingRecordZoneChange&) = default;
};

inline size_t qHash(const CloudPendingRecordZoneChange& change, size_t seed = 0)
{
    return qHashMulti(seed, int(change.kind), change.recordID);
}

struct CloudPendingDatabaseChange {
    enum class Kind { saveZone, deleteZone };
    Kind kind = Kind::saveZone;
    CloudRecordZoneID zoneID;

    static CloudPendingDatabaseChange saveZone(CloudRecordZoneID id) { return { Kind::saveZone, std::move(id) }; }
    static CloudPendingDatabaseChange deleteZone(CloudRecordZoneID id) { return { Kind::deleteZone, std::move(id) }; }
    friend bool operator==(const CloudPendingDatabaseChange&, const CloudPendingDatabaseChange&) = default;
};

// Everything an engine needs to carry on where it stopped: the account it
// synced, how far it has read the database and each zone (tokens only the
// service understands), and the changes it has still to send. Stored by the
// owner as sorted-keys JSON and handed back to the next engine.
struct CloudSyncEngineStateSerialization {
    static constexpr qint64 currentVersion = 1;

    struct ZoneToken {
        CloudRecordZoneID zoneID;
        QString token;
        friend bool operator==(const ZoneToken&, const ZoneToken&) = default;
    };

    std::optional<QString> userRecordName;
    std::optional<QString> databaseChangeToken;
    QList<ZoneToken> zoneChangeTokens;
    QList<CloudPendingDatabaseChange> pendingDatabaseChanges;
    QList<CloudPendingRecordZoneChange> pendingRecordZoneChanges;

    SortedJson toSortedJson() const;
    // Strict: any other version, a missing or mistyped field or an unknown
    // change kind makes the whole state unreadable.
    static std::optional<CloudSyncEngineStateSerialization> fromJson(const QJsonValue& value);
    static Expected<CloudSyncEngineStateSerialization> decode(const QByteArray& bytes);
    friend bool operator==(const CloudSyncEngineStateSerialization&, const CloudSyncEngineStateSerialization&) = default;
};

Expected<QByteArray> encodeSortedJSONEngineState(const CloudSyncEngineStateSerialization& state);

// The engine's state as its delegate sees it: the pending changes, which
// the delegate adds and removes, and the read positions the engine keeps.
class CloudSyncEngineState final {
public:
    CloudSyncEngineState() = default;
    explicit CloudSyncEngineState(CloudSyncEngineStateSerialization serialization)
        : m_data(std::move(serialization))
    {
    }

    const QList<CloudPendingRecordZoneChange>& pendingRecordZoneChanges() const { return m_data.pendingRecordZoneChanges; }
    // Appended as given, repeats included.
    void addPendingRecordZoneChanges(const QList<CloudPendingRecordZoneChange>& changes);
    // Every change equal to one given goes.
    void removePendingRecordZoneChanges(const QList<CloudPendingRecordZoneChange>& changes);

    const QList<CloudPendingDatabaseChange>& pendingDatabaseChanges() const { return m_data.pendingDatabaseChanges; }
    void addPendingDatabaseChanges(const QList<CloudPendingDatabaseChange>& changes);
    void removePendingDatabaseChanges(const QList<CloudPendingDatabaseChange>& changes);

    const CloudSyncEngineStateSerialization& serialization() const { return m_data; }
    // The engine's own part.
    CloudSyncEngineStateSerialization& engineData() { return m_data; }

private:
    CloudSyncEngineStateSerialization m_data;
};

// What an engine reports to its delegate, one event at a time.
struct CloudSyncEvent {
    struct StateUpdate {
        CloudSyncEngineStateSerialization stateSerialization;
    };
    struct AccountChange {
        enum class Type { signIn, signOut, switchAccounts };
        Type type = Type::signIn;
        std::optional<QString> previousUser;
        std::optional<QString> currentUser;
    };
    struct FetchedDatabaseChanges {
        QList<CloudRecordZoneID> modifications;
        QList<CloudRecordZoneID> deletions;
    };
    struct RecordDeletion {
        CloudRecordID recordID;
        QString recordType;
    };
    struct FetchedRecordZoneChanges {
        // Assets of these records are files that last while the event is handled.
        QList<CloudRecord> modifications;
        QList<RecordDeletion> deletions;
    };
    struct FailedZoneSave {
        CloudRecordZoneID zoneID;
        Error error;
    };
    struct SentDatabaseChanges {
        QList<CloudRecordZoneID> savedZones;
        QList<FailedZoneSave> failedZoneSaves;
        QList<CloudRecordZoneID> deletedZoneIDs;
    };
    struct FailedRecordSave {
        CloudRecord record;
        Error error;
        // The server's current record, for serverRecordChanged.
        std::optional<CloudRecord> serverRecord;
    };
    struct FailedRecordDelete {
        CloudRecordID recordID;
        Error error;
    };
    struct SentRecordZoneChanges {
        QList<CloudRecord> savedRecords;
        QList<FailedRecordSave> failedRecordSaves;
        QList<CloudRecordID> deletedRecordIDs;
        QList<FailedRecordDelete> failedRecordDeletes;
    };
    struct WillFetchChanges { };
    struct WillFetchRecordZoneChanges {
        CloudRecordZoneID zoneID;
    };
    struct DidFetchRecordZoneChanges {
        CloudRecordZoneID zoneID;
        std::optional<Error> error;
    };
    struct DidFetchChanges { };
    struct WillSendChanges { };
    struct DidSendChanges { };
};

using CloudSyncEngineEvent = std::variant<CloudSyncEvent::StateUpdate, CloudSyncEvent::AccountChange,
    CloudSyncEvent::FetchedDatabaseChanges, CloudSyncEvent::FetchedRecordZoneChanges, CloudSyncEvent::SentDatabaseChanges,
    CloudSyncEvent::SentRecordZoneChanges, CloudSyncEvent::WillFetchChanges, CloudSyncEvent::WillFetchRecordZoneChanges,
    CloudSyncEvent::DidFetchRecordZoneChanges, CloudSyncEvent::DidFetchChanges, CloudSyncEvent::WillSendChanges,
    CloudSyncEvent::DidSendChanges>;

// Which zones a fetch or a send covers; no list means every zone.
struct CloudSyncEngineScope {
    std::optional<QList<CloudRecordZoneID>> zoneIDs;

    bool contains(const CloudRecordZoneID& zoneID) const { return !zoneIDs || zoneIDs->contains(zoneID); }
    bool contains(const CloudPendingRecordZoneChange& change) const { return contains(change.recordID.zoneID); }
};

struct CloudSyncEngineFetchChangesOptions {
    CloudSyncEngineScope scope;
};

struct CloudSyncEngineSendChangesOptions {
    CloudSyncEngineScope scope;
};

// Why the engine fetches or sends: on its own schedule, or because its owner asked.
enum class CloudSyncEngineSyncReason { scheduled, explicitly };

struct CloudSyncEngineFetchChangesContext {
    CloudSyncEngineSyncReason reason = CloudSyncEngineSyncReason::scheduled;
    CloudSyncEngineFetchChangesOptions options;
};

struct CloudSyncEngineSendChangesContext {
    CloudSyncEngineSyncReason reason = CloudSyncEngineSyncReason::scheduled;
    CloudSyncEngineSendChangesOptions options;
};

// One batch of record changes the delegate hands the engine to send.
struct CloudRecordZoneChangeBatch {
    QList<CloudRecord> recordsToSave;
    QList<CloudRecordID> recordIDsToDelete;
    bool atomicByZone = false;
};

class CloudSyncEngine;

// Whoever keeps the records in step with the engine. The engine holds it
// weakly and calls it on the main thread, one call at a time, awaiting each.
class CloudSyncEngineDelegate {
public:
    virtual ~CloudSyncEngineDelegate() = default;

    virtual QCoro::Task<> handleEvent(CloudSyncEngineEvent event, CloudSyncEngine& syncEngine) = 0;
    // No batch: nothing (more) to send now.
    virtual QCoro::Task<std::optional<CloudRecordZoneChangeBatch>> nextRecordZoneChangeBatch(
        CloudSyncEngineSendChangesContext context, CloudSyncEngine& syncEngine)
        = 0;
    virtual QCoro::Task<CloudSyncEngineFetchChangesOptions> nextFetchChangesOptions(
        CloudSyncEngineFetchChangesContext context, CloudSyncEngine& syncEngine)
        = 0;
};

struct CloudSyncEngineConfiguration {
    // Where the last engine stopped; none starts afresh.
    std::optional<CloudSyncEngineStateSerialization> stateSerialization;
    std::weak_ptr<CloudSyncEngineDelegate> delegate;
    QString subscriptionID;
};

// Syncs one device's records with one private database. Operations run one
// at a time, in the order asked; each fails with operationCancelled once
// cancelOperations() was called while it waited or ran.
class CloudSyncEngine {
public:
    virtual ~CloudSyncEngine() = default;

    virtual CloudSyncEngineState& state() = 0;
    // Reads what changed in the database and the scoped zones since the
    // last fetch, reporting it to the delegate as events.
    virtual QCoro::Task<Expected<void>> fetchChanges(CloudSyncEngineFetchChangesOptions options) = 0;
    // Sends the pending database changes, then the batches the delegate
    // builds, until it has none (or only records already tried in this call).
    virtual QCoro::Task<Expected<void>> sendChanges(CloudSyncEngineSendChangesOptions options) = 0;
    // Ends every operation under way or waiting; returns once none runs.
    virtual QCoro::Task<> cancelOperations() = 0;
};

} // namespace vorlen
