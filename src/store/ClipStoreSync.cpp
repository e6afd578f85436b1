#include "store/ClipStore.h"

#include "model/ClipItem.h"
#include "model/SyncedCategoryItem.h"
#include "model/UserPreferences.h"
#include "platform/ModelContext.h"
#include "store/ClipStorePrivate.h"

namespace vorlen {

ClipSyncCounts ClipStore::syncCounts() const
{
    ClipSyncCounts counts;
    for (const ClipItemPtr& clip : d->clips) {
        if (clip->isFromUniversalClipboard())
            continue;
        ++counts.clips;
        counts.payloadBytes += clip->payloadByteCount();
    }
    // A failed fetch counts as no records; nothing is shown for it.
    counts.folderRecords = int(d->context->fetchCount<SyncedCategoryItem>().value_or(0));
    return counts;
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
    // The launch did not ask whether every row opens while sync was off.
    if (d->cloudSync && !isCloudSyncBlocked() && pauseSyncOverUnopenedRows())
        return;
    // The recovery database and a coordinator that failed to set up keep sync
    // off for this run, whatever the switch says.
    d->iCloudSyncConfigured = d->cloudSync != nullptr && !isCloudSyncBlocked();
    prepareForICloudSync();
    scheduleCloudSyncStart();
}

void ClipStore::prepareForICloudSync()
{
    flushPendingSave();
    saveContext();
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

} // namespace vorlen
