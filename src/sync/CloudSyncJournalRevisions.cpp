#include "sync/CloudSyncJournal.h"

#include "model/CloudSyncCheckpoint.h"
#include "model/CloudSyncEntry.h"
#include "model/CloudSyncError.h"
#include "model/DeletedClipFingerprint.h"
#include "platform/Clock.h"
#include "platform/persistence/ModelContext.h"
#include "platform/Sha256.h"
#include "sync/CloudEnvelope.h"
#include "sync/CloudRecordName.h"
#include "sync/CloudSyncJournalBodies.h"
#include "sync/SortedJson.h"

#include <QStringList>
#include <algorithm>
#include <cmath>

namespace vorlen {

using namespace journalbodies;

// ---------------------------------------------------------------------------
// Staging and revisions

Expected<void> CloudSyncJournal::stageLocalChange(const QString& name, const QString& kind, const QByteArray& body,
    Date modifiedAt, const std::optional<QString>& recordID)
{
    if (const std::shared_ptr<CloudSyncEntry> existing = m_entries.value(name)) {
        CloudSyncEntry& entry = *existing;
        if (entry.quarantined())
            return stageOverQuarantined(entry, body);
        if (entry.isCompact() && entry.applied()) {
            if (entry.compact()->bodyDigest == bodyDigest(body))
                return {};
            return stageRevision(entry, body, VORLEN_TRY(nextRevision(0)), recordID);
        }
        const QByteArray wire = entry.wireData();
        if (entry.applied()) {
            const auto upserted = m_upsertedBodies.constFind(name);
            if (upserted != m_upsertedBodies.cend() && sameBytes(upserted->wire, wire) && sameBytes(upserted->body, body))
                return {};
        }
        const CloudEnvelope envelope = VORLEN_TRY(CloudEnvelope::decode(wire));
        const bool changed = envelope.deleted || !sameBytes(envelope.body, body);
        if (changed && entry.applied())
            return stageRevision(entry, body, VORLEN_TRY(nextRevision(0)), recordID);
        // A remote deletion not yet applied wins over the local record; a
        // remote change not yet applied will overwrite the local record, and
        // later captures compare against what it brings.
        if (changed && envelope.deleted)
            return {};
        // The record gives the body the entry carries: unless the entry's
        // bytes are not the ones this version would write for it, it need
        // not keep them.
        if (entry.applied() && recordID && envelope.version == CloudEnvelope::currentVersion) {
            if (const Expected<QByteArray> again = encodeSortedJSON(envelope); again && *again == wire) {
                entry.setCompactWire(wire, { envelope.revision.counter, envelope.revision.writer, *recordID, bodyDigest(body) });
                m_upsertedBodies.remove(name);
                return {};
            }
        }
        m_upsertedBodies.insert(name, UpsertedBody { wire, envelope.body });
        return {};
    }

    const CloudRevision revision = VORLEN_TRY(nextRevision(revisionFloor(modifiedAt)));
    std::shared_ptr<CloudSyncEntry> entry = CloudSyncEntry::init(name, kind, QByteArray());
    VORLEN_TRY(stageRevision(*entry, body, revision, recordID));
    m_context.insert(entry);
    hold(std::move(entry));
    return {};
}

Expected<void> CloudSyncJournal::stageRevision(CloudSyncEntry& entry, const QByteArray& body, CloudRevision revision,
    const std::optional<QString>& recordID)
{
    const QByteArray staged = VORLEN_TRY(encodeSortedJSON(CloudEnvelope { CloudEnvelope::currentVersion, revision, false, body }));
    if (recordID) {
        entry.setCompactWire(staged, { revision.counter, revision.writer, *recordID, bodyDigest(body) });
        m_upsertedBodies.remove(entry.name());
    } else {
        entry.setWireData(staged);
        m_upsertedBodies.insert(entry.name(), UpsertedBody { staged, body });
    }
    entry.setPending(true);
    return {};
}

QByteArray CloudSyncJournal::bodyDigest(const QByteArray& body)
{
    // Sixteen bytes tell a changed body from an unchanged one as surely as
    // the whole digest would, at half the room per row.
    return sha256(body).left(16);
}

// The remote revision that could not be applied stays as it came; the local
// record does not speak over it, but what the user changed here goes out in
// it, under a newer revision. A deletion this version could not apply is not
// undone by an edit here, and a body that is not an object takes no change.
Expected<void> CloudSyncJournal::stageOverQuarantined(CloudSyncEntry& entry, const QByteArray& body)
{
    const QString& name = entry.name();
    const auto base = m_quarantineBases.constFind(name);
    if (base == m_quarantineBases.cend()) {
        m_quarantineBases.insert(name, body);
        return {};
    }
    if (sameBytes(*base, body))
        return {};
    const CloudEnvelope envelope = VORLEN_TRY(CloudEnvelope::decode(entry.wireData()));
    if (envelope.deleted)
        return {};
    const std::optional<QByteArray> carried = SortedJson::carryMemberChanges(envelope.body, *base, body);
    if (!carried)
        return {};
    const CloudRevision revision = VORLEN_TRY(nextRevision(0));
    entry.setWireData(VORLEN_TRY(encodeSortedJSON(CloudEnvelope { CloudEnvelope::currentVersion, revision, false, *carried })));
    entry.setPending(true);
    m_quarantineBases.insert(name, body);
    return {};
}

Expected<CloudRevision> CloudSyncJournal::nextRevision(qint64 floor)
{
    return nextRevision(*m_checkpoint, floor);
}

Expected<CloudRevision> CloudSyncJournal::nextRevision(CloudSyncCheckpoint& checkpoint, qint64 floor)
{
    const qint64 clock = checkpoint.clock();
    if (clock >= CloudRevision::counterLimit)
        return std::unexpected(CloudSyncError::invalidRecord());
    const qint64 counter = std::max(clock + 1, std::min(floor, CloudRevision::counterLimit));
    checkpoint.setClock(counter);
    return CloudRevision { counter, checkpoint.deviceID() };
}

qint64 CloudSyncJournal::revisionFloor(Date modifiedAt)
{
    const double milliseconds = modifiedAt.unixSeconds() * 1000.0;
    if (std::isnan(milliseconds))
        return 0;
    constexpr double limit = double(CloudRevision::counterLimit);
    return qint64(std::trunc(std::clamp(milliseconds, -limit, limit)));
}

// ---------------------------------------------------------------------------
// Deletions and their lifetime

Expected<void> CloudSyncJournal::stampDeletion(const QString& name, CloudSyncEntry& entry, const std::optional<QString>& recordID,
    qint64 version)
{
    // Stamped no earlier than now, so that its counter tells its age.
    const CloudRevision revision = VORLEN_TRY(nextRevision(m_clock ? revisionFloor(m_clock->now()) : 0));
    entry.setWireData(VORLEN_TRY(deletionNaming(entry.kind(), recordID, version, revision)));
    entry.setDeletionCounter(revision.counter);
    entry.setPending(true);
    m_deletedWires.insert(name, entry.wireData());
    return {};
}

qint64 CloudSyncJournal::outlivedBefore() const
{
    return revisionFloor(Date { m_clock->now().secondsSinceReferenceDate - deletionLifetime });
}

bool CloudSyncJournal::outlived(const QString& kind, bool deleted, qint64 counter) const
{
    if (!m_clock)
        return false;
    const bool tombstone = kind == CloudRecordKind::fingerprintDeletion() || kind == CloudRecordKind::folderDeletion();
    return (deleted || tombstone) && counter < outlivedBefore();
}

bool CloudSyncJournal::outlived(const QString& kind, const CloudEnvelope& envelope) const
{
    return outlived(kind, envelope.deleted, envelope.revision.counter);
}

qsizetype CloudSyncJournal::expireDeletions()
{
    if (!m_clock)
        return 0;
    m_nextExpiry = m_clock->now().secondsSinceReferenceDate + 60 * 60;
    const qint64 before = outlivedBefore();
    QStringList expired;
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it) {
        const CloudSyncEntry& entry = **it;
        // One not yet sent, or not yet applied here, is still news to someone.
        if (entry.deletionCounter() && *entry.deletionCounter() < before && !entry.pending() && entry.applied()
            && !entry.quarantined())
            expired.append(it.key());
    }
    for (const QString& name : std::as_const(expired))
        forgetEntry(name);
    return expired.size();
}

void CloudSyncJournal::forgetEntry(const QString& name)
{
    const std::shared_ptr<CloudSyncEntry> entry = m_entries.take(name);
    if (!entry)
        return;
    entry->setWireSource(nullptr);
    m_liveEntries.remove(entry.get());
    m_deletedWires.remove(name);
    m_upsertedBodies.remove(name);
    m_quarantineBases.remove(name);
    m_bodiesBeforeRemote.remove(name);
    m_context.remove(*entry);
}

} // namespace vorlen
