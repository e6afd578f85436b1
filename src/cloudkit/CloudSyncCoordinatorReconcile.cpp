// The local reconcile: the store's clips, folders and tombstones become
// journal revisions, every payload a clip needs becomes chunk entries, and
// records without a local source become deletions.
//
// Every pass starts with it, on the main thread, over the whole store. So
// that an unchanged history costs a look-up per record rather than decoding
// and encoding every body again, what it learns is kept, each fact tied to
// the exact inputs it came from: an entry's decoded envelope to the entry's
// bytes, a clip's body to the clip's change stamp and the bytes its entry
// held after staging. A fact whose inputs moved is worked out afresh, so the
// outcome is always the one a reconcile from nothing would reach.

#include "cloudkit/CloudSyncCoordinator.h"

#include "cloudkit/CloudRecordKeys.h"
#include "model/ClipItem.h"
#include "model/CloudSyncCheckpoint.h"
#include "model/CloudSyncEntry.h"
#include "model/CloudSyncError.h"
#include "model/DeletedCategoryItem.h"
#include "model/DeletedClipFingerprint.h"
#include "model/PayloadVault.h"
#include "model/SyncedCategoryItem.h"
#include "platform/persistence/ModelContext.h"
#include "platform/Sha256.h"
#include "platform/Uuid.h"
#include "sync/CloudChunk.h"
#include "sync/CloudClip.h"
#include "sync/CloudFolder.h"
#include "sync/CloudLegacyDeletion.h"
#include "sync/CloudRecordName.h"
#include "sync/CloudSyncJournal.h"

#include <algorithm>

