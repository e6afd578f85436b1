#pragma once

#include "cloudkit/CloudRecord.h"
#include "cloudkit/CloudSyncEngine.h"
#include "platform/Clock.h"
#include "platform/Error.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <map>
#include <memory>
#include <optional>

namespace vorlen {

class StandInCloudDatabase;

// The cloud record service, in process: what the record engine syncs with
// where no such service exists. One server holds the private databases of
// any number of accounts; the devices of a user reach it through their own
// StandInCloudDatabase, each with the account signed in there.
//
// It keeps what the engine relies on: zones that can be deleted and made
// again (a zone made again is a new incarnation, and read positions from
// before the deletion have expired); records with a type, plain fields and
// encrypted fields, which are stored sealed under a key of the account;
// change tags that every save must name ("if unchanged"), answered per
// record with serverRecordChanged (with the server's record), unknownItem or
// zoneNotFound; asset files copied in (sealed) when a record is saved and
// written out afresh for each device that fetches them; deletions kept as
// tombstones; change tokens for the database and each zone, and fetches in
// pages. Test handles delete zones, purge records, store records as another
// client would, and make single records fail.
//
// Main thread only.
class StandInCloudServer final {
public:
    StandInCloudServer(Clock& clock, QString storageFolder);
    ~StandInCloudServer();
    StandInCloudServer(const StandInCloudServer&) = delete;
    StandInCloudServer& operator=(const StandInCloudServer&) = delete;

    // A device of the user, signed out; fetched assets are written into
    // `assetFolder` (made 0700), each only while its event is handled.
    std::shared_ptr<StandInCloudDatabase> addDevice(const QString& name, const QString& assetFolder);

    // ---------------------------------------------------------------------------
    // Test handles
    // Deletes a zone with every record in it, as another device (or the
    // user, in the service's settings) would.
    void deleteZone(const QString& user, const CloudRecordZoneID& zoneID);
    // Loses a zone and its records without a trace, as a reset of the
    // service's data would: no device is told, and their next saves into it
    // fail with zoneNotFound.
    void dropZone(const QString& user, const CloudRecordZoneID& zoneID);
    // Removes a record without a trace: no tombstone, no change to fetch.
    bool purgeRecord(const QString& user, const CloudRecordID& recordID);
    // Stores a record as another client would, whatever its change tag; the
    // zone is made when missing. Answers the stored record.
    Expected<CloudRecord> forgeRecord(const QString& user, const CloudRecord& record);
    // The stored record, fields opened; its assets name the server's files.
    std::optional<CloudRecord> storedRecord(const QString& user, const CloudRecordID& recordID) const;
    bool hasZone(const QString& user, const CloudRecordZoneID& zoneID) const;
    // Every saved record of this name fails with `error` until cleared.
    void failRecordSaves(const QString& recordName, Error error);
    void clearRecordFailures() { m_recordFailures.clear(); }
    // Every byte the server keeps: record fields as stored, asset files as
    // stored. For checking what the service would see.
    QByteArray storedBytes() const;
    // Records sent to be saved, successful or not, since the server was made.
    qint64 recordSaveAttempts() const { return m_recordSaveAttempts; }

    // ---------------------------------------------------------------------------
    // What the engines call
    struct DatabaseChanges {
        QList<CloudRecordZoneID> modifications;
        QList<CloudRecordZoneID> deletions;
        QString token;
    };
    // changeTokenExpired for a token the server did not give out.
    Expected<DatabaseChanges> fetchDatabaseChanges(const QString& user, const std::optional<QString>& token);
    QList<CloudRecordZoneID> zoneIDs(const QString& user) const;

    struct ZoneChanges {
        QList<CloudRecord> modifications;
        QList<CloudSyncEvent::RecordDeletion> deletions;
        QString token;
        bool moreComing = false;
    };
    // The records changed after `token`, oldest first, at most `limit`;
    // their assets written into `assetFolder`. changeTokenExpired for a
    // token of an earlier incarnation of the zone, zoneNotFound without it.
    Expected<ZoneChanges> fetchZoneChanges(const QString& user, const CloudRecordZoneID& zoneID, const std::optional<QString>& token,
        int limit, const QString& assetFolder);

    Expected<void> saveZone(const QString& user, const CloudRecordZoneID& zoneID);

    struct Modification {
        QList<CloudRecord> saved;
        QList<CloudSyncEvent::FailedRecordSave> failedSaves;
        QList<CloudRecordID> deleted;
        QList<CloudSyncEvent::FailedRecordDelete> failedDeletes;
    };
    Expected<void> removeZone(const QString& user, const CloudRecordZoneID& zoneID);
    // Saves "if unchanged" and deletes, each answered on its own; the
    // server's records in the answers have their assets in `assetFolder`.
    Modification modifyRecords(const QString& user, const QList<CloudRecord>& recordsToSave, const QList<CloudRecordID>& recordIDsToDelete,
        const QString& assetFolder);

private:
    struct StoredValue;
    struct StoredRecord;
    struct Zone;
    struct Account;

    Account& account(const QString& user);
    const Account* findAccount(const QString& user) const;
    Zone* liveZone(Account& account, const CloudRecordZoneID& zoneID);
    void noteDatabaseChange(Account& account, const CloudRecordZoneID& zoneID, bool deleted);
    // Removes a zone with its records and their asset files; false when there is none.
    bool discardZone(Account& account, const CloudRecordZoneID& zoneID);
    Expected<CloudRecord> store(Account& account, Zone& zone, const CloudRecord& record);
    void forget(Zone& zone, const QString& recordName);
    Expected<CloudRecord> materialize(const Account& account, const CloudRecordZoneID& zoneID, const QString& name, const StoredRecord& stored,
        const std::optional<QString>& assetFolder) const;
    Expected<QString> copyAssetIn(const Account& account, const QString& filePath);

    Clock& m_clock;
    QString m_storageFolder;
    std::map<QString, std::unique_ptr<Account>> m_accounts;
    QHash<QString, Error> m_recordFailures;
    qint64 m_changeTags = 0;
    qint64 m_incarnations = 0;
    // Fetched copies are numbered too, by the const readers.
    mutable qint64 m_assetFiles = 0;
    qint64 m_recordSaveAttempts = 0;
};

} // namespace vorlen
