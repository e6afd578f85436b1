#include "store/ClipSyncControls.h"

#include "model/ClipItem.h"
#include "model/SyncedCategoryItem.h"
#include "model/UserPreferences.h"
#include "platform/persistence/ModelContext.h"
#include "store/database/ClipDatabase.h"
#include "store/ClipList.h"
#include "store/ClipSyncState.h"
#include "store/demo/DemoClipSeeder.h"

#include <algorithm>
#include <iterator>

namespace vorlen {

ClipSyncControls::ClipSyncControls(const ClipList& list, ClipDatabase& database, const ClipSyncState& syncState,
    ClipStoreHost& host)
    : m_host(host)
    , m_list(list)
    , m_database(database)
    , m_syncState(syncState)
{
}

const ICloudSyncPhase& ClipSyncControls::iCloudSyncPhase() const { return m_syncState.iCloudSyncPhase; }
bool ClipSyncControls::iCloudSyncConfigured() const { return m_syncState.iCloudSyncConfigured; }
ICloudDriveSyncCoordinating* ClipSyncControls::cloudSync() const { return m_syncState.cloudSync.get(); }
bool ClipSyncControls::usesRecoveryStore() const { return m_database.usesRecoveryStore(); }
bool ClipSyncControls::isCloudSyncBlocked() const { return m_database.usesRecoveryStore() || m_syncState.cloudSyncSetupFailed; }
qint64 ClipSyncControls::cloudContentGeneration() const { return m_syncState.cloudContentGeneration; }
const QSet<QUuid>& ClipSyncControls::cloudChangedClipIDs() const { return m_syncState.cloudChangedClipIDs; }

ClipSyncCounts ClipSyncControls::syncCounts() const
{
    ClipSyncCounts counts;
    for (const ClipItemPtr& clip : m_list.all()) {
        if (clip->isFromUniversalClipboard())
            continue;
        ++counts.clips;
        counts.payloadBytes += clip->payloadByteCount();
    }
    // A failed fetch counts as no records; nothing is shown for it.
    counts.folderRecords = int(m_database.context().fetchCount<SyncedCategoryItem>().value_or(0));
    return counts;
}

int ClipSyncControls::syncNow()
{
    if (!m_syncState.iCloudSyncConfigured)
        return 0;
    m_host.flushPendingSave();
    m_host.saveContext();
    // The save already asked for a pass; this asks for one more after it.
    if (m_syncState.cloudSync)
        m_syncState.cloudSync->requestSync();
    return int(m_list.all().size());
}

ClipItemList ClipSyncControls::untouchedDemoClips() const
{
    ClipItemList untouched;
    if (m_database.inMemory())
        return untouched;
    std::copy_if(m_list.all().cbegin(), m_list.all().cend(), std::back_inserter(untouched),
        [](const ClipItemPtr& clip) { return !clip->isDeleted() && DemoClipSeeder::isUntouchedSample(*clip); });
    return untouched;
}

} // namespace vorlen
