// The local reconcile: the store's clips, folders and tombstones become
// journal revisions, every payload a clip needs becomes chunk entries, and
// records without a local source become deletions.

#include "cloudkit/CloudSyncCoordinator.h"

#include "model/ClipItem.h"
#include "model/CloudSyncCheckpoint.h"
#include "model/CloudSyncEntry.h"
#include "model/CloudSyncError.h"
#include "model/DeletedCategoryItem.h"
#include "model/DeletedClipFingerprint.h"
#include "model/PayloadVault.h"
#include "model/SyncedCategoryItem.h"
#include "platform/ModelContext.h"
#include "platform/Sha256.h"
#include "platform/Uuid.h"
#include "sync/CloudChunk.h"
#include "sync/CloudClip.h"
#include "sync/CloudEnvelope.h"
#include "sync/CloudFolder.h"
#include "sync/CloudLegacyDeletion.h"
#include "sync/CloudRecordName.h"
#include "sync/CloudSyncJournal.h"

#include <algorithm>

namespace vorlen {

namespace {

// The clip body an entry holds, when its envelope and body read.
std::optional<CloudClip> journaledClip(const CloudSyncEntry* entry)
{
    if (!entry)
        return std::nullopt;
    const Expected<CloudEnvelope> envelope = CloudEnvelope::decode(entry->wireData());
    if (!envelope)
        return std::nullopt;
    Expected<CloudClip> body = CloudClip::decode(envelope->body);
    return body ? std::optional<CloudClip>(std::move(*body)) : std::nullopt;
}

} // namespace

Expected<CloudRevision> CloudSyncCoordinator::nextRevision(qint64 floor)
{
    return CloudSyncJournal::nextRevision(*m_checkpoint, floor);
}

std::shared_ptr<CloudSyncEntry> CloudSyncCoordinator::insertEntry(const QString& name, const QString& kind, const QByteArray& wireData)
{
    std::shared_ptr<CloudSyncEntry> entry = CloudSyncEntry::init(name, kind, wireData);
    m_entries.insert(name, entry);
    m_context.insert(entry);
    return entry;
}

Expected<void> CloudSyncCoordinator::stageLocalChange(const QString& name, const QString& kind, const QByteArray& body, Date date)
{
    if (const std::shared_ptr<CloudSyncEntry> entry = m_entries.value(name)) {
        const CloudEnvelope envelope = VORLEN_TRY(CloudEnvelope::decode(entry->wireData()));
        if (envelope.body == body && !envelope.deleted)
            return {};
        // An entry holding a remote revision not yet applied is staged once
        // that revision is in the store.
        if (!entry->applied())
            return {};
        const CloudRevision revision = VORLEN_TRY(nextRevision(0));
        entry->setWireData(VORLEN_TRY(encodeSortedJSON(CloudEnvelope { CloudEnvelope::currentVersion, revision, false, body })));
        entry->setPending(true);
        return {};
    }
    const CloudRevision revision = VORLEN_TRY(nextRevision(CloudSyncJournal::revisionFloor(date)));
    insertEntry(name, kind, VORLEN_TRY(encodeSortedJSON(CloudEnvelope { CloudEnvelope::currentVersion, revision, false, body })));
    return {};
}

Expected<void> CloudSyncCoordinator::reconcileLocalStore()
{
    if (m_applyingRemote)
        return {};
    QSet<QString> liveNames;
    const QList<std::shared_ptr<ClipItem>> clips = VORLEN_TRY(m_context.fetch<ClipItem>());
    liveNames.reserve(m_entries.size() + clips.size());
    for (const std::shared_ptr<ClipItem>& clip : clips)
        VORLEN_TRY(reconcileClip(*clip, liveNames));

    VORLEN_TRY(reconcileRecords<SyncedCategoryItem>(CloudRecordKind::folder(), liveNames,
        [](const SyncedCategoryItem& folder) { return folder.id(); },
        [](const SyncedCategoryItem& folder) {
            return std::pair { encodeSortedJSONFolder(CloudFolder { folder.category(), folder.sortOrder(), folder.sortKey(), folder.updatedAt() }),
                folder.updatedAt() };
        }));
    VORLEN_TRY(reconcileRecords<DeletedClipFingerprint>(CloudRecordKind::fingerprintDeletion(), liveNames,
        [](const DeletedClipFingerprint& tombstone) { return tombstone.fingerprintValue(); },
        [](const DeletedClipFingerprint& tombstone) {
            return std::pair { encodeSortedJSONDeletion(CloudLegacyDeletion { tombstone.fingerprintValue(), tombstone.deletedAt() }),
                tombstone.deletedAt() };
        }));
    VORLEN_TRY(reconcileRecords<DeletedCategoryItem>(CloudRecordKind::folderDeletion(), liveNames,
        [](const DeletedCategoryItem& tombstone) { return tombstone.id(); },
        [](const DeletedCategoryItem& tombstone) {
            return std::pair { encodeSortedJSONDeletion(CloudLegacyDeletion { tombstone.id(), tombstone.deletedAt() }), tombstone.deletedAt() };
        }));
    VORLEN_TRY(markRecordsWithoutSource(liveNames));
    return pruneUnreferencedAssets();
}

Expected<void> CloudSyncCoordinator::reconcileClip(const ClipItem& clip, QSet<QString>& liveNames)
{
    // Copies another machine handed over through the cross-device clipboard
    // are that machine's to sync.
    if (clip.isFromUniversalClipboard())
        return {};
    const QString name = prefixedSha256Name(CloudRecordKind::clip(), uuidString(clip.id()));
    const std::optional<CloudClip> journaled = journaledClip(m_entries.value(name).get());

    std::optional<ClipPayloadRef> sourceIcon;
    if (const std::optional<QByteArray> iconData = clip.sourceIconData()) {
        // Content-addressed: clips of one application share one icon file.
        auto named = m_iconFileNames.constFind(*iconData);
        if (named == m_iconFileNames.cend())
            named = m_iconFileNames.insert(*iconData, QStringLiteral("source-") + sha256Hex(*iconData) + QStringLiteral(".png"));
        sourceIcon = ClipPayloadRef { *named, iconData->size() };
        if (!m_vault->exists(sourceIcon->fileName))
            VORLEN_TRY(m_vault->writePayload(*iconData, sourceIcon->fileName, sourceIcon->byteCount));
    } else if (journaled && journaled->sourceBundleIdentifier == clip.sourceBundleIdentifier() && journaled->sourceName == clip.sourceName()) {
        // The icon bytes of a clip from another machine come as a payload of
        // their own: until then the body keeps naming it.
        sourceIcon = journaled->sourceIcon;
    }

    CloudClip body = CloudClip::initFromClipItem(clip, std::move(sourceIcon));
    if (journaled) {
        for (const CloudPortableFile& file : journaled->portableFiles) {
            const bool stillNamed = std::any_of(body.representations.cbegin(), body.representations.cend(),
                [&](const ClipRepresentation& representation) { return representation.payload == file.urlPayload; });
            if (stillNamed)
                body.portableFiles.append(file);
        }
    }
    liveNames.insert(name);
    VORLEN_TRY(stageLocalChange(name, CloudRecordKind::clip(), VORLEN_TRY(encodeSortedJSONClip(body)), clip.updatedAt()));

    const bool clipPending = m_entries.value(name)->pending();
    for (const ClipPayloadRef& ref : body.payloadReferences()) {
        const std::optional<qint64> count = cloudChunkCount(ref.byteCount);
        if (!count || !PayloadVault::isValidPayloadFileName(ref.fileName))
            return std::unexpected(CloudSyncError::invalidRecord());
        for (qint64 index = 0; index < *count; ++index) {
            const QString assetName = cloudAssetName(ref, index);
            if (m_entries.contains(assetName))
                continue;
            // A clip not pending went out before: only chunks whose payload
            // is here can follow it.
            if (clipPending || m_vault->exists(ref.fileName))
                insertEntry(assetName, CloudRecordKind::asset(), VORLEN_TRY(encodeSortedJSONChunk(CloudChunk { ref, index })));
        }
    }
    return {};
}

template <class Record, class IdOf, class MakeBody>
Expected<void> CloudSyncCoordinator::reconcileRecords(const QString& kind, QSet<QString>& liveNames, IdOf idOf, MakeBody makeBody)
{
    const QList<std::shared_ptr<Record>> records = VORLEN_TRY(m_context.fetch<Record>());
    for (const std::shared_ptr<Record>& record : records) {
        const QString name = prefixedSha256Name(kind, idOf(*record));
        liveNames.insert(name);
        auto [body, date] = makeBody(*record);
        VORLEN_TRY(stageLocalChange(name, kind, VORLEN_TRY(std::move(body)), date));
    }
    return {};
}

Expected<void> CloudSyncCoordinator::markRecordsWithoutSource(const QSet<QString>& liveNames)
{
    const QList<std::shared_ptr<CloudSyncEntry>> snapshot = m_entries.values();
    for (const std::shared_ptr<CloudSyncEntry>& entry : snapshot) {
        if (entry->kind() == CloudRecordKind::asset() || !entry->applied() || liveNames.contains(entry->name()))
            continue;
        CloudEnvelope envelope = VORLEN_TRY(CloudEnvelope::decode(entry->wireData()));
        if (envelope.deleted)
            continue;
        // The last body goes with the deletion: it names what was deleted.
        envelope.deleted = true;
        envelope.revision = VORLEN_TRY(nextRevision(0));
        entry->setWireData(VORLEN_TRY(encodeSortedJSON(envelope)));
        entry->setPending(true);
    }
    return {};
}

Expected<void> CloudSyncCoordinator::pruneUnreferencedAssets()
{
    QSet<QString> referenced;
    for (const std::shared_ptr<CloudSyncEntry>& entry : std::as_const(m_entries)) {
        if (entry->kind() != CloudRecordKind::clip())
            continue;
        const CloudEnvelope envelope = VORLEN_TRY(CloudEnvelope::decode(entry->wireData()));
        if (envelope.deleted)
            continue;
        const CloudClip body = VORLEN_TRY(CloudClip::decode(envelope.body));
        for (const ClipPayloadRef& ref : body.payloadReferences()) {
            const qint64 count = cloudChunkCount(ref.byteCount).value_or(0);
            for (qint64 index = 0; index < count; ++index)
                referenced.insert(cloudAssetName(ref, index));
        }
    }
    QList<CloudPendingRecordZoneChange> dropped;
    const QList<std::shared_ptr<CloudSyncEntry>> snapshot = m_entries.values();
    for (const std::shared_ptr<CloudSyncEntry>& entry : snapshot) {
        if (entry->kind() != CloudRecordKind::asset() || !entry->pending() || entry->systemFields() || referenced.contains(entry->name()))
            continue;
        m_entries.remove(entry->name());
        m_blockedNames.remove(entry->name());
        dropped.append(CloudPendingRecordZoneChange::saveRecord(recordID(entry->name())));
        m_context.remove(*entry);
    }
    if (!dropped.isEmpty() && m_engine)
        m_engine->state().removePendingRecordZoneChanges(dropped);
    return {};
}

} // namespace vorlen
