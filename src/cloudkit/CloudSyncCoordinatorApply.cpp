// Remote changes come home in two steps: a fetched record is checked and
// merged into its journal entry (a chunk instead goes to the vault through
// the worker), and a separate step writes every entry holding a remote
// revision into the store. Both stop at the first record or entry that
// fails, before it changes anything, and pass the error on: the event
// handling stops sync with it. Nothing here saves.

#include "cloudkit/CloudSyncCoordinator.h"

#include "cloudkit/CloudRecordKeys.h"
#include "cloudkit/CloudRecordLayout.h"
#include "model/ClipItem.h"
#include "model/CloudSyncCheckpoint.h"
#include "model/CloudSyncEntry.h"
#include "model/CloudSyncError.h"
#include "model/DeletedCategoryItem.h"
#include "model/DeletedClipFingerprint.h"
#include "model/PayloadVault.h"
#include "model/SyncedCategoryItem.h"
#include "platform/persistence/ModelContext.h"
#include "platform/Uuid.h"
#include "store/database/PayloadFiles.h"
#include "sync/CloudChunk.h"
#include "sync/CloudFolder.h"
#include "sync/CloudLegacyDeletion.h"
#include "sync/CloudRecordName.h"

#include <QCoro/QCoroFuture>
#include <QScopeGuard>

#include <algorithm>

