#include "store/ClipStore.h"

#include "model/ClipItem.h"
#include "model/DeletedCategoryItem.h"
#include "model/SyncedCategoryItem.h"
#include "model/UserPreferences.h"
#include "platform/ModelContext.h"

namespace vorlen {

namespace {

// Every representation has a sealed copy inside the record.
bool carriesEveryPayload(const ClipItem& clip)
{
    const QList<ClipRepresentation> representations = clip.representations();
    if (representations.isEmpty())
        return false;
    QSet<QString> copied;
    for (const SyncedClipPayload& payload : clip.syncedPayloads())
        copied.insert(payload.fileName);
    return std::all_of(representations.cbegin(), representations.cend(),
        [&](const ClipRepresentation& representation) { return copied.contains(representation.payload.fileName); });
}

} // namespace

ClipItemList ClipStore::syncableClips() const
{
    ClipItemList syncable;
    for (const ClipItemPtr& clip : m_clips) {
        if (!clip->isFromUniversalClipboard())
            syncable.append(clip);
    }
    return syncable;
}

qint64 ClipStore::syncablePayloadBytes() const
{
    qint64 total = 0;
    for (const ClipItemPtr& clip : syncableClips()) {
        if (m_usesCloudSyncV2) {
            total += clip->payloadByteCount();
        } else {
            for (const SyncedClipPayload& payload : clip->syncedPayloads())
                total += payload.encryptedData.size();
        }
    }
    return total;
}

int ClipStore::readySyncableClipTotal() const
{
    const ClipItemList syncable = syncableClips();
    if (m_usesCloudSyncV2)
        return int(syncable.size());
    return int(std::count_if(syncable.cbegin(), syncable.cend(),
        [](const ClipItemPtr& clip) { return carriesEveryPayload(*clip); }));
}

void ClipStore::setICloudSyncEnabled(bool enabled)
{
    if (m_preferences.iCloudSyncEnabled() == enabled)
        return;
    m_preferences.setICloudSyncEnabled(enabled);
    if (!enabled) {
        m_iCloudSyncConfigured = false;
        if (m_cloudSync)
            m_cloudSync->stop();
        setICloudSyncPhase(ICloudSyncPhase::off());
        return;
    }
    // The recovery database and a coordinator that failed to set up keep sync
    // off for this run, whatever the switch says.
    m_iCloudSyncConfigured = m_cloudSync != nullptr && !isCloudSyncBlocked();
    prepareForICloudSync();
    scheduleCloudSyncStart();
}

int ClipStore::prepareForICloudSync()
{
    if (m_usesCloudSyncV2) {
        flushPendingSave();
        saveContext();
        return int(m_clips.size());
    }

    // Without the drive sync the payloads travel inside the records: attach
    // them now, and mirror the folder list into its records.
    bool changed = false;
    int ready = 0;
    for (const ClipItemPtr& clip : m_clips) {
        if (attachSyncedPayloadCopies(*clip))
            changed = true;
        if (carriesEveryPayload(*clip))
            ++ready;
    }
    if (syncFolders(m_preferences.categories(), false))
        changed = true;
    if (changed) {
        m_preferences.setLastICloudSyncPreparedAt(m_clock.now());
        refreshICloudSyncPhase();
        flushPendingSave();
        saveContext();
    }
    reloadClips(false, false);
    return ready;
}

int ClipStore::syncNow()
{
    if (!m_iCloudSyncConfigured)
        return 0;
    flushPendingSave();
    saveContext();
    // The save already asked for a pass; this asks for one more after it.
    if (m_cloudSync)
        m_cloudSync->requestSync();
    return int(m_clips.size());
}

std::pair<int, int> ClipStore::cleanUpSyncedPayloads()
{
    ClipItemList candidates;
    for (const ClipItemPtr& clip : m_clips) {
        if (!clip->syncedPayloads().isEmpty())
            candidates.append(clip);
    }
    bool changed = false;
    for (const ClipItemPtr& clip : candidates) {
        if (clip->isDeleted() || clip->syncedPayloads().isEmpty())
            continue;
        // Leaves the JSON of an empty list, not an absent field.
        if (clip->setSyncedPayloads({}))
            changed = true;
    }

    if (m_usesCloudSyncV2) {
        if (changed) {
            flushPendingSave();
            saveContext();
        }
        return { int(candidates.size()), 0 };
    }

    int folderRecords = 0;
    bool removedAny = false;
    if (auto records = m_context->fetch<SyncedCategoryItem>()) {
        for (const std::shared_ptr<SyncedCategoryItem>& record : *records) {
            m_context->remove(*record);
            ++folderRecords;
            removedAny = true;
        }
    }
    if (auto tombstones = m_context->fetch<DeletedCategoryItem>()) {
        for (const std::shared_ptr<DeletedCategoryItem>& tombstone : *tombstones) {
            m_context->remove(*tombstone);
            removedAny = true;
        }
    }
    if (!removedAny && !changed) {
        emit clipsChanged();
    } else {
        flushPendingSave();
        saveContext();
        reloadClips(false, false);
    }
    return { int(candidates.size()), folderRecords };
}

} // namespace vorlen
