/*
 * Plays the cloud service: accounts, zones and records live in memory, asset contents in sealed
 * files in the storage folder. Every zone numbers its changes, and a record is listed under the
 * number of its last one, so a fetch walks the numbers after the one in the caller's token. Saves
 * pass the change tag checks in modifyRecords and are written by store; materialize turns a stored
 * record back into one a device can read. Creating and removing zones goes to a separate log per
 * account, which has tokens of its own.
 */
#include "cloudkit/StandInCloudServer.h"

#include "cloudkit/CloudRecordError.h"
#include "cloudkit/StandInCloudDatabase.h"
#include "model/PayloadVault.h"
#include "platform/RegularFile.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QtEndian>
#include <sodium.h>

namespace vorlen {

namespace {

// Asset files are read whole; nothing the engine uploads comes near this.
constexpr qint64 maximumAssetBytes = qint64(64) << 20;

Error serverFileError(const QString& message)
{
    return Error { QStringLiteral("FileSystem"), QStringLiteral("writeFailed"), message };
}

Expected<void> writeServerFile(const QString& path, const QByteArray& bytes)
{
    // QSaveFile writes to a temporary file and renames it on commit, so a failed write leaves no
    // partial file under `path`. The permissions are narrowed before the first byte is written.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return std::unexpected(serverFileError(file.errorString()));
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    if (file.write(bytes) != bytes.size() || !file.commit())
        return std::unexpected(serverFileError(file.errorString()));
    return {};
}

void makePrivateFolder(const QString& path)
{
    // A folder that already exists is kept, but its permissions are narrowed too.
    QDir().mkpath(path);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Reads the number out of a change token: "db-12" with prefix "db-" gives 12. A foreign prefix, a
// missing number or a negative one gives nothing, which callers report as an expired token.
std::optional<qint64> sequenceIn(const QString& token, const QString& prefix)
{
    if (!token.startsWith(prefix))
        return std::nullopt;
    bool ok = false;
    const qint64 sequence = token.mid(prefix.size()).toLongLong(&ok);
    if (!ok || sequence < 0)
        return std::nullopt;
    return sequence;
}

} // namespace

// One field as kept on the server. The type decides how `bytes` is read back, so store and
// materialize have to agree on each encoding.
struct StandInCloudServer::StoredValue {
    enum class Type : char { string = 's', bytes = 'b', integer = 'i', real = 'r', asset = 'a' };
    Type type = Type::bytes;
    // The text (UTF-8), the bytes, the number (8 bytes, big-endian) or the
    // server's asset file name.
    QByteArray bytes;
};

// A live record or, with `deleted` set, a tombstone that carries only the record type and a
// sequence, so that fetches can report the deletion.
struct StandInCloudServer::StoredRecord {
    QString recordType;
    QMap<QString, StoredValue> values;
    // Sealed under the account's key: a type byte, then the value's bytes.
    QMap<QString, QByteArray> encryptedValues;
    // Taken from one counter for the whole server, so two saves never share a tag. A device has to
    // present the current tag to change a live record.
    QString changeTag;
    Date created;
    Date modified;
    // Also this record's key in the zone's bySequence; the two have to change together.
    qint64 sequence = 0;
    bool deleted = false;
};

// Each entry in `records`, tombstones included, has exactly one entry in bySequence. Several
// changes to a record therefore reach a device as one, the latest.
struct StandInCloudServer::Zone {
    // Tells apart zones made one after another under the same ID. It is part of the zone's tokens,
    // so a token for the earlier zone does not fit the later one.
    qint64 incarnation = 0;
    qint64 sequence = 0;
    QHash<QString, StoredRecord> records;
    // Record names by the sequence of their last change: the order of a fetch.
    std::map<qint64, QString> bySequence;
};

struct StandInCloudServer::Account {
    // Seals asset files and encrypted values. It is made at random and kept only in memory, so
    // files left in the storage folder cannot be opened by a later server object.
    QByteArray key;
    QHash<CloudRecordZoneID, Zone> zones;
    struct DatabaseChange {
        qint64 sequence = 0;
        CloudRecordZoneID zoneID;
        bool deleted = false;
    };
    // Zones created and removed, in order. Saving or deleting records adds nothing here.
    QList<DatabaseChange> databaseLog;
    qint64 databaseSequence = 0;
};

StandInCloudServer::StandInCloudServer(Clock& clock, QString storageFolder)
    : m_clock(clock)
    , m_storageFolder(std::move(storageFolder))
{
    // libsodium has to be initialised before keys are drawn or boxes sealed. It returns 1 when
    // that was done earlier, so only a negative result is a failure.
    if (sodium_init() < 0)
        qFatal("libsodium could not be initialised");
    makePrivateFolder(m_storageFolder);
}

StandInCloudServer::~StandInCloudServer() = default;

std::shared_ptr<StandInCloudDatabase> StandInCloudServer::addDevice(const QString& name, const QString& assetFolder)
{
    makePrivateFolder(assetFolder);
    // The device keeps a reference to this server, which therefore has to outlive it.
    return std::make_shared<StandInCloudDatabase>(*this, name, assetFolder);
}

// Creates the account, with its key, on first use, so methods that go through here never meet an
// unknown user. Accounts sit behind pointers, so the reference stays valid when others are added.
StandInCloudServer::Account& StandInCloudServer::account(const QString& user)
{
    std::unique_ptr<Account>& slot = m_accounts[user];
    if (!slot) {
        slot = std::make_unique<Account>();
        slot->key = QByteArray(PayloadVault::keyLength, Qt::Uninitialized);
        randombytes_buf(slot->key.data(), size_t(slot->key.size()));
    }
    return *slot;
}

// For the const methods: asking about an unknown user creates no account.
const StandInCloudServer::Account* StandInCloudServer::findAccount(const QString& user) const
{
    const auto found = m_accounts.find(user);
    return found == m_accounts.end() ? nullptr : found->second.get();
}

// The pointer leads into the account's hash. Adding or removing a zone can invalidate it, so it
// should not be kept across either.
StandInCloudServer::Zone* StandInCloudServer::liveZone(Account& account, const CloudRecordZoneID& zoneID)
{
    const auto found = account.zones.find(zoneID);
    return found == account.zones.end() ? nullptr : &*found;
}

void StandInCloudServer::noteDatabaseChange(Account& account, const CloudRecordZoneID& zoneID, bool deleted)
{
    account.databaseLog.append({ ++account.databaseSequence, zoneID, deleted });
}

// ---------------------------------------------------------------------------
// Zones

Expected<void> StandInCloudServer::saveZone(const QString& user, const CloudRecordZoneID& zoneID)
{
    Account& owner = account(user);
    // Saving a zone that exists keeps its records and logs nothing.
    if (!owner.zones.contains(zoneID)) {
        Zone zone;
        // Counted over all accounts, so no two zones get the same number.
        zone.incarnation = ++m_incarnations;
        owner.zones.insert(zoneID, std::move(zone));
        noteDatabaseChange(owner, zoneID, false);
    }
    return {};
}

Expected<void> StandInCloudServer::removeZone(const QString& user, const CloudRecordZoneID& zoneID)
{
    Account& owner = account(user);
    if (!discardZone(owner, zoneID))
        return std::unexpected(CloudRecordError::make(CloudRecordError::Code::zoneNotFound));
    noteDatabaseChange(owner, zoneID, true);
    return {};
}

// Removes the zone without logging it, which is left to the caller. The asset files go first,
// because their names are known only from the records.
bool StandInCloudServer::discardZone(Account& account, const CloudRecordZoneID& zoneID)
{
    Zone* zone = liveZone(account, zoneID);
    if (!zone)
        return false;
    for (auto it = zone->records.cbegin(); it != zone->records.cend(); ++it) {
        for (const StoredValue& value : it->values) {
            if (value.type == StoredValue::Type::asset)
                QFile::remove(m_storageFolder + QLatin1Char('/') + QString::fromUtf8(value.bytes));
        }
    }
    account.zones.remove(zoneID);
    return true;
}

// Unlike removeZone, this leaves no trace in the database log. A device learns of the loss only
// when it uses the zone and gets zoneNotFound.
void StandInCloudServer::dropZone(const QString& user, const CloudRecordZoneID& zoneID)
{
    (void)discardZone(account(user), zoneID);
}

// The same as removeZone, logged as well, for callers to whom a missing zone does not matter.
void StandInCloudServer::deleteZone(const QString& user, const CloudRecordZoneID& zoneID)
{
    (void)removeZone(user, zoneID);
}

bool StandInCloudServer::hasZone(const QString& user, const CloudRecordZoneID& zoneID) const
{
    const Account* owner = findAccount(user);
    return owner && owner->zones.contains(zoneID);
}

QList<CloudRecordZoneID> StandInCloudServer::zoneIDs(const QString& user) const
{
    const Account* owner = findAccount(user);
    return owner ? owner->zones.keys() : QList<CloudRecordZoneID>();
}

Expected<StandInCloudServer::DatabaseChanges> StandInCloudServer::fetchDatabaseChanges(const QString& user,
    const std::optional<QString>& token)
{
    Account& owner = account(user);
    qint64 from = 0;
    if (token) {
        const std::optional<qint64> sequence = sequenceIn(*token, QStringLiteral("db-"));
        // A number beyond the log cannot have come from this account's present state, as when a
        // token db-7 meets a log that ends at 3. Fetching has to start over.
        if (!sequence || *sequence > owner.databaseSequence)
            return std::unexpected(CloudRecordError::make(CloudRecordError::Code::changeTokenExpired));
        from = *sequence;
    }
    // A zone deleted and made again since the token is reported as both:
    // what was read of it is void, and it is there to read anew.
    DatabaseChanges changes;
    // Each zone is listed once per list, however often it changed. For made, deleted, made again,
    // a fetch without a token gives the zone in both lists and the token db-3.
    for (const Account::DatabaseChange& change : owner.databaseLog) {
        if (change.sequence <= from)
            continue;
        QList<CloudRecordZoneID>& list = change.deleted ? changes.deletions : changes.modifications;
        if (!list.contains(change.zoneID))
            list.append(change.zoneID);
    }
    // A zone that was made and is gone by now would send the device to fetch something that does
    // not exist. This also covers zones taken away by dropZone, which has no deletion entry.
    changes.modifications.removeIf([&](const CloudRecordZoneID& zoneID) { return !owner.zones.contains(zoneID); });
    // There are no pages here, so the token moves to the end of the log.
    changes.token = QStringLiteral("db-%1").arg(owner.databaseSequence);
    return changes;
}

// ---------------------------------------------------------------------------
// Records

Expected<QString> StandInCloudServer::copyAssetIn(const Account& account, const QString& filePath)
{
    // The contents are copied at once, so what later happens to the device's own file does not
    // affect the record.
    const std::optional<QByteArray> bytes = readRegularFile(filePath, maximumAssetBytes);
    if (!bytes)
        return std::unexpected(CloudRecordError::make(CloudRecordError::Code::assetFileNotFound));
    // The counter is shared with the files materialize delivers, so a number is not used twice.
    const QString name = QStringLiteral("asset-%1").arg(++m_assetFiles);
    VORLEN_TRY(writeServerFile(m_storageFolder + QLatin1Char('/') + name, PayloadVault::sealBox(*bytes, account.key)));
    return name;
}

// Removes what hangs on a record, its asset files and its place in the fetch order, but leaves the
// entry in zone.records. The caller has to replace or remove that entry, or later steps would find
// a sequence that is no longer listed.
void StandInCloudServer::forget(Zone& zone, const QString& recordName)
{
    const auto found = zone.records.find(recordName);
    if (found == zone.records.end())
        return;
    for (const StoredValue& value : found->values) {
        if (value.type == StoredValue::Type::asset)
            QFile::remove(m_storageFolder + QLatin1Char('/') + QString::fromUtf8(value.bytes));
    }
    zone.bySequence.erase(found->sequence);
}

// Writes a record without looking at its change tag; modifyRecords does that beforehand, and
// forgeRecord leaves it out on purpose. Until the assets are copied nothing in the zone changes,
// so a failure there leaves the old record whole.
Expected<CloudRecord> StandInCloudServer::store(Account& account, Zone& zone, const CloudRecord& record)
{
    const QString& name = record.recordID().recordName;
    const auto existing = zone.records.constFind(name);
    const bool live = existing != zone.records.cend() && !existing->deleted;

    // A save names only the fields it sets: the others keep their values.
    StoredRecord stored;
    // A tombstone counts as absent: the new record inherits no fields and gets a new creation
    // date.
    if (live) {
        stored.values = existing->values;
        stored.encryptedValues = existing->encryptedValues;
        stored.created = existing->created;
    } else {
        stored.created = m_clock.now();
    }
    // Files of replaced assets are deleted only after all new ones are copied. Deleting them
    // earlier would leave the old record pointing at missing files if a later copy failed.
    QStringList replacedAssets;
    QStringList copiedAssets;
    for (auto it = record.values().cbegin(); it != record.values().cend(); ++it) {
        StoredValue value;
        if (const auto* asset = std::get_if<CloudAsset>(&*it)) {
            Expected<QString> copied = copyAssetIn(account, asset->filePath);
            if (!copied) {
                // A save that fails leaves nothing behind.
                for (const QString& name : std::as_const(copiedAssets))
                    QFile::remove(m_storageFolder + QLatin1Char('/') + name);
                return std::unexpected(copied.error());
            }
            copiedAssets.append(*copied);
            value.type = StoredValue::Type::asset;
            value.bytes = copied->toUtf8();
        } else if (const auto* text = std::get_if<QString>(&*it)) {
            value.type = StoredValue::Type::string;
            value.bytes = text->toUtf8();
        } else if (const auto* bytes = std::get_if<QByteArray>(&*it)) {
            value.type = StoredValue::Type::bytes;
            value.bytes = *bytes;
        } else if (const auto* integer = std::get_if<qint64>(&*it)) {
            value.type = StoredValue::Type::integer;
            // Numbers are stored as eight bytes, highest first: 258 becomes six zero bytes, then 1
            // and 2.
            value.bytes = QByteArray(8, '\0');
            qToBigEndian(*integer, value.bytes.data());
        } else {
            value.type = StoredValue::Type::real;
            value.bytes = QByteArray(8, '\0');
            qToBigEndian(std::get<double>(*it), value.bytes.data());
        }
        // The old file name has to be noted before the insert below overwrites it.
        if (const auto old = stored.values.constFind(it.key()); old != stored.values.cend() && old->type == StoredValue::Type::asset)
            replacedAssets.append(QString::fromUtf8(old->bytes));
        stored.values.insert(it.key(), std::move(value));
    }
    for (auto it = record.encryptedValues().cbegin(); it != record.encryptedValues().cend(); ++it) {
        // The type byte is sealed along with the value, so the stored form does not show the type.
        // The text "hi" becomes the three bytes s, h, i, and a number becomes nine. Even an empty
        // text leaves one byte, which is why materialize can treat an empty box as an error.
        QByteArray plain;
        if (const auto* text = std::get_if<QString>(&*it)) {
            plain = 's' + text->toUtf8();
        } else if (const auto* bytes = std::get_if<QByteArray>(&*it)) {
            plain = 'b' + *bytes;
        } else {
            plain = QByteArray(9, '\0');
            const bool integer = std::holds_alternative<qint64>(*it);
            plain[0] = integer ? 'i' : 'r';
            if (integer)
                qToBigEndian(std::get<qint64>(*it), plain.data() + 1);
            else
                qToBigEndian(std::get<double>(*it), plain.data() + 1);
        }
        stored.encryptedValues.insert(it.key(), PayloadVault::sealBox(plain, account.key));
    }
    for (const QString& asset : replacedAssets)
        QFile::remove(m_storageFolder + QLatin1Char('/') + asset);

    // A record, or its tombstone, moves to the end of the order. With A at 1 and B at 2, saving A
    // again drops 1 and adds 3, so a fetch gives B, then A.
    if (existing != zone.records.cend())
        zone.bySequence.erase(existing->sequence);
    // A live record keeps its type, whatever the save says.
    stored.recordType = live ? existing->recordType : record.recordType();
    stored.changeTag = QStringLiteral("t%1").arg(++m_changeTags);
    stored.modified = m_clock.now();
    stored.sequence = ++zone.sequence;
    zone.bySequence.emplace(stored.sequence, name);

    // The answer carries the fields the caller sent plus the new system fields. Fields kept from
    // the earlier record are not in it, and assets still name the caller's own files.
    CloudRecord saved = record;
    saved.setSystemFields(stored.changeTag, stored.created, stored.modified);
    zone.records.insert(name, std::move(stored));
    return saved;
}

// Handles every record on its own: one that fails is listed with its error and the rest go on, so
// a call can succeed in part. Saves come before deletes, so a record named in both ends up deleted
// if its zone exists.
StandInCloudServer::Modification StandInCloudServer::modifyRecords(const QString& user, const QList<CloudRecord>& recordsToSave,
    const QList<CloudRecordID>& recordIDsToDelete, const QString& assetFolder)
{
    using Code = CloudRecordError::Code;
    Account& owner = account(user);
    Modification result;
    for (const CloudRecord& record : recordsToSave) {
        // Counted before any check, so refused saves are included.
        ++m_recordSaveAttempts;
        const auto fail = [&](Error error, std::optional<CloudRecord> serverRecord = std::nullopt) {
            result.failedSaves.append({ record, std::move(error), std::move(serverRecord) });
        };
        const CloudRecordID& id = record.recordID();
        // Matched by record name alone, for any user and zone. The entry is not used up, so later
        // saves of that name fail as well.
        if (const auto failure = m_recordFailures.constFind(id.recordName); failure != m_recordFailures.cend()) {
            fail(*failure);
            continue;
        }
        Zone* zone = liveZone(owner, id.zoneID);
        if (!zone) {
            fail(CloudRecordError::make(Code::zoneNotFound));
            continue;
        }
        const auto existing = zone->records.constFind(id.recordName);
        const bool live = existing != zone->records.cend() && !existing->deleted;
        // A save without a tag also differs here, so a live record cannot be overwritten by
        // someone who has not seen it. The server's copy goes along so that the device can merge;
        // if it cannot be read, the error goes without it.
        if (live && record.changeTag() != existing->changeTag) {
            Expected<CloudRecord> server = materialize(owner, id.zoneID, id.recordName, *existing, assetFolder);
            fail(CloudRecordError::make(Code::serverRecordChanged), server ? std::optional<CloudRecord>(*server) : std::nullopt);
            continue;
        }
        // A tag means the device knew the record, which has since been deleted or purged. Without
        // a tag the save creates it, even over a tombstone.
        if (!live && record.changeTag()) {
            fail(CloudRecordError::make(Code::unknownItem));
            continue;
        }
        Expected<CloudRecord> saved = store(owner, *zone, record);
        if (saved)
            result.saved.append(std::move(*saved));
        else
            fail(saved.error());
    }
    for (const CloudRecordID& id : recordIDsToDelete) {
        Zone* zone = liveZone(owner, id.zoneID);
        if (!zone) {
            result.failedDeletes.append({ id, CloudRecordError::make(Code::zoneNotFound) });
            continue;
        }
        const auto existing = zone->records.find(id.recordName);
        // Deletes check no change tag. A record that is missing or already deleted is reported as
        // deleted too, but takes no new sequence, so other devices are not told again.
        if (existing != zone->records.end() && !existing->deleted) {
            // Copied because the insert below overwrites the entry `existing` points to.
            const QString recordType = existing->recordType;
            forget(*zone, id.recordName);
            StoredRecord tombstone;
            tombstone.recordType = recordType;
            tombstone.deleted = true;
            tombstone.sequence = ++zone->sequence;
            zone->bySequence.emplace(tombstone.sequence, id.recordName);
            zone->records.insert(id.recordName, std::move(tombstone));
        }
        result.deleted.append(id);
    }
    return result;
}

// Delivers one page of changes in sequence order. A record changed between two pages moves behind
// the token, so a later page picks up its newer state.
Expected<StandInCloudServer::ZoneChanges> StandInCloudServer::fetchZoneChanges(const QString& user, const CloudRecordZoneID& zoneID,
    const std::optional<QString>& token, int limit, const QString& assetFolder)
{
    Account& owner = account(user);
    Zone* zone = liveZone(owner, zoneID);
    if (!zone)
        return std::unexpected(CloudRecordError::make(CloudRecordError::Code::zoneNotFound));
    const QString prefix = QStringLiteral("zone-%1-").arg(zone->incarnation);
    qint64 from = 0;
    if (token) {
        const std::optional<qint64> sequence = sequenceIn(*token, prefix);
        // A token of an earlier zone with this ID has another incarnation in its prefix, so it
        // ends here as expired, as does a number the zone has not reached.
        if (!sequence || *sequence > zone->sequence)
            return std::unexpected(CloudRecordError::make(CloudRecordError::Code::changeTokenExpired));
        from = *sequence;
    }
    ZoneChanges changes;
    // Starts at the token's own position, so a fetch that finds nothing hands back an equal token.
    qint64 reached = from;
    int taken = 0;
    // Strictly after the token. With changes 2, 3 and 5, a token at 2 and a limit of 1, the page
    // holds 3 and more is coming; the next holds 5 and is the last. A limit below 1 counts as 1,
    // so paging always moves on.
    auto it = zone->bySequence.upper_bound(from);
    for (; it != zone->bySequence.end() && taken < std::max(1, limit); ++it, ++taken) {
        const StoredRecord& stored = zone->records[it->second];
        if (stored.deleted) {
            changes.deletions.append({ CloudRecordID { it->second, zoneID }, stored.recordType });
        } else {
            Expected<CloudRecord> record = materialize(owner, zoneID, it->second, stored, assetFolder);
            if (!record)
                return std::unexpected(record.error());
            changes.modifications.append(std::move(*record));
        }
        reached = it->first;
    }
    changes.moreComing = it != zone->bySequence.end();
    changes.token = prefix + QString::number(reached);
    return changes;
}

// Rebuilds a record from its stored form, the reverse of store. With an asset folder each asset is
// opened and written there as a plain file; without one the asset names the server's own file,
// still sealed, and nothing is written.
Expected<CloudRecord> StandInCloudServer::materialize(const Account& account, const CloudRecordZoneID& zoneID, const QString& name,
    const StoredRecord& stored, const std::optional<QString>& assetFolder) const
{
    CloudRecord record(stored.recordType, CloudRecordID { name, zoneID });
    for (auto it = stored.values.cbegin(); it != stored.values.cend(); ++it) {
        const StoredValue& value = *it;
        switch (value.type) {
        case StoredValue::Type::string:
            record.setValue(it.key(), QString::fromUtf8(value.bytes));
            break;
        case StoredValue::Type::bytes:
            record.setValue(it.key(), value.bytes);
            break;
        case StoredValue::Type::integer:
            record.setValue(it.key(), qFromBigEndian<qint64>(value.bytes.constData()));
            break;
        case StoredValue::Type::real:
            record.setValue(it.key(), qFromBigEndian<double>(value.bytes.constData()));
            break;
        case StoredValue::Type::asset: {
            const QString serverFile = m_storageFolder + QLatin1Char('/') + QString::fromUtf8(value.bytes);
            if (!assetFolder) {
                record.setValue(it.key(), CloudAsset { serverFile });
                break;
            }
            QFile file(serverFile);
            if (!file.open(QIODevice::ReadOnly))
                return std::unexpected(CloudRecordError::make(CloudRecordError::Code::internalError));
            // Needs the key of the account that stored the asset; a file that does not open is
            // reported as internalError and not delivered.
            const Expected<QByteArray> plain = PayloadVault::openBox(file.readAll(), account.key);
            if (!plain)
                return std::unexpected(CloudRecordError::make(CloudRecordError::Code::internalError));
            // A file of its own for every delivery: the device removes it
            // once the event that carried it was handled.
            const QString path = *assetFolder + QStringLiteral("/fetched-%1").arg(++m_assetFiles);
            VORLEN_TRY(writeServerFile(path, *plain));
            record.setValue(it.key(), CloudAsset { path });
            break;
        }
        }
    }
    for (auto it = stored.encryptedValues.cbegin(); it != stored.encryptedValues.cend(); ++it) {
        const Expected<QByteArray> plain = PayloadVault::openBox(*it, account.key);
        // The emptiness check has to come before plain->at(0), which needs a first byte.
        if (!plain || plain->isEmpty())
            return std::unexpected(CloudRecordError::make(CloudRecordError::Code::internalError));
        const QByteArray content = plain->mid(1);
        switch (plain->at(0)) {
        case 's':
            record.setEncryptedValue(it.key(), QString::fromUtf8(content));
            break;
        case 'b':
            record.setEncryptedValue(it.key(), content);
            break;
        case 'i':
            record.setEncryptedValue(it.key(), qFromBigEndian<qint64>(content.constData()));
            break;
        // store writes only four type bytes, so what is left here is 'r', a real number.
        default:
            record.setEncryptedValue(it.key(), qFromBigEndian<double>(content.constData()));
            break;
        }
    }
    record.setSystemFields(stored.changeTag, stored.created, stored.modified);
    return record;
}

// ---------------------------------------------------------------------------
// Test handles

bool StandInCloudServer::purgeRecord(const QString& user, const CloudRecordID& recordID)
{
    // Takes the record away without a tombstone or a new sequence. Later zone fetches say nothing
    // of it, and a device that had it finds out only when a save with its old tag gets
    // unknownItem. A tombstone can be purged too.
    Zone* zone = liveZone(account(user), recordID.zoneID);
    if (!zone || !zone->records.contains(recordID.recordName))
        return false;
    forget(*zone, recordID.recordName);
    zone->records.remove(recordID.recordName);
    return true;
}

Expected<CloudRecord> StandInCloudServer::forgeRecord(const QString& user, const CloudRecord& record)
{
    // Makes the zone if needed, which is why the lookup below cannot come back null. Going
    // straight to store skips the tag checks, the failures set by name and the attempt count.
    VORLEN_TRY(saveZone(user, record.recordID().zoneID));
    Account& owner = account(user);
    return store(owner, *liveZone(owner, record.recordID().zoneID), record);
}

// Looks without changing anything: no account is created and no asset file is delivered, so assets
// in the result name sealed server files. Tombstones count as absent.
std::optional<CloudRecord> StandInCloudServer::storedRecord(const QString& user, const CloudRecordID& recordID) const
{
    const Account* owner = findAccount(user);
    if (!owner)
        return std::nullopt;
    const auto zone = owner->zones.constFind(recordID.zoneID);
    if (zone == owner->zones.cend())
        return std::nullopt;
    const auto stored = zone->records.constFind(recordID.recordName);
    if (stored == zone->records.cend() || stored->deleted)
        return std::nullopt;
    Expected<CloudRecord> record = materialize(*owner, recordID.zoneID, recordID.recordName, *stored, std::nullopt);
    return record ? std::optional<CloudRecord>(*record) : std::nullopt;
}

void StandInCloudServer::failRecordSaves(const QString& recordName, Error error)
{
    // A second call for the same name replaces the first error.
    m_recordFailures.insert(recordName, std::move(error));
}

// Gathers what the server holds, for searching: record names and types, field values as stored,
// sealed values and the raw contents of the storage folder. Ordinary text and byte fields appear
// in plain form, encrypted ones and assets only sealed. Field names, user names and account keys
// are left out.
QByteArray StandInCloudServer::storedBytes() const
{
    QByteArray all;
    for (const auto& [user, owner] : m_accounts) {
        for (const Zone& zone : owner->zones) {
            for (auto it = zone.records.cbegin(); it != zone.records.cend(); ++it) {
                all += it.key().toUtf8() + it->recordType.toUtf8();
                for (const StoredValue& value : it->values)
                    all += value.bytes;
                for (const QByteArray& sealed : it->encryptedValues)
                    all += sealed;
            }
        }
    }
    const QStringList files = QDir(m_storageFolder).entryList(QDir::Files);
    for (const QString& name : files) {
        QFile file(m_storageFolder + QLatin1Char('/') + name);
        if (file.open(QIODevice::ReadOnly))
            all += file.readAll();
    }
    return all;
}

} // namespace vorlen
