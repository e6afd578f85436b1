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
    for (const ClipItemPtr& clip : d->clips) {
        if (!clip->isFromUniversalClipboard())
            syncable.append(clip);
    }
    return syncable;
}

qint64 ClipStore::syncablePayloadBytes() const
{
    qint64 total = 0;
    for (const ClipItemPtr& clip : syncableClips()) {
        if (d->usesCloudSyncV2) {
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
    if (d->usesCloudSyncV2)
        return int(syncable.size());
    return int(std::count_if(syncable.cbegin(), syncable.cend(),
        [](const ClipItemPtr& clip) { return carriesEveryPayload(*clip); }));
}

void ClipStore::setICloudSyncEnabled(bool enabled)
{
    if (d->preferences.iCloudSyncEnabled() == enabled)
        return;
    d->preferences.setICloudSyncEnabled(enabled);
    if (!enabled) {
        d->iCloudSyncConfigured = false;
        if (d->cloudSync)
            d->cloudSync->stop();
        setICloudSyncPhase(ICloudSyncPhase::off());
        return;
    }
    if (!d->inMemory)
        removeUntouchedDemoClips();
    // The recovery database and a coordinator that failed to set up keep sync
    // off for this run, whatever the switch says.
    d->iCloudSyncConfigured = d->cloudSync != nullptr && !isCloudSyncBlocked();
    prepareForICloudSync();
    scheduleCloudSyncStart();
}

int ClipStore::prepareForICloudSync()
{
    if (d->usesCloudSyncV2) {
        flushPendingSave();
        saveContext();
        return int(d->clips.size());
    }

    // Without the drive sync the payloads travel inside the records: attach
    // them now, and mirror the folder list into its records.
    bool changed = false;
    int ready = 0;
    for (const ClipItemPtr& clip : d->clips) {
        if (attachSyncedPayloadCopies(*clip))
            changed = true;
        if (carriesEveryPayload(*clip))
            ++ready;
    }
    if (syncFolders(d->preferences.categories(), false))
        changed = true;
    if (changed) {
        d->preferences.setLastICloudSyncPreparedAt(d->clock.now());
        refreshICloudSyncPhase();
        flushPendingSave();
        saveContext();
    }
    reloadClips(false, false);
    return ready;
}

int ClipStore::syncNow()
{
    if (!d->iCloudSyncConfigured)
        return 0;
    flushPendingSave();
    saveContext();
    // The save already asked for a pass; this asks for one more after it.
    if (d->cloudSync)
        d->cloudSync->requestSync();
    return int(d->clips.size());
}

std::pair<int, int> ClipStore::cleanUpSyncedPayloads()
{
    ClipItemList candidates;
    for (const ClipItemPtr& clip : d->clips) {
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

    if (d->usesCloudSyncV2) {
        if (changed) {
            flushPendingSave();
            saveContext();
        }
        return { int(candidates.size()), 0 };
    }

    int folderRecords = 0;
    bool removedAny = false;
    if (auto records = d->context->fetch<SyncedCategoryItem>()) {
        for (const std::shared_ptr<SyncedCategoryItem>& record : *records) {
            d->context->remove(*record);
            ++folderRecords;
            removedAny = true;
        }
    }
    if (auto tombstones = d->context->fetch<DeletedCategoryItem>()) {
        for (const std::shared_ptr<DeletedCategoryItem>& tombstone : *tombstones) {
            d->context->remove(*tombstone);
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
