/*
 * Merges remote revisions into the journal, then writes the unapplied entries into the local
 * clips, folders and tombstones. Merging touches only the journal and its clock;
 * applyRemoteEntries later takes up what is unapplied and passes each entry to applyEntry, with
 * one set of record maps shared by the batch. Changed clip ids and a changed flag gather across
 * calls until notifyChanges hands them over. Separately, clipPayloads lists the payloads a clip
 * entry names, with the bytes the local clip holds itself.
 */
#include "sync/CloudSyncExchange.h"

#include "model/ClipItem.h"
#include "model/CloudSyncCheckpoint.h"
#include "model/CloudSyncEntry.h"
#include "model/CloudSyncError.h"
#include "model/DeletedCategoryItem.h"
#include "model/DeletedClipFingerprint.h"
#include "model/PayloadVault.h"
#include "model/SyncedCategoryItem.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/persistence/ModelContext.h"
#include "platform/Uuid.h"
#include "sync/CloudClip.h"
#include "sync/CloudEnvelope.h"
#include "sync/CloudFolder.h"
#include "sync/CloudLegacyDeletion.h"
#include "sync/CloudRecordName.h"
#include "sync/CloudSyncJournal.h"

namespace vorlen {

CloudSyncExchange::CloudSyncExchange(ModelContext& context, const PayloadVault& vault, CloudSyncJournal& journal, Clock& clock)
    : m_context(context)
    , m_vault(vault)
    , m_journal(journal)
    , m_clock(clock)
{
}

Expected<void> CloudSyncExchange::mergeOperation(const DriveOperation& operation)
{
    const std::shared_ptr<CloudSyncEntry> stored = m_journal.entry(operation.name);
    // A compact entry's revision is at hand; its wire form is not, until it
    // is made from the record.
    const std::optional<CloudRevision> compactRevision = stored && stored->isCompact()
        ? std::optional<CloudRevision>(CloudRevision { stored->compact()->revisionCounter, stored->compact()->revisionWriter })
        : std::nullopt;
    // Identical bytes end the merge before any decoding, so a revision seen again costs one
    // comparison.
    if (stored && !compactRevision && stored->wireData() == operation.wireData)
        return {};
    const CloudEnvelope incoming = VORLEN_TRY(CloudEnvelope::decode(operation.wireData));
    if (compactRevision && *compactRevision == incoming.revision)
        return {};
    // A counter no reader accepts would stop this machine's clock for good.
    if (!incoming.revision.hasReadableCounter())
        return std::unexpected(CloudSyncError::invalidRecord());
    CloudSyncCheckpoint& checkpoint = m_journal.checkpoint();
    // The clock moves even when the revision then loses to the stored one or counts as outlived.
    if (incoming.revision.counter > checkpoint.clock())
        checkpoint.setClock(incoming.revision.counter);
    if (stored) {
        const CloudRevision current
            = compactRevision ? *compactRevision : VORLEN_TRY(CloudEnvelope::decode(stored->wireData())).revision;
        // Equal revisions are turned away along with older ones. With (5, "B") stored, (5, "A")
        // loses by writer and (7, "A") wins by counter.
        if (!(current < incoming.revision))
            return {};
    } else if (m_journal.outlived(operation.kind, incoming)) {
        // Forgotten here at that age already, or never known: taking it up
        // again would only have it forgotten again.
        return {};
    }
    // The adopted entry is left unapplied, which is how applyRemoteEntries finds it later.
    m_journal.adoptRemote(operation.name, operation.kind, operation.wireData);
    return {};
}

Expected<std::optional<CloudSyncExchange::ClipPayloads>> CloudSyncExchange::clipPayloads(const CloudSyncEntry& entry)
{
    const QByteArray wire = entry.wireData();
    // The entry's name alone is not enough for a hit: the wire bytes must match too, so a newer
    // revision under the same name is decoded afresh.
    if (const auto cached = m_clipPayloadCache.constFind(entry.name()); cached != m_clipPayloadCache.cend() && cached->wire == wire)
        return cached->payloads;
    const CloudEnvelope envelope = VORLEN_TRY(CloudEnvelope::decode(wire));
    if (envelope.deleted) {
        m_clipPayloadCache.remove(entry.name());
        return std::nullopt;
    }
    const CloudClip clip = VORLEN_TRY(CloudClip::decode(envelope.body));
    ClipPayloads payloads { clip.id, clip.payloadReferences() };
    // The record names the payloads a clip holds in its row as any other:
    // their bytes come from the row, for the blobs the other machines read.
    const ClipItem* local = m_journal.liveClip(clip.id);
    if (local) {
        if (const QHash<QString, QByteArray> held = local->heldPayloadsByName(); !held.isEmpty()) {
            // Matching goes by file name, so repeated references to one file each get the bytes.
            for (ClipPayloadRef& ref : payloads.payloads) {
                if (const auto found = held.constFind(ref.fileName); found != held.cend())
                    ref.heldBytes = *found;
            }
        }
    }
    // Without its local clip, what it holds is not known yet: asked again.
    if (local || payloads.payloads.isEmpty())
        m_clipPayloadCache.insert(entry.name(), CachedPayloads { wire, payloads });
    return payloads;
}

// The local records, each read once per batch and found by id.
struct CloudSyncExchange::LocalRecords {
    QHash<QUuid, std::shared_ptr<ClipItem>> clips;
    QHash<QString, std::shared_ptr<SyncedCategoryItem>> folders;
    // Several tombstones may share one value, so they are kept as lists and withdrawn together.
    QHash<QString, QList<std::shared_ptr<DeletedClipFingerprint>>> fingerprintTombstones;
    QHash<QString, QList<std::shared_ptr<DeletedCategoryItem>>> folderTombstones;
};

Expected<bool> CloudSyncExchange::applyRemoteEntries(qint64 limit)
{
    QList<std::shared_ptr<CloudSyncEntry>> unapplied;
    for (const std::shared_ptr<CloudSyncEntry>& entry : m_journal.entries()) {
        if (!entry->applied() && entry->kind() != CloudRecordKind::asset())
            unapplied.append(entry);
    }
    if (unapplied.isEmpty())
        return false;
    // A limit below 1 still applies one entry, so repeated calls make progress: with 3 unapplied,
    // limit 0 gives 1 and limit 5 gives 3.
    const qsizetype batch = qsizetype(std::min<qint64>(std::max<qint64>(limit, 1), unapplied.size()));

    // Capture stands still while remote content is written into the records,
    // so none of it is journaled back as a local change.
    struct ApplyingRemote {
        CloudSyncJournal& journal;
        explicit ApplyingRemote(CloudSyncJournal& journal)
            : journal(journal)
        {
            journal.setApplyingRemote(true);
        }
        // Running in the destructor, this lets capture resume on the early returns of failed
        // fetches too.
        ~ApplyingRemote() { journal.setApplyingRemote(false); }
    } applying(m_journal);

    LocalRecords records;
    // All fetches come before the loop, so a failed one returns with no entry marked.
    const QList<std::shared_ptr<ClipItem>> clips = VORLEN_TRY(m_context.fetch<ClipItem>());
    for (const std::shared_ptr<ClipItem>& clip : clips) {
        // Among rows with the same id the first one fetched takes the changes.
        if (!records.clips.contains(clip->id()))
            records.clips.insert(clip->id(), clip);
    }
    const QList<std::shared_ptr<SyncedCategoryItem>> folders = VORLEN_TRY(m_context.fetch<SyncedCategoryItem>());
    for (const std::shared_ptr<SyncedCategoryItem>& folder : folders) {
        if (!records.folders.contains(folder->id()))
            records.folders.insert(folder->id(), folder);
    }
    const QList<std::shared_ptr<DeletedClipFingerprint>> fingerprints = VORLEN_TRY(m_context.fetch<DeletedClipFingerprint>());
    for (const std::shared_ptr<DeletedClipFingerprint>& tombstone : fingerprints)
        records.fingerprintTombstones[tombstone->fingerprintValue()].append(tombstone);
    const QList<std::shared_ptr<DeletedCategoryItem>> folderTombstones = VORLEN_TRY(m_context.fetch<DeletedCategoryItem>());
    for (const std::shared_ptr<DeletedCategoryItem>& tombstone : folderTombstones)
        records.folderTombstones[tombstone->id()].append(tombstone);

    for (qsizetype index = 0; index < batch; ++index) {
        const CloudSyncEntry& entry = *unapplied[index];
        const Expected<void> applied = applyEntry(entry, records);
        if (applied) {
            m_remoteChanged = true;
        } else {
            qCCritical(lcDriveSync, "Quarantined invalid sync folder operation %s: %s", qUtf8Printable(entry.name()),
                qUtf8Printable(applied.error().description()));
        }
        // Failed entries are marked as well; otherwise they would be picked again by each later
        // batch and could keep the rest waiting.
        m_journal.markApplied(entry.name(), !applied);
    }
    return batch < unapplied.size();
}

namespace {

// These names and sizes were written by other machines, so they are checked before a clip refers
// to them. A size of 0 passes, a negative one does not.
Expected<void> checkPayloadReference(const ClipPayloadRef& ref)
{
    if (!PayloadVault::isValidPayloadFileName(ref.fileName) || ref.byteCount < 0)
        return std::unexpected(CloudSyncError::invalidRecord());
    return {};
}

} // namespace

// Decoding and checks come before the first insert, removal or write, so an entry that fails
// leaves the local records as they were.
Expected<void> CloudSyncExchange::applyEntry(const CloudSyncEntry& entry, LocalRecords& records)
{
    const CloudEnvelope envelope = VORLEN_TRY(CloudEnvelope::decode(entry.wireData()));
    const QString& kind = entry.kind();

    if (kind == CloudRecordKind::clip()) {
        const CloudClip clip = VORLEN_TRY(CloudClip::decode(envelope.body));
        // The name must be the one derived from the id in the body; otherwise an entry could
        // change a clip that the journal tracks under another name.
        if (entry.name() != prefixedSha256Name(CloudRecordKind::clip(), uuidString(clip.id)))
            return std::unexpected(CloudSyncError::invalidRecord());
        for (const ClipPayloadRef& ref : clip.payloadReferences())
            VORLEN_TRY(checkPayloadReference(ref));
        // Noted for deletions too, so the set given to `onChange` can hold ids that no longer have
        // a clip.
        m_changedClipIDs.insert(clip.id);
        std::shared_ptr<ClipItem> local = records.clips.value(clip.id);
        if (envelope.deleted) {
            if (local) {
                if (m_removeClip)
                    m_removeClip(*local);
                else
                    m_context.remove(*local);
                records.clips.remove(clip.id);
            }
            return {};
        }
        if (!local) {
            local = ClipItem::initFromSnapshot(clip.makeSnapshot());
            m_context.insert(local);
            records.clips.insert(clip.id, local);
        }
        clip.writeTo(*local);
        // An icon not here yet keeps the one the clip shows.
        if (clip.sourceIcon) {
            if (Expected<QByteArray> icon = m_vault.payloadData(*clip.sourceIcon))
                local->setSourceIcon(std::move(*icon));
        }
        return {};
    }

    if (kind == CloudRecordKind::folder()) {
        const CloudFolder folder = VORLEN_TRY(CloudFolder::decode(envelope.body));
        const QString& id = folder.category.id;
        if (entry.name() != prefixedSha256Name(CloudRecordKind::folder(), id))
            return std::unexpected(CloudSyncError::invalidRecord());
        std::shared_ptr<SyncedCategoryItem> local = records.folders.value(id);
        if (envelope.deleted) {
            if (local) {
                m_context.remove(*local);
                records.folders.remove(id);
            }
            return {};
        }
        if (!local) {
            local = SyncedCategoryItem::initFromCategory(folder.category, folder.sortOrder, folder.sortKey, m_clock.now());
            m_context.insert(local);
            records.folders.insert(id, local);
        }
        local->apply(folder.category, folder.sortOrder, folder.sortKey, m_clock.now());
        // This must follow apply, which is given the local time: the folder ends up with the time
        // from the body.
        local->setUpdatedAt(folder.updatedAt);
        return {};
    }

    const auto applyTombstone = [&](auto& groups, auto make) -> Expected<void> {
        const CloudLegacyDeletion deletion = VORLEN_TRY(CloudLegacyDeletion::decode(envelope.body));
        auto group = groups.find(deletion.value);
        // A deleted envelope here withdraws the tombstone itself. Every row for the value goes,
        // but the clip or folder it stood for is not brought back.
        if (envelope.deleted) {
            if (group != groups.end()) {
                for (const auto& tombstone : *group)
                    m_context.remove(*tombstone);
                groups.erase(group);
            }
            return {};
        }
        if (group == groups.end() || group->isEmpty()) {
            auto tombstone = make(deletion);
            m_context.insert(tombstone);
            // Recorded in the map so that a later entry of the batch with the same value finds
            // this row instead of adding a second.
            groups[deletion.value] = { tombstone };
        } else {
            // An existing tombstone is touched with the remote deletion time, and no further row
            // is inserted.
            group->first()->touch(deletion.deletedAt);
        }
        return {};
    };
    if (kind == CloudRecordKind::fingerprintDeletion())
        return applyTombstone(records.fingerprintTombstones,
            [](const CloudLegacyDeletion& deletion) { return DeletedClipFingerprint::make(deletion.value, deletion.deletedAt); });
    if (kind == CloudRecordKind::folderDeletion())
        return applyTombstone(records.folderTombstones,
            [](const CloudLegacyDeletion& deletion) { return DeletedCategoryItem::make(deletion.value, deletion.deletedAt); });
    // A kind not handled above becomes an error, which applyRemoteEntries turns into a quarantine.
    return std::unexpected(CloudSyncError::invalidRecord());
}

void CloudSyncExchange::noteChangedClips(const QSet<QUuid>& clipIDs)
{
    m_changedClipIDs.unite(clipIDs);
    m_remoteChanged = true;
}

void CloudSyncExchange::notifyChanges()
{
    if (!m_remoteChanged)
        return;
    // The flag and the set are cleared before the callback runs, so changes noted during it are
    // kept for the next notification. With no callback set, the gathered changes are dropped.
    m_remoteChanged = false;
    const QSet<QUuid> changed = std::exchange(m_changedClipIDs, {});
    if (m_onChange)
        m_onChange(changed);
}

} // namespace vorlen
