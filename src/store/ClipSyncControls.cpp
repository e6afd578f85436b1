#include "store/ClipSyncControls.h"

#include "model/ClipItem.h"
#include "model/SyncedCategoryItem.h"
#include "model/UserPreferences.h"
#include "platform/persistence/ModelContext.h"
#include "store/ClipStoreState.h"
#include "store/demo/DemoClipSeeder.h"

#include <algorithm>
#include <iterator>

namespace vorlen {

ClipSyncControls::ClipSyncControls(ClipStoreState& state, ClipStoreHost& host)
    : m_host(host)
    , d(&state)
{
}

const ICloudSyncPhase& ClipSyncControls::iCloudSyncPhase() const { return d->iCloudSyncPhase; }
bool ClipSyncControls::iCloudSyncConfigured() const { return d->iCloudSyncConfigured; }
ICloudDriveSyncCoordinating* ClipSyncControls::cloudSync() const { return d->cloudSync.get(); }
bool ClipSyncControls::usesRecoveryStore() const { return d->usesRecoveryStore; }
bool ClipSyncControls::isCloudSyncBlocked() const { return d->isCloudSyncBlocked(); }
qint64 ClipSyncControls::cloudContentGeneration() const { return d->cloudContentGeneration; }
const QSet<QUuid>& ClipSyncControls::cloudChangedClipIDs() const { return d->cloudChangedClipIDs; }

ClipSyncCounts ClipSyncControls::syncCounts() const
{
    ClipSyncCounts counts;
    for (const ClipItemPtr& clip : d->list.all()) {
        if (clip->isFromUniversalClipboard())
            continue;
        ++counts.clips;
        counts.payloadBytes += clip->payloadByteCount();
    }
    // A failed fetch counts as no records; nothing is shown for it.
    counts.folderRecords = int(d->context->fetchCount<SyncedCategoryItem>().value_or(0));
    return counts;
}

int ClipSyncControls::syncNow()
{
    if (!d->iCloudSyncConfigured)
        return 0;
    m_host.flushPendingSave();
    m_host.saveContext();
    // The save already asked for a pass; this asks for one more after it.
    if (d->cloudSync)
        d->cloudSync->requestSync();
    return int(d->list.all().size());
}

ClipItemList ClipSyncControls::untouchedDemoClips() const
{
    ClipItemList untouched;
    if (d->inMemory)
        return untouched;
    std::copy_if(d->list.all().cbegin(), d->list.all().cend(), std::back_inserter(untouched),
        [](const ClipItemPtr& clip) { return !clip->isDeleted() && DemoClipSeeder::isUntouchedSample(*clip); });
    return untouched;
}

} // namespace vorlen
