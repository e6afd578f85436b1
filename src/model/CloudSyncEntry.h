#pragma once

#include "platform/persistence/PersistentModel.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>

namespace vorlen {

class CloudSyncEntry;

// Makes the wire form of an entry whose body is its local record's own.
class CloudSyncWireSource {
public:
    // Empty bytes when the record no longer gives the body the entry holds.
    virtual QByteArray buildWire(const CloudSyncEntry& entry) = 0;

protected:
    ~CloudSyncWireSource() = default;
};

// One journal entry of the sync, one per record name.
//
// An entry holds its wire form in one of two ways. Most entries stand for a
// local record whose body is the record's own: such a "compact" entry keeps
// only what the record cannot give (the revision, the record's id) and a
// digest of the body, and its wire form is made again from the record when
// it is read. Every other entry (a remote revision, a deletion, a revision
// this version could not apply) keeps its wire form as it is, loaded on
// first use like the byte fields of clips.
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
    // Empty bytes when the stored row can no longer be read, or a compact
    // entry's record no longer gives its body.
    QByteArray wireData() const;
    // Keeps these bytes as the entry's wire form; the entry is no longer compact.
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

    // A compact entry: `wire` is its wire form now, made of a revision and the
    // body whose digest is `bodyDigest`, built from the record with `recordID`.
    struct Compact {
        qint64 revisionCounter = 0;
        QString revisionWriter;
        QString recordID;
        QByteArray bodyDigest;
    };
    // The counter of the deleted revision the entry holds, when its journal
    // noted one: deletions are forgotten by it once old enough, without
    // reading their wire forms. A new wire form clears it.
    const std::optional<qint64>& deletionCounter() const { return m_deletionCounter; }
    void setDeletionCounter(std::optional<qint64> counter);

    bool isCompact() const { return m_compact.has_value(); }
    const std::optional<Compact>& compact() const { return m_compact; }
    void setCompactWire(const QByteArray& wire, Compact compact);
    // Where a compact entry's wire form is made when it is not in memory.
    void setWireSource(CloudSyncWireSource* source) { m_wireSource = source; }

private:
    // The compact fields as a stored row is read into them: a row read with
    // no digest is not compact, whatever the other columns hold.
    Compact& compactFields();

    QString m_name;
    QString m_kind;
    std::optional<QByteArray> m_systemFields;
    bool m_pending = true;
    bool m_applied = true;
    bool m_quarantined = false;
    std::optional<Compact> m_compact;
    std::optional<qint64> m_deletionCounter;
    mutable QByteArray m_compactWire;
    CloudSyncWireSource* m_wireSource = nullptr;
};

} // namespace vorlen
