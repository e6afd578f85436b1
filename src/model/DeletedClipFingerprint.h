#pragma once

#include "platform/Date.h"
#include "platform/persistence/PersistentModel.h"

#include <QString>
#include <memory>

namespace vorlen {

// How long a tombstone (of a clip or a folder), and the sync's record of a
// deletion, is kept: long enough for every computer that syncs to have
// learnt of it, and then it goes, with sync on or off, so that neither the
// file nor memory keeps one per deleted clip for good. Every computer reads
// the age from the record itself and forgets it at the same time.
inline constexpr double deletionLifetime = 30 * 24 * 60 * 60;

// Tombstone of a deleted clip, by fingerprint. It has no id of its own; a later
// deletion date replaces an earlier one.
class DeletedClipFingerprint final : public PersistentModel {
public:
    static const RecordType& recordType();
    const RecordType& persistentType() const override { return recordType(); }

    DeletedClipFingerprint();
    DeletedClipFingerprint(const QString& fingerprintValue, Date deletedAt);
    static std::shared_ptr<DeletedClipFingerprint> make(const QString& fingerprintValue, Date deletedAt) { return std::make_shared<DeletedClipFingerprint>(fingerprintValue, deletedAt); }

    const QString& fingerprintValue() const { return m_fingerprintValue; }
    void setFingerprintValue(const QString& value);
    Date deletedAt() const { return m_deletedAt; }
    void setDeletedAt(Date value);

    // Moves deletedAt later when `date` is later; true when it did.
    bool touch(Date date);

private:
    QString m_fingerprintValue;
    Date m_deletedAt;
};

} // namespace vorlen
