#include "store/ClipFolderRecords.h"

#include "model/DeletedCategoryItem.h"
#include "model/SyncedCategoryItem.h"
#include "model/UserPreferences.h"
#include "platform/persistence/ModelContext.h"
#include "store/database/ClipDatabase.h"
#include "store/order/ClipOrdering.h"
#include "store/ClipSyncState.h"
#include "store/LatestRowPerKey.h"

#include <algorithm>

namespace vorlen {

namespace {

// Folder sort keys leave room for 1023 drops between two neighbours.
constexpr double folderSortKeyStep = 1024.0;

using FolderRecord = std::shared_ptr<SyncedCategoryItem>;
using FolderRecords = QList<FolderRecord>;

FetchDescriptor<SyncedCategoryItem> byStoredOrder()
{
    FetchDescriptor<SyncedCategoryItem> descriptor;
    descriptor.sortBy = [](const SyncedCategoryItem& a, const SyncedCategoryItem& b) {
        if (a.sortKey() != b.sortKey())
            return a.sortKey() < b.sortKey();
        return a.sortOrder() < b.sortOrder();
    };
    return descriptor;
}

// `sortKey` 0 is the field's default; at position 0 it is also the right key.
bool hasConsistentKey(const SyncedCategoryItem& record)
{
    return record.sortKey() != 0.0 || record.sortOrder() == 0;
}

} // namespace

ClipFolderRecords::ClipFolderRecords(ClipDatabase& database, UserPreferences& preferences,
    const ClipSyncState& syncState, Clock& clock, ClipStoreHost& host)
    : m_host(host)
    , m_database(database)
    , m_preferences(preferences)
    , m_syncState(syncState)
    , m_clock(clock)
{
}

QHash<QString, Date> ClipFolderRecords::folderTombstoneDates()
{
    QHash<QString, Date> dates;
    auto tombstones = m_database.context().fetch<DeletedCategoryItem>();
    if (!tombstones)
        return dates;
    for (const std::shared_ptr<DeletedCategoryItem>& tombstone : *tombstones) {
        const QString& id = tombstone->id();
        if (id.isEmpty() || id == ClipCategory::historyID())
            continue;
        auto found = dates.find(id);
        if (found == dates.end())
            dates.insert(id, tombstone->deletedAt());
        else if (tombstone->deletedAt() > *found)
            *found = tombstone->deletedAt();
    }
    return dates;
}

bool ClipFolderRecords::isFolderRecordTombstoned(const SyncedCategoryItem& record, const QHash<QString, Date>& tombstoneDates)
{
    if (record.id() == ClipCategory::historyID())
        return false;
    const auto date = tombstoneDates.constFind(record.id());
    return date != tombstoneDates.constEnd() && record.updatedAt() <= *date;
}

QList<ClipCategory> ClipFolderRecords::categoriesFromSyncedFolders(const FolderRecords& records)
{
    FolderRecords sorted = records;
    std::stable_sort(sorted.begin(), sorted.end(),
        [](const FolderRecord& a, const FolderRecord& b) { return ClipOrdering::folderOrder(*a, *b); });
    QList<ClipCategory> categories;
    QSet<QString> taken;
    for (const FolderRecord& record : sorted) {
        if (taken.contains(record->id()))
            continue;
        taken.insert(record->id());
        categories.append(record->category());
    }
    return categories;
}

bool ClipFolderRecords::syncFolders(const QList<ClipCategory>& categories, bool saveImmediately)
{
    auto fetched = m_database.context().fetch<SyncedCategoryItem>();
    if (!fetched) {
        m_host.setLastErrorMessage(fetched.error().description());
        return false;
    }
    const QHash<QString, Date> tombstoneDates = folderTombstoneDates();
    const Date now = m_clock.now();
    bool changed = false;

    // The most recently updated record of each id survives; of equal dates the first fetched.
    const RowsByKey<SyncedCategoryItem> latest = latestRowPerKey(*fetched, [](const SyncedCategoryItem& record) { return record.id(); },
        [](const SyncedCategoryItem& record, const SyncedCategoryItem& kept) { return record.updatedAt() > kept.updatedAt(); });
    const QHash<QString, FolderRecord>& byID = latest.kept;
    QSet<const SyncedCategoryItem*> removed;
    for (const FolderRecord& record : latest.superseded) {
        m_database.context().remove(*record);
        removed.insert(record.get());
        changed = true;
    }

    for (qsizetype position = 0; position < categories.size(); ++position) {
        const ClipCategory& folder = categories[position];
        // A folder deleted on any machine is not pushed again, whatever the dates.
        if (tombstoneDates.contains(folder.id))
            continue;
        const double key = double(position) * folderSortKeyStep;
        if (const FolderRecord record = byID.value(folder.id)) {
            if (record->apply(folder, position, key, now))
                changed = true;
        } else {
            m_database.context().insert(SyncedCategoryItem::initFromCategory(folder, position, key, now));
            changed = true;
        }
    }

    for (const FolderRecord& record : *fetched) {
        if (removed.contains(record.get()))
            continue;
        if (isFolderRecordTombstoned(*record, tombstoneDates)) {
            m_database.context().remove(*record);
            changed = true;
        }
    }

    if (!changed)
        return false;
    m_preferences.setLastICloudSyncPreparedAt(now);
    m_host.refreshICloudSyncPhase();
    if (saveImmediately) {
        m_host.flushPendingSave();
        m_host.saveContext();
    }
    return true;
}

void ClipFolderRecords::applySyncedFoldersToPreferences()
{
    if (!m_syncState.iCloudSyncConfigured)
        return;
    const QHash<QString, Date> tombstoneDates = folderTombstoneDates();
    auto fetched = m_database.context().fetch<SyncedCategoryItem>(byStoredOrder());
    if (!fetched) {
        m_host.setLastErrorMessage(fetched.error().description());
        return;
    }

    // Records made here from the local list carry the distant past, so that any
    // edit made on another machine wins over them.
    const QList<ClipCategory> current = m_preferences.categories();
    QSet<QString> recordIDs;
    for (const FolderRecord& record : *fetched)
        recordIDs.insert(record->id());
    bool inserted = false;
    for (qsizetype position = 0; position < current.size(); ++position) {
        const ClipCategory& folder = current[position];
        if (!fetched->isEmpty() && (recordIDs.contains(folder.id) || tombstoneDates.contains(folder.id)))
            continue;
        m_database.context().insert(SyncedCategoryItem::initFromCategory(
            folder, position, double(position) * folderSortKeyStep, Date::distantPast()));
        inserted = true;
    }
    if (inserted)
        (void)m_host.commitContext();

    auto refetched = m_database.context().fetch<SyncedCategoryItem>(byStoredOrder());
    if (!refetched) {
        m_host.setLastErrorMessage(refetched.error().description());
        return;
    }
    FolderRecords remaining;
    for (const FolderRecord& record : *refetched) {
        if (!isFolderRecordTombstoned(*record, tombstoneDates))
            remaining.append(record);
    }
    if (!remaining.isEmpty())
        m_preferences.replaceCategoriesIfChanged(categoriesFromSyncedFolders(remaining));
}

bool ClipFolderRecords::reconcileSyncedFolders()
{
    FolderRecords records;
    if (auto fetched = m_database.context().fetch<SyncedCategoryItem>())
        records = *fetched;
    if (records.isEmpty())
        return false;
    const QHash<QString, Date> tombstoneDates = folderTombstoneDates();
    bool changed = false;

    FolderRecords survivors;
    for (const FolderRecord& record : records) {
        if (isFolderRecordTombstoned(*record, tombstoneDates)) {
            m_database.context().remove(*record);
            changed = true;
        } else {
            survivors.append(record);
        }
    }
    if (auto fetched = m_database.context().fetch<SyncedCategoryItem>())
        records = *fetched;
    else
        records = survivors;

    // One record per id, in fetch order; an empty id never counts as a duplicate.
    records.removeIf([](const FolderRecord& record) { return record->id().isEmpty(); });
    const RowsByKey<SyncedCategoryItem> latest = latestRowPerKey(records, [](const SyncedCategoryItem& record) { return record.id(); },
        [](const SyncedCategoryItem& record, const SyncedCategoryItem& kept) {
            if (record.updatedAt() != kept.updatedAt())
                return record.updatedAt() > kept.updatedAt();
            if (hasConsistentKey(record) != hasConsistentKey(kept))
                return hasConsistentKey(record);
            return ClipOrdering::effectiveFolderSortKey(record) < ClipOrdering::effectiveFolderSortKey(kept);
        });
    for (const FolderRecord& record : latest.superseded) {
        m_database.context().remove(*record);
        changed = true;
    }

    if (auto fetched = m_database.context().fetch<SyncedCategoryItem>())
        records = *fetched;
    for (const FolderRecord& record : records) {
        if (record->isDeleted())
            continue;
        if (record->sortKey() == 0.0 && record->sortOrder() > 0) {
            record->setSortKey(double(record->sortOrder()) * folderSortKeyStep);
            changed = true;
        }
    }

    if (auto fetched = m_database.context().fetch<SyncedCategoryItem>())
        records = *fetched;
    FolderRecords live;
    for (const FolderRecord& record : records) {
        if (!record->isDeleted())
            live.append(record);
    }
    m_preferences.replaceCategoriesIfChanged(categoriesFromSyncedFolders(live));
    return changed;
}

} // namespace vorlen