namespace vorlen {

namespace {

// The identity-only body of a record whose last body is `body`.
Expected<QByteArray> bodyNamingOnly(const QString& kind, const QByteArray& body)
{
    QString identity;
    if (kind == CloudRecordKind::clip())
        identity = uuidString(VORLEN_TRY(CloudClip::decode(body)).id);
    else if (kind == CloudRecordKind::folder())
        identity = VORLEN_TRY(CloudFolder::decode(body)).category.id;
    else
        identity = VORLEN_TRY(CloudLegacyDeletion::decode(body)).value;
    return CloudSyncJournal::bodyNamingOnly(kind, identity);
}

// Byte equality that does not scan a buffer shared with itself.
bool sameBytes(const QByteArray& a, const QByteArray& b)
{
    return a.size() == b.size() && (a.constData() == b.constData() || a == b);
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

CloudSyncCoordinator::DecodedEntry& CloudSyncCoordinator::decoded(const CloudSyncEntry& entry)
{
    const QByteArray wire = entry.wireData();
    DecodedEntry& known = m_decodedEntries[entry.name()];
    if (!known.envelope || !sameBytes(known.wire, wire)) {
        known = DecodedEntry { wire, CloudEnvelope::decode(wire), std::nullopt };
    }
    return known;
}

// Remembers an envelope just written, so it is not decoded back.
void CloudSyncCoordinator::rememberWritten(const CloudSyncEntry& entry, CloudEnvelope envelope)
{
    m_decodedEntries.insert(entry.name(), DecodedEntry { entry.wireData(), std::move(envelope), std::nullopt });
}

const Expected<CloudClip>& CloudSyncCoordinator::decodedClip(DecodedEntry& entry)
{
    if (!entry.clip)
        entry.clip = entry.envelope->has_value() ? CloudClip::decode((*entry.envelope)->body) : std::unexpected(entry.envelope->error());
    return *entry.clip;
}

// The icon's file is written when it is not in the vault; each file is
// looked for once per reconcile.
Expected<void> CloudSyncCoordinator::keepSourceIcon(const ClipPayloadRef& icon, const ClipItem& clip)
{
    if (m_iconFilesHere.contains(icon.fileName))
        return {};
    if (!m_vault->exists(icon.fileName))
        VORLEN_TRY(m_vault->writePayload(clip.sourceIconData().value_or(QByteArray()), icon.fileName, icon.byteCount));
    m_iconFilesHere.insert(icon.fileName);
    return {};
}

const QStringList* CloudSyncCoordinator::chunkNames(const ClipPayloadRef& ref)
{
    if (const auto found = m_chunkNames.constFind(ref); found != m_chunkNames.cend())
        return &*found;
    const std::optional<qint64> count = cloudChunkCount(ref.byteCount);
    if (!count || !PayloadVault::isValidPayloadFileName(ref.fileName))
        return nullptr;
    QStringList names;
    if (const auto earlier = m_earlierChunkNames.constFind(ref); earlier != m_earlierChunkNames.cend()) {
        names = *earlier;
    } else {
        names.reserve(*count);
        for (qint64 index = 0; index < *count; ++index)
            names.append(m_keys->assetName(ref, index));
    }
    return &*m_chunkNames.insert(ref, std::move(names));
}

Expected<void> CloudSyncCoordinator::stageLocalChange(const QString& name, const QString& kind, const QByteArray& body, Date date)
{
    if (const std::shared_ptr<CloudSyncEntry> entry = m_entries.value(name)) {
        const Expected<CloudEnvelope>& envelope = *decoded(*entry).envelope;
        if (!envelope)
            return std::unexpected(envelope.error());
        if (sameBytes(envelope->body, body) && !envelope->deleted)
            return {};
        // An entry holding a remote revision not yet applied is staged once
        // that revision is in the store.
        if (!entry->applied())
            return {};
        const CloudEnvelope staged { CloudEnvelope::currentVersion, VORLEN_TRY(nextRevision(0)), false, body };
        entry->setWireData(VORLEN_TRY(encodeSortedJSON(staged)));
        entry->setPending(true);
        rememberWritten(*entry, staged);
        return {};
    }
    const CloudEnvelope staged { CloudEnvelope::currentVersion, VORLEN_TRY(nextRevision(CloudSyncJournal::revisionFloor(date))), false, body };
    rememberWritten(*insertEntry(name, kind, VORLEN_TRY(encodeSortedJSON(staged))), staged);
    return {};
}

Expected<void> CloudSyncCoordinator::reconcileLocalStore()
{
    if (m_applyingRemote)
        return {};
    ++m_reconcileRun;
    m_earlierChunkNames = std::exchange(m_chunkNames, {});
    m_iconFilesHere.clear();
    QSet<QString> liveNames;
    const QList<std::shared_ptr<ClipItem>> clips = VORLEN_TRY(m_context.fetch<ClipItem>());
    liveNames.reserve(m_entries.size() + clips.size());
    for (const std::shared_ptr<ClipItem>& clip : clips)
        VORLEN_TRY(reconcileClip(*clip, liveNames));
    m_stagedClips.removeIf([&](const auto& staged) { return staged.value().seenInRun != m_reconcileRun; });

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
    VORLEN_TRY(pruneUnreferencedAssets());
    m_earlierChunkNames.clear();
    m_decodedEntries.removeIf([&](const auto& known) { return !m_entries.contains(known.key()); });
    return {};
}

Expected<void> CloudSyncCoordinator::reconcileClip(const ClipItem& clip, QSet<QString>& liveNames)
{
    // Copies another machine handed over through the cross-device clipboard
    // are that machine's to sync.
    if (clip.isFromUniversalClipboard())
        return {};
    StagedClip& staged = m_stagedClips[clip.id()];
    if (staged.name.isEmpty())
        staged.name = m_keys->recordName(CloudRecordKind::clip(), uuidString(clip.id()));
    staged.seenInRun = m_reconcileRun;
    const QString name = staged.name;
    liveNames.insert(name);

    std::shared_ptr<CloudSyncEntry> entry = m_entries.value(name);
    // The body is built from the clip and the journaled body: with neither
    // changed since it was last staged, staging it again changes nothing.
    const bool unchanged
        = staged.stamp == clip.changeStamp() && entry && entry->applied() == staged.applied && sameBytes(entry->wireData(), staged.wire);
    // The clip's own icon, in the vault under a name made of its bytes, which
    // clips of one application share.
    std::optional<ClipPayloadRef> ownIcon = unchanged ? staged.ownIcon : std::nullopt;
    if (!unchanged) {
        if (const std::optional<QByteArray> iconData = clip.sourceIconData()) {
            auto named = m_iconFileNames.constFind(*iconData);
            if (named == m_iconFileNames.cend())
                named = m_iconFileNames.insert(*iconData, QStringLiteral("source-") + sha256Hex(*iconData) + QStringLiteral(".png"));
            ownIcon = ClipPayloadRef { *named, iconData->size() };
        }
    }
    if (ownIcon)
        VORLEN_TRY(keepSourceIcon(*ownIcon, clip));

    if (!unchanged) {
        staged.stamp = 0;
        staged.ownIcon = ownIcon;
        std::optional<ClipPayloadRef> sourceIcon = ownIcon;
        std::optional<CloudClip> journaled;
        if (entry) {
            if (const Expected<CloudClip>& body = decodedClip(decoded(*entry)))
                journaled = *body;
        }
        // The icon bytes of a clip from another machine come as a payload of
        // their own: until then the body keeps naming it.
        if (!sourceIcon && journaled && journaled->sourceBundleIdentifier == clip.sourceBundleIdentifier()
            && journaled->sourceName == clip.sourceName())
            sourceIcon = journaled->sourceIcon;

        CloudClip body = CloudClip::initFromClipItem(clip, std::move(sourceIcon));
        if (journaled) {
            for (const CloudPortableFile& file : journaled->portableFiles) {
                const bool stillNamed = std::any_of(body.representations.cbegin(), body.representations.cend(),
                    [&](const ClipRepresentation& representation) { return representation.payload == file.urlPayload; });
                if (stillNamed)
                    body.portableFiles.append(file);
            }
        }
        VORLEN_TRY(stageLocalChange(name, CloudRecordKind::clip(), VORLEN_TRY(encodeSortedJSONClip(body)), clip.updatedAt()));
        entry = m_entries.value(name);
        staged.references = body.payloadReferences();
        staged.wire = entry->wireData();
        staged.applied = entry->applied();
        staged.stamp = clip.changeStamp();
    }

    const bool clipPending = entry->pending();
    for (const ClipPayloadRef& ref : std::as_const(staged.references)) {
        const QStringList* names = chunkNames(ref);
        if (!names)
            return std::unexpected(CloudSyncError::invalidRecord());
        for (qint64 index = 0; index < names->size(); ++index) {
            if (m_entries.contains(names->at(index)))
                continue;
            // A clip not pending went out before: only chunks whose payload
            // is here can follow it.
            if (clipPending || ref.heldBytes || m_vault->exists(ref.fileName))
                insertEntry(names->at(index), CloudRecordKind::asset(), VORLEN_TRY(encodeSortedJSONChunk(CloudChunk { ref, index })));
        }
    }
    return {};
}

template <class Record, class IdOf, class MakeBody>
Expected<void> CloudSyncCoordinator::reconcileRecords(const QString& kind, QSet<QString>& liveNames, IdOf idOf, MakeBody makeBody)
{
    const QList<std::shared_ptr<Record>> records = VORLEN_TRY(m_context.fetch<Record>());
    for (const std::shared_ptr<Record>& record : records) {
        const QString name = m_keys->recordName(kind, idOf(*record));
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
        const Expected<CloudEnvelope>& stored = *decoded(*entry).envelope;
        if (!stored)
            return std::unexpected(stored.error());
        if (stored->deleted)
            continue;
        CloudEnvelope envelope = *stored;
        // The deletion names what was deleted and nothing more: a machine
        // that joins later learns no title, link or file name of it.
        envelope.body = VORLEN_TRY(bodyNamingOnly(entry->kind(), envelope.body));
        envelope.deleted = true;
        envelope.revision = VORLEN_TRY(nextRevision(0));
        entry->setWireData(VORLEN_TRY(encodeSortedJSON(envelope)));
        entry->setPending(true);
        rememberWritten(*entry, std::move(envelope));
    }
    return {};
}

Expected<void> CloudSyncCoordinator::forEachLiveClipBody(const std::function<void(const CloudClip&)>& visit)
{
    for (const std::shared_ptr<CloudSyncEntry>& entry : std::as_const(m_entries)) {
        if (entry->kind() != CloudRecordKind::clip())
            continue;
        DecodedEntry& known = decoded(*entry);
        const Expected<CloudEnvelope>& envelope = *known.envelope;
        if (!envelope)
            return std::unexpected(envelope.error());
        if (envelope->deleted)
            continue;
        const Expected<CloudClip>& body = decodedClip(known);
        if (!body)
            return std::unexpected(body.error());
        visit(*body);
    }
    return {};
}

Expected<void> CloudSyncCoordinator::pruneUnreferencedAssets()
{
    QSet<QString> referenced;
    VORLEN_TRY(forEachLiveClipBody([&](const CloudClip& body) {
        for (const ClipPayloadRef& ref : body.payloadReferences()) {
            if (const QStringList* names = chunkNames(ref)) {
                for (const QString& name : *names)
                    referenced.insert(name);
            }
        }
    }));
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
