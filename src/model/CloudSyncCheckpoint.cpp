/*
 * Ties the sync's one state row to its table and keeps track of changes to it. recordType() pairs
 * each column with a function that makes a SqlValue from a member and one that puts a read value
 * back. The read functions write the members directly and so never call noteChange(), while each
 * setter calls it, but only when assign returns true. A new field therefore needs both a column
 * and a setter of this form, or it is not stored or its changes go unnoticed.
 */
#include "model/CloudSyncCheckpoint.h"

#include "model/RecordFields.h"
#include "platform/Uuid.h"

namespace vorlen {

using recordfields::assign;

const RecordType& CloudSyncCheckpoint::recordType()
{
    using namespace sqlvalue;
    using R = CloudSyncCheckpoint;
    // Built by the lambda on the first call and shared from then on: C++ runs this initialisation
    // once even when threads race to it, and the returned reference stays good for later callers.
    static const RecordType type = [] {
        RecordType t;
        t.tableName = QStringLiteral("CloudSyncCheckpoint");
        t.make = [] { return std::make_shared<R>(); };
        // Optional members are set from the read value alone, while the others also hand in their
        // present value. journalInStep hands in a fixed false instead, so whatever the member held
        // before has no part in the result.
        t.columns = {
            makeColumn<R>("id", ColumnType::text, [](const R& r) { return SqlValue(r.m_id); },
                [](R& r, const SqlValue& v) { r.m_id = toText(v, r.m_id); }),
            makeColumn<R>("accountName", ColumnType::text, [](const R& r) { return fromOptionalText(r.m_accountName); },
                [](R& r, const SqlValue& v) { r.m_accountName = toOptionalText(v); }),
            makeColumn<R>("deviceID", ColumnType::text, [](const R& r) { return SqlValue(r.m_deviceID); },
                [](R& r, const SqlValue& v) { r.m_deviceID = toText(v, r.m_deviceID); }),
            makeColumn<R>("clock", ColumnType::integer, [](const R& r) { return SqlValue(r.m_clock); },
                [](R& r, const SqlValue& v) { r.m_clock = toInteger(v, r.m_clock); }),
            makeColumn<R>("engineState", ColumnType::blob, [](const R& r) { return fromOptionalBytes(r.m_engineState); },
                [](R& r, const SqlValue& v) { r.m_engineState = toOptionalBytes(v); }),
            makeColumn<R>("importedDriveOperations", ColumnType::blob, [](const R& r) { return fromOptionalBytes(r.m_importedDriveOperations); },
                [](R& r, const SqlValue& v) { r.m_importedDriveOperations = toOptionalBytes(v); }),
            makeColumn<R>("ownStateWrittenAt", ColumnType::blob, [](const R& r) { return fromOptionalBytes(r.m_ownStateWrittenAt); },
                [](R& r, const SqlValue& v) { r.m_ownStateWrittenAt = toOptionalBytes(v); }),
            makeColumn<R>("migrationBackedUp", ColumnType::integer, [](const R& r) { return fromBool(r.m_migrationBackedUp); },
                [](R& r, const SqlValue& v) { r.m_migrationBackedUp = toBool(v, r.m_migrationBackedUp); }),
            makeColumn<R>("suspended", ColumnType::integer, [](const R& r) { return fromBool(r.m_suspended); },
                [](R& r, const SqlValue& v) { r.m_suspended = toBool(v, r.m_suspended); }),
            makeColumn<R>("journalInStep", ColumnType::integer, [](const R& r) { return fromBool(r.m_journalInStep); },
                [](R& r, const SqlValue& v) { r.m_journalInStep = toBool(v, false); }),
        };
        return t;
    }();
    return type;
}

// Each construction makes a fresh device identity, also when `make` builds the object a stored row
// is read into; the deviceID column then puts the stored one in its place. The identity lasts
// between launches only because it is saved with the row.
CloudSyncCheckpoint::CloudSyncCheckpoint()
    : PersistentModel(0)
    , m_deviceID(newUuidString())
{
}

// In all these setters the member already holds the new value when noteChange() runs.
void CloudSyncCheckpoint::setId(const QString& value) { if (assign(m_id, value)) noteChange(); }
void CloudSyncCheckpoint::setAccountName(const std::optional<QString>& value) { if (assign(m_accountName, value)) noteChange(); }
void CloudSyncCheckpoint::setDeviceID(const QString& value) { if (assign(m_deviceID, value)) noteChange(); }
// Takes the value as given, lower ones included; the order of clock values is up to the caller.
void CloudSyncCheckpoint::setClock(qint64 value) { if (assign(m_clock, value)) noteChange(); }
void CloudSyncCheckpoint::setEngineState(const std::optional<QByteArray>& value) { if (assign(m_engineState, value)) noteChange(); }
void CloudSyncCheckpoint::setImportedDriveOperations(const std::optional<QByteArray>& value) { if (assign(m_importedDriveOperations, value)) noteChange(); }
void CloudSyncCheckpoint::setOwnStateWrittenAt(const std::optional<QByteArray>& value) { if (assign(m_ownStateWrittenAt, value)) noteChange(); }
void CloudSyncCheckpoint::setMigrationBackedUp(bool value) { if (assign(m_migrationBackedUp, value)) noteChange(); }
void CloudSyncCheckpoint::setSuspended(bool value) { if (assign(m_suspended, value)) noteChange(); }
// The other setters leave this flag alone, so clearing it after a change to a local record is the
// caller's part.
void CloudSyncCheckpoint::setJournalInStep(bool value) { if (assign(m_journalInStep, value)) noteChange(); }

} // namespace vorlen