namespace vorlen {

namespace {

template <class Row, class Key>
using CloudRowsByKey = QHash<Key, QList<std::shared_ptr<Row>>>;

// The rows of one type grouped by key in fetch order, read on first need.
template <class Row, class Key, class KeyOf>
Expected<CloudRowsByKey<Row, Key>*> cloudRowsByKey(ModelContext& context, std::optional<CloudRowsByKey<Row, Key>>& held, KeyOf keyOf)
{
    if (!held) {
        const QList<std::shared_ptr<Row>> rows = VORLEN_TRY(context.fetch<Row>());
        CloudRowsByKey<Row, Key> grouped;
        grouped.reserve(rows.size());
        for (const std::shared_ptr<Row>& row : rows)
            grouped[keyOf(*row)].append(row);
        held = std::move(grouped);
    }
    return &*held;
}

// A tombstone revision: a deleted one removes every tombstone of its value,
// a live one keeps the later date on the first or makes one.
template <class Row, class KeyOf, class Make>
Expected<void> applyCloudTombstone(ModelContext& context, const CloudEnvelope& envelope, std::optional<CloudRowsByKey<Row, QString>>& held,
    KeyOf keyOf, Make make)
{
    const CloudLegacyDeletion deletion = VORLEN_TRY(CloudLegacyDeletion::decode(envelope.body));
    CloudRowsByKey<Row, QString>* rows = VORLEN_TRY((cloudRowsByKey<Row, QString>(context, held, keyOf)));
    QList<std::shared_ptr<Row>>& matches = (*rows)[deletion.value];
    if (envelope.deleted) {
        for (const std::shared_ptr<Row>& match : std::as_const(matches))
            context.remove(*match);
        matches.clear();
        return {};
    }
    if (!matches.isEmpty()) {
        matches.first()->touch(deletion.deletedAt);
        return {};
    }
    std::shared_ptr<Row> made = make(deletion.value, deletion.deletedAt);
    context.insert(made);
    matches.append(std::move(made));
    return {};
}

bool isMetadataKind(const QString& kind)
{
    return kind == CloudRecordKind::clip() || kind == CloudRecordKind::folder() || kind == CloudRecordKind::fingerprintDeletion()
        || kind == CloudRecordKind::folderDeletion();
}

bool namesPayload(const CloudClip& clip, const ClipPayloadRef& payload)
{
    return clip.sourceIcon == payload
        || std::any_of(clip.representations.cbegin(), clip.representations.cend(),
            [&](const ClipRepresentation& representation) { return representation.payload == payload; })
        || std::any_of(clip.portableFiles.cbegin(), clip.portableFiles.cend(),
            [&](const CloudPortableFile& file) { return file.archive == payload; });
}

} // namespace

// The store's records an apply run touches, each type read once per run.
struct CloudSyncCoordinator::LocalRecords {
    std::optional<CloudRowsByKey<ClipItem, QUuid>> clips;
    std::optional<CloudRowsByKey<SyncedCategoryItem, QString>> folders;
    std::optional<CloudRowsByKey<DeletedClipFingerprint, QString>> fingerprintTombstones;
    std::optional<CloudRowsByKey<DeletedCategoryItem, QString>> folderTombstones;
};

// ---------------------------------------------------------------------------
// Fetched records into the journal

QCoro::Task<Expected<void>> CloudSyncCoordinator::applyFetchedRecord(CloudRecord record)
{
    const std::shared_ptr<CloudSyncCoordinator> self = shared_from_this();
    const std::optional<QByteArray> data = CloudRecordLayout::data(record, *m_keys);
    const std::optional<QString> kind = CloudRecordLayout::kind(record);
    if (record.recordID().zoneID != zoneID() || !data || !kind)
        co_return std::unexpected(CloudSyncError::invalidRecord());
    if (*kind == CloudRecordKind::asset()) {
        QCoro::Task<Expected<void>> applying = applyFetchedAsset(record, *data);
        const Expected<void> applied = co_await std::move(applying);
        co_return applied;
    }
    co_return applyFetchedEnvelope(record, *kind, *data);
}

QCoro::Task<Expected<void>> CloudSyncCoordinator::applyFetchedAsset(const CloudRecord& record, const QByteArray& data)
{
    const std::optional<QString> file = CloudRecordLayout::contentFile(record);
    if (record.recordType() != CloudRecordLayout::assetRecordType() || !file || !record.encryptedValue(CloudRecordLayout::sha256Field()))
        co_return std::unexpected(CloudSyncError::missingAsset());
    // A digest that does not open was not sealed by a computer of this user.
    const std::optional<QString> sha256 = CloudRecordLayout::sha256(record, *m_keys);
    if (!sha256)
        co_return std::unexpected(CloudSyncError::invalidRecord());
    const Expected<CloudChunk> chunk = CloudChunk::decode(data);
    if (!chunk)
        co_return std::unexpected(chunk.error());
    if (const Expected<void> valid = validateCloudChunk(chunk->payload, chunk->index); !valid)
        co_return std::unexpected(valid.error());
    const QString name = m_keys->assetName(chunk->payload, chunk->index);
    if (record.recordID().recordName != name)
        co_return std::unexpected(CloudSyncError::invalidRecord());

    QFuture<Expected<void>> receiving = m_worker->receiveChunk(*chunk, *file, *sha256);
    const Expected<void> received = co_await receiving;
    if (!received)
        co_return std::unexpected(received.error());

    std::shared_ptr<CloudSyncEntry> entry = m_entries.value(name);
    if (!entry)
        entry = insertEntry(name, CloudRecordKind::asset(), data);
    entry->setPending(false);
    entry->setSystemFields(record.encodeSystemFields());
    m_remoteChanged = true;
    noteArrivedPayload(chunk->payload);
    co_return {};
}

// The clips that name an arriving payload changed; one whose icon it is gets
// applied again, which loads the icon.
void CloudSyncCoordinator::noteArrivedPayload(const ClipPayloadRef& payload)
{
    for (const std::shared_ptr<CloudSyncEntry>& entry : std::as_const(m_entries)) {
        if (entry->kind() != CloudRecordKind::clip())
            continue;
        DecodedEntry& known = decoded(*entry);
        if (!known.envelope->has_value())
            continue;
        const Expected<CloudClip>& clip = decodedClip(known);
        if (!clip || !namesPayload(*clip, payload))
            continue;
        m_changedClipIDs.insert(clip->id);
        if (clip->sourceIcon == payload)
            entry->setApplied(false);
    }
}

Expected<void> CloudSyncCoordinator::applyFetchedEnvelope(const CloudRecord& record, const QString& kind, const QByteArray& data)
{
    if (record.recordType() != CloudRecordLayout::metadataRecordType() || !isMetadataKind(kind))
        return std::unexpected(CloudSyncError::invalidRecord());
    const CloudEnvelope incoming = VORLEN_TRY(CloudEnvelope::decode(data));
    if (incoming.version != CloudEnvelope::currentVersion)
        return std::unexpected(CloudSyncError::unsupportedVersion());
    // A counter beyond what this machine's clock can count on from would stop
    // every later local change: such a record is refused, as the folder sync
    // refuses it.
    if (!incoming.revision.hasReadableCounter())
        return std::unexpected(CloudSyncError::invalidRecord());
    if (incoming.revision.counter > m_checkpoint->clock())
        m_checkpoint->setClock(incoming.revision.counter);

    const QString& name = record.recordID().recordName;
    const QByteArray systemFields = record.encodeSystemFields();
    std::shared_ptr<CloudSyncEntry> entry = m_entries.value(name);
    if (!entry) {
        entry = insertEntry(name, kind, data);
        entry->setPending(false);
        entry->setApplied(false);
        entry->setSystemFields(systemFields);
        return {};
    }
    const CloudEnvelope stored = VORLEN_TRY(CloudEnvelope::decode(entry->wireData()));
    if (stored.revision < incoming.revision) {
        entry->setWireData(VORLEN_TRY(encodeSortedJSON(incoming)));
        entry->setApplied(false);
        entry->setPending(false);
    } else {
        // This machine's revision is newer (it goes out again, over the
        // server's record) or is the very one the server holds.
        entry->setPending(stored != incoming);
    }
    entry->setSystemFields(systemFields);
    return {};
}

// ---------------------------------------------------------------------------
// Journal into the store

Expected<void> CloudSyncCoordinator::applyRemoteEntries()
{
    // The reconcile stands still meanwhile, so none of this is journaled back.
    m_applyingRemote = true;
    const auto applyingEnds = qScopeGuard([this] { m_applyingRemote = false; });
    LocalRecords records;
    for (const std::shared_ptr<CloudSyncEntry>& entry : std::as_const(m_entries)) {
        if (entry->applied() || entry->kind() == CloudRecordKind::asset())
            continue;
        const CloudEnvelope envelope = VORLEN_TRY(CloudEnvelope::decode(entry->wireData()));
        m_remoteChanged = true;
        const QString& kind = entry->kind();
        if (kind == CloudRecordKind::clip()) {
            VORLEN_TRY(applyClipEntry(*entry, envelope, records));
        } else if (kind == CloudRecordKind::folder()) {
            VORLEN_TRY(applyFolderEntry(*entry, envelope, records));
        } else if (kind == CloudRecordKind::fingerprintDeletion()) {
            VORLEN_TRY(applyCloudTombstone<DeletedClipFingerprint>(m_context, envelope, records.fingerprintTombstones,
                [](const DeletedClipFingerprint& row) { return row.fingerprintValue(); }, &DeletedClipFingerprint::make));
        } else if (kind == CloudRecordKind::folderDeletion()) {
            VORLEN_TRY(applyCloudTombstone<DeletedCategoryItem>(m_context, envelope, records.folderTombstones,
                [](const DeletedCategoryItem& row) { return row.id(); }, &DeletedCategoryItem::make));
        } else {
            return std::unexpected(CloudSyncError::invalidRecord());
        }
        entry->setApplied(true);
    }
    return {};
}

Expected<void> CloudSyncCoordinator::applyClipEntry(const CloudSyncEntry& entry, const CloudEnvelope& envelope, LocalRecords& records)
{
    const CloudClip clip = VORLEN_TRY(CloudClip::decode(envelope.body));
    if (entry.name() != m_keys->recordName(CloudRecordKind::clip(), uuidString(clip.id)))
        return std::unexpected(CloudSyncError::invalidRecord());
    // What the sender may send is what the reconcile here can cut into
    // chunks: a safe name and at most 2 GiB. Anything else is refused now,
    // before it could stop every later reconcile.
    for (const ClipPayloadRef& ref : clip.payloadReferences())
        VORLEN_TRY(validateCloudChunk(ref, 0));
    m_changedClipIDs.insert(clip.id);

    CloudRowsByKey<ClipItem, QUuid>* clips
        = VORLEN_TRY((cloudRowsByKey<ClipItem, QUuid>(m_context, records.clips, [](const ClipItem& row) { return row.id(); })));
    QList<std::shared_ptr<ClipItem>>& sameID = (*clips)[clip.id];
    std::shared_ptr<ClipItem> local = sameID.value(0);
    if (envelope.deleted) {
        if (local) {
            removeClipWithFiles(*local);
            sameID.removeFirst();
        }
        return {};
    }
    if (!local) {
        local = ClipItem::initFromSnapshot(clip.makeSnapshot());
        m_context.insert(local);
        sameID.append(local);
    }
    clip.writeTo(*local);
    // An icon not here yet leaves the one the clip shows; its arrival applies
    // the entry again.
    if (clip.sourceIcon) {
        if (Expected<QByteArray> icon = m_vault->payloadData(*clip.sourceIcon))
            local->setSourceIcon(std::move(*icon));
    }
    return {};
}

// As a deletion here does: the clip's payload files, and the chunks they
// came in, go once the removal is saved.
void CloudSyncCoordinator::removeClipWithFiles(ClipItem& clip)
{
    QStringList files;
    for (const ClipRepresentation& representation : clip.representations()) {
        files.append(representation.payload.fileName);
        const qint64 chunks = cloudChunkCount(representation.payload.byteCount).value_or(0);
        for (qint64 index = 0; index < chunks; ++index)
            files.append(m_keys->assetName(representation.payload, index) + QStringLiteral(".chunk"));
    }
    m_payloadFiles->removeAfterSave(files);
    m_context.remove(clip);
}

Expected<void> CloudSyncCoordinator::applyFolderEntry(const CloudSyncEntry& entry, const CloudEnvelope& envelope, LocalRecords& records)
{
    const CloudFolder folder = VORLEN_TRY(CloudFolder::decode(envelope.body));
    if (entry.name() != m_keys->recordName(CloudRecordKind::folder(), folder.category.id))
        return std::unexpected(CloudSyncError::invalidRecord());
    CloudRowsByKey<SyncedCategoryItem, QString>* folders = VORLEN_TRY(
        (cloudRowsByKey<SyncedCategoryItem, QString>(m_context, records.folders, [](const SyncedCategoryItem& row) { return row.id(); })));
    QList<std::shared_ptr<SyncedCategoryItem>>& sameID = (*folders)[folder.category.id];
    std::shared_ptr<SyncedCategoryItem> local = sameID.value(0);
    if (envelope.deleted) {
        if (local) {
            m_context.remove(*local);
            sameID.removeFirst();
        }
        return {};
    }
    const Date now = m_clock.now();
    if (!local) {
        local = SyncedCategoryItem::initFromCategory(folder.category, folder.sortOrder, folder.sortKey, now);
        m_context.insert(local);
        sameID.append(local);
    }
    local->apply(folder.category, folder.sortOrder, folder.sortKey, now);
    local->setUpdatedAt(folder.updatedAt);
    return {};
}

// ---------------------------------------------------------------------------
// Portable files

QCoro::Task<Expected<void>> CloudSyncCoordinator::restorePortableFiles()
{
    const std::shared_ptr<CloudSyncCoordinator> self = shared_from_this();
    // Gathered first: the journal may change while a restore waits.
    QList<CloudPortableFile> files;
    const Expected<void> gathered = forEachLiveClipBody([&](const CloudClip& body) { files.append(body.portableFiles); });
    if (!gathered)
        co_return std::unexpected(gathered.error());
    for (const CloudPortableFile& file : std::as_const(files)) {
        // An archive still on its way is restored by a later pass.
        if (!m_vault->exists(file.archive.fileName))
            continue;
        QFuture<Expected<CloudAssetWorker::RestoreOutcome>> restoring = m_worker->restorePortableFile(file);
        const Expected<CloudAssetWorker::RestoreOutcome> restored = co_await restoring;
        if (!restored)
            co_return std::unexpected(restored.error());
    }
    co_return {};
}

} // namespace vorlen
