// A launch's read of the history: the newest clips at once over a large
// history, the rest a part at a time, and the launch's work once all is in.
#include "store/ClipStore.h"

#include "model/ClipItem.h"
#include "platform/persistence/ModelContainer.h"
#include "platform/persistence/ModelContext.h"
#include "platform/persistence/RecordArena.h"
#include "store/order/ClipOrdering.h"
#include "store/ClipSearch.h"
#include "store/ClipStorePrivate.h"

namespace vorlen {

void ClipStore::finishLaunch()
{
    const bool readInParts = d->launchRest.has_value();
    d->launchRest.reset();
    d->list.setRestToCome({});
    d->launchReadWhole = readInParts;
    reloadClips(false, true);
    d->launchReadWhole = false;
    // Every row is read: the blocks prepared for the records that no read
    // took go back (the parts of a large history took them as they came).
    RecordArena::letGoOfPreparedBlocks();
    repairStoredTitleEncoding();
    d->atRest->saveLearntTextKeys();
    d->atRest->holdPackedPayloadsInRows();
    removeDemoClipsIfSyncEnabled(d->database.inMemory());
    seedDemoClipsIfNeeded(d->database.inMemory());
    d->atRest->rebuildDatabaseIfNeeded();

    if (!d->database.inMemory())
        setUpCloudSync();

    if (d->openedWithRecoveryMessage && d->lastErrorMessage)
        setICloudSyncPhase(ICloudSyncPhase::failed(*d->lastErrorMessage));
    // Every row has been read: from here on a file cut short gives errors, not a crash.
    d->database.container().endMappedReads();
    d->search->prepareAfterLaunch();
}

namespace {
std::optional<ClipStore::LaunchParts> launchPartsForTests;
}

ClipStore::LaunchParts ClipStore::launchParts()
{
    return launchPartsForTests.value_or(LaunchParts {});
}

void ClipStore::setLaunchPartsForTests(std::optional<LaunchParts> parts)
{
    launchPartsForTests = parts;
}

bool ClipStore::publishNewestClips()
{
    const LaunchParts parts = launchParts();
    if (d->database.inMemory())
        return false;
    // The keys bound the count from above; a history that is read at once
    // in a few tens of milliseconds is read whole, as it always was.
    const Expected<qint64> lastRow = d->database.context().lastStoredRow(ClipItem::recordType());
    if (!lastRow || *lastRow <= parts.readAtOnce)
        return false;
    Expected<QList<std::shared_ptr<ClipItem>>> newest = d->database.context().fetchNewest<ClipItem>(parts.newest);
    // The whole read that follows reports what failed.
    if (!newest || newest->size() < parts.newest)
        return false;
    ClipItemList clips = std::move(*newest);
    ClipOrdering::sortClips(clips);
    d->launchRest.emplace();
    d->launchRest->walkFrom = d->clock.now().addingSeconds(ClipSearch::preparationWalkDelay);
    d->list.setRestToCome([this] { awaitWholeHistory(); });
    d->list.replaceSorted(std::move(clips));
    d->folders->applySyncedFoldersToPreferences();
    // The rest is read through the page cache: a file cut short while the
    // parts are read gives an error, as later, rather than a fault on a
    // mapped page. The mapping has served the first answer.
    d->database.container().endMappedReads();
    d->search->prepareDuringLaunch(parts.newest);
    d->launchRest->task = d->clock.schedule(parts.gap, [this] { readLaunchPart(); });
    return true;
}

void ClipStore::readLaunchPart()
{
    ClipStorePrivate::LaunchRest& rest = *d->launchRest;
    const Expected<std::optional<qint64>> read
        = d->database.context().holdStoredRows(ClipItem::recordType(), rest.readUpTo, launchParts().part);
    // A part that fails leaves the rest to the whole read, which reports it.
    if (read && *read) {
        rest.readUpTo = **read;
        if (d->clock.now() >= rest.walkFrom)
            d->search->walkLaunchPart(rest.readUpTo, launchParts().part);
        rest.task = d->clock.schedule(launchParts().gap, [this] { readLaunchPart(); });
        return;
    }
    finishLaunch();
}

bool ClipStore::launchReadPending() const
{
    return d->launchRest.has_value();
}

void ClipStore::awaitWholeHistory()
{
    if (!d->launchRest)
        return;
    d->launchRest->task.cancel();
    std::optional<qint64> readUpTo = d->launchRest->readUpTo;
    while (readUpTo) {
        const Expected<std::optional<qint64>> read
            = d->database.context().holdStoredRows(ClipItem::recordType(), *readUpTo, launchParts().part);
        readUpTo = read ? *read : std::nullopt;
    }
    finishLaunch();
}

} // namespace vorlen
