#pragma once

#include "platform/persistence/PersistentModel.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>

namespace vorlen {

// The sync's persistent state; there is one, with the id "v2".
class CloudSyncCheckpoint final : public PersistentModel {
public:
    static const RecordType& recordType();
    const RecordType& persistentType() const override { return recordType(); }

    CloudSyncCheckpoint();
    static std::shared_ptr<CloudSyncCheckpoint> make() { return std::make_shared<CloudSyncCheckpoint>(); }

    const QString& id() const { return m_id; }
    void setId(const QString& value);
    const std::optional<QString>& accountName() const { return m_accountName; }
    void setAccountName(const std::optional<QString>& value);
    // This machine's writer identity: an upper-case UUID string made with the checkpoint.
    const QString& deviceID() const { return m_deviceID; }
    void setDeviceID(const QString& value);
    qint64 clock() const { return m_clock; }
    void setClock(qint64 value);
    const std::optional<QByteArray>& engineState() const { return m_engineState; }
    void setEngineState(const std::optional<QByteArray>& value);
    const std::optional<QByteArray>& importedDriveOperations() const { return m_importedDriveOperations; }
    void setImportedDriveOperations(const std::optional<QByteArray>& value);
    // Where this machine's own state file last stood in the sync folder as it
    // wrote it, and under which key: the SHA-256 of the folder's path, then
    // the key's id. A computer that wrote there under the key it seals with
    // is no newcomer to the folder, whatever became of its file since.
    const std::optional<QByteArray>& ownStateWrittenAt() const { return m_ownStateWrittenAt; }
    void setOwnStateWrittenAt(const std::optional<QByteArray>& value);
    bool migrationBackedUp() const { return m_migrationBackedUp; }
    void setMigrationBackedUp(bool value);
    bool suspended() const { return m_suspended; }
    void setSuspended(bool value);
    // Set when the journal held every local record's change as the row was
    // saved, cleared by the first change after: while it stands, a launch
    // need not compare the records with the journal.
    bool journalInStep() const { return m_journalInStep; }
    void setJournalInStep(bool value);

private:
    QString m_id = QStringLiteral("v2");
    std::optional<QString> m_accountName;
    QString m_deviceID;
    qint64 m_clock = 0;
    std::optional<QByteArray> m_engineState;
    std::optional<QByteArray> m_importedDriveOperations;
    std::optional<QByteArray> m_ownStateWrittenAt;
    bool m_migrationBackedUp = false;
    bool m_suspended = false;
    bool m_journalInStep = false;
};

} // namespace vorlen
