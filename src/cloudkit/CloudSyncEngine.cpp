/*
 * Turns an engine's saved state into sorted-keys JSON and back, and edits the lists of changes
 * still to be sent. Writing and reading mirror each other: member names and kind words written by
 * one half are looked up by the other, so a change to either half needs the same change in both.
 * Reading is all or nothing, ending in a complete state or none. The add and remove methods work
 * on the same lists that are written out, so their order and repeats are part of what is stored.
 */
#include "cloudkit/CloudSyncEngine.h"

#include "model/CloudSyncError.h"
#include "model/JsonFields.h"
#include "sync/CloudWireValues.h"

#include <QJsonArray>
#include <QSet>
#include <algorithm>

namespace vorlen {

namespace {

// The zone's two names go into the same object as the members passed in, not into a nested one.
// That is why readZone can take them from the very fields its caller is reading.
SortedJson zoneMembers(SortedJson::Object members, const CloudRecordZoneID& zoneID)
{
    return SortedJson::object(std::move(members)
            .add(QStringLiteral("ownerName"), SortedJson::string(zoneID.ownerName))
            .add(QStringLiteral("zoneName"), SortedJson::string(zoneID.zoneName)));
}

// Returns a zone even when a name could not be read. The failure stays in the fields, so the
// caller must check ok() before using the result, as readList does.
CloudRecordZoneID readZone(JsonFields& fields)
{
    CloudRecordZoneID zoneID;
    zoneID.ownerName = fields.string(QStringLiteral("ownerName"));
    zoneID.zoneName = fields.string(QStringLiteral("zoneName"));
    return zoneID;
}

// An empty array gives an empty list, while a missing value or one that is not an array gives
// nullopt. One unreadable element discards the whole list, so no pending change is dropped
// unnoticed.
template <class T, class Read>
std::optional<QList<T>> readList(const QJsonValue& value, Read read)
{
    if (!value.isArray())
        return std::nullopt;
    QList<T> list;
    for (const QJsonValue& element : value.toArray()) {
        JsonFields fields(element);
        T item = read(fields);
        // Checked only after the read, because the item may be half filled by then and must not
        // reach the list.
        if (!fields.ok())
            return std::nullopt;
        list.append(std::move(item));
    }
    return list;
}

// The match is exact and case-sensitive, against the words toSortedJson writes. Anything else
// gives nullopt instead of falling back to a default kind.
std::optional<CloudPendingRecordZoneChange::Kind> recordChangeKind(const QString& raw)
{
    if (raw == u"saveRecord")
        return CloudPendingRecordZoneChange::Kind::saveRecord;
    if (raw == u"deleteRecord")
        return CloudPendingRecordZoneChange::Kind::deleteRecord;
    return std::nullopt;
}

std::optional<CloudPendingDatabaseChange::Kind> databaseChangeKind(const QString& raw)
{
    if (raw == u"saveZone")
        return CloudPendingDatabaseChange::Kind::saveZone;
    if (raw == u"deleteZone")
        return CloudPendingDatabaseChange::Kind::deleteZone;
    return std::nullopt;
}

} // namespace

SortedJson CloudSyncEngineStateSerialization::toSortedJson() const
{
    return SortedJson::object(SortedJson::Object()
            .addOptional(QStringLiteral("databaseChangeToken"), databaseChangeToken, SortedJson::string)
            .add(QStringLiteral("pendingDatabaseChanges"),
                toSortedJsonArray(pendingDatabaseChanges,
                    [](const CloudPendingDatabaseChange& change) {
                        // Every kind but saveZone is written as deleteZone, so a kind added to the
                        // enum needs its own word here and in databaseChangeKind.
                        const bool save = change.kind == CloudPendingDatabaseChange::Kind::saveZone;
                        return zoneMembers(SortedJson::Object().add(QStringLiteral("kind"),
                                               SortedJson::string(save ? QStringLiteral("saveZone") : QStringLiteral("deleteZone"))),
                            change.zoneID);
                    }))
            .add(QStringLiteral("pendingRecordZoneChanges"),
                toSortedJsonArray(pendingRecordZoneChanges,
                    [](const CloudPendingRecordZoneChange& change) {
                        const bool save = change.kind == CloudPendingRecordZoneChange::Kind::saveRecord;
                        return zoneMembers(SortedJson::Object()
                                               .add(QStringLiteral("kind"),
                                                   SortedJson::string(save ? QStringLiteral("saveRecord") : QStringLiteral("deleteRecord")))
                                               .add(QStringLiteral("recordName"), SortedJson::string(change.recordID.recordName)),
                            change.recordID.zoneID);
                    }))
            .addOptional(QStringLiteral("userRecordName"), userRecordName, SortedJson::string)
            .add(QStringLiteral("version"), SortedJson::integer(currentVersion))
            .add(QStringLiteral("zoneChangeTokens"), toSortedJsonArray(zoneChangeTokens, [](const ZoneToken& token) {
                return zoneMembers(SortedJson::Object().add(QStringLiteral("token"), SortedJson::string(token.token)), token.zoneID);
            })));
}

std::optional<CloudSyncEngineStateSerialization> CloudSyncEngineStateSerialization::fromJson(const QJsonValue& value)
{
    JsonFields fields(value);
    // The version is settled before other fields are read: with currentVersion at 1, a state
    // marked 2 stops here.
    if (fields.integer(QStringLiteral("version")) != currentVersion || !fields.ok())
        return std::nullopt;
    CloudSyncEngineStateSerialization state;
    state.userRecordName = fields.optionalString(QStringLiteral("userRecordName"));
    state.databaseChangeToken = fields.optionalString(QStringLiteral("databaseChangeToken"));
    auto zoneTokens = readList<ZoneToken>(fields.value(QStringLiteral("zoneChangeTokens")), [](JsonFields& item) {
        ZoneToken token;
        token.zoneID = readZone(item);
        token.token = item.string(QStringLiteral("token"));
        return token;
    });
    auto databaseChanges = readList<CloudPendingDatabaseChange>(fields.value(QStringLiteral("pendingDatabaseChanges")), [](JsonFields& item) {
        CloudPendingDatabaseChange change;
        change.kind = item.enumeration<CloudPendingDatabaseChange::Kind>(QStringLiteral("kind"), databaseChangeKind);
        change.zoneID = readZone(item);
        return change;
    });
    auto recordChanges = readList<CloudPendingRecordZoneChange>(fields.value(QStringLiteral("pendingRecordZoneChanges")), [](JsonFields& item) {
        CloudPendingRecordZoneChange change;
        change.kind = item.enumeration<CloudPendingRecordZoneChange::Kind>(QStringLiteral("kind"), recordChangeKind);
        change.recordID.recordName = item.string(QStringLiteral("recordName"));
        change.recordID.zoneID = readZone(item);
        return change;
    });
    // Each list element was read through its own JsonFields, so a failure there shows only as an
    // empty optional, not in fields.ok(). Both checks are needed, and the lists move into the
    // state only after they pass.
    if (!fields.ok() || !zoneTokens || !databaseChanges || !recordChanges)
        return std::nullopt;
    state.zoneChangeTokens = std::move(*zoneTokens);
    state.pendingDatabaseChanges = std::move(*databaseChanges);
    state.pendingRecordZoneChanges = std::move(*recordChanges);
    return state;
}

Expected<CloudSyncEngineStateSerialization> CloudSyncEngineStateSerialization::decode(const QByteArray& bytes)
{
    return decodeSortedJSON<CloudSyncEngineStateSerialization>(bytes);
}

Expected<QByteArray> encodeSortedJSONEngineState(const CloudSyncEngineStateSerialization& state)
{
    return encodeSortedJSONValue(state);
}

void CloudSyncEngineState::addPendingRecordZoneChanges(const QList<CloudPendingRecordZoneChange>& changes)
{
    m_data.pendingRecordZoneChanges.append(changes);
}

// Equality covers the kind as well as the record: with save A, delete A, save A pending, removing
// save A leaves delete A. What remains keeps its order.
void CloudSyncEngineState::removePendingRecordZoneChanges(const QList<CloudPendingRecordZoneChange>& changes)
{
    if (changes.isEmpty())
        return;
    // The set makes each pending change one hash look-up instead of a scan of the given list.
    const QSet<CloudPendingRecordZoneChange> removed(changes.cbegin(), changes.cend());
    m_data.pendingRecordZoneChanges.removeIf([&](const CloudPendingRecordZoneChange& pending) { return removed.contains(pending); });
}

void CloudSyncEngineState::addPendingDatabaseChanges(const QList<CloudPendingDatabaseChange>& changes)
{
    m_data.pendingDatabaseChanges.append(changes);
}

// Scans the given list once per pending change, so the cost grows with the product of both
// lengths. An empty list removes nothing.
void CloudSyncEngineState::removePendingDatabaseChanges(const QList<CloudPendingDatabaseChange>& changes)
{
    m_data.pendingDatabaseChanges.removeIf([&](const CloudPendingDatabaseChange& pending) { return changes.contains(pending); });
}

} // namespace vorlen
