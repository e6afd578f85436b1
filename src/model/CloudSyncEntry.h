#pragma once

#include "platform/PersistentModel.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>

namespace vorlen {

// One journal entry of the sync, one per record name. `wireData` is loaded
// on first use, like the byte fields of clips.
class CloudSyncEntry final : public PersistentModel {
public:
    static const RecordType& recordType();
    const RecordType& persistentType() const override { return recordType(); }

    CloudSyncEntry();
    static std::shared_ptr<CloudSyncEntry> make() { return std::make_shared<CloudSyncEntry>(); }
    // A new entry, pending and applied, without system fields; not yet inserted.
    static std::shared_ptr<CloudSyncEntry> init(const QString& name, const QString& kind, const QByteArray& wireData);

    const QString& name() const { return m_name; }
    void setName(const QString& value);
    const QString& kind() const { return m_kind; }
    void setKind(const QString& value);
    // Empty bytes when the stored row can no longer be read.
    QByteArray wireData() const;
    void setWireData(const QByteArray& value);
    const std::optional<QByteArray>& systemFields() const { return m_systemFields; }
    void setSystemFields(const std::optional<QByteArray>& value);
    bool pending() const { return m_pending; }
    void setPending(bool value);
    bool applied() const { return m_applied; }
    void setApplied(bool value);
    // The entry's remote revision could not be applied here. Capture leaves
    // it alone (no local revision is stamped over it, no deletion for the
    // record it failed to make) until a newer revision arrives.
    bool quarantined() const { return m_quarantined; }
    void setQuarantined(bool value);

private:
    QString m_name;
    QString m_kind;
    std::optional<QByteArray> m_systemFields;
    bool m_pending = true;
    bool m_applied = true;
    bool m_quarantined = false;
};

} // namespace vorlen
