/*
 * Compares clips and folder records and works out the sort key that moves a clip to a chosen
 * place. Both comparisons start from one number per record, its stored key or a fallback when that
 * key is zero, and go on to further fields on a tie. Clips run from the greatest number down,
 * folders from the lowest up. The key functions read the same number, so a key they return lands
 * where the sort will show it; they only return it, and nothing here writes it to a clip.
 */
#include "store/order/ClipOrdering.h"

#include "model/ClipItem.h"
#include "model/SyncedCategoryItem.h"
#include "platform/Uuid.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace vorlen {

namespace {

// NaN compares false with every number, which would make it look equal to all of them and break
// the strict order std::sort requires. Infinities pass through unchanged.
double orderable(double value)
{
    return std::isnan(value) ? 0.0 : value;
}

double creationSeconds(const ClipItem& clip)
{
    return orderable(clip.createdAt().secondsSinceReferenceDate);
}

} // namespace

double ClipOrdering::effectiveSortKey(const ClipItem& clip)
{
    const double key = orderable(clip.sortKey());
    // Stored keys and creation seconds share one scale: a clip with key 0 created at second 500
    // sorts above a clip whose key is 499.5.
    return key == 0 ? creationSeconds(clip) : key;
}

bool ClipOrdering::clipOrder(const ClipItem& a, const ClipItem& b)
{
    const double keyA = effectiveSortKey(a);
    const double keyB = effectiveSortKey(b);
    if (keyA != keyB)
        return keyA > keyB;
    const double createdA = creationSeconds(a);
    const double createdB = creationSeconds(b);
    if (createdA != createdB)
        return createdA > createdB;
    // Settles clips equal in both numbers, so that two clips with different ids never tie and the
    // result does not depend on the order they came in.
    return uuidString(a.id()) > uuidString(b.id());
}

void ClipOrdering::sortClips(ClipItemList& clips)
{
    // Rows come from the file in the order they were stored, which for most
    // histories is the clip order turned round: such a list, or one already
    // in order, is put right in place, without a list of keys beside it.
    const auto pointerOrder = [](const ClipItemPtr& a, const ClipItemPtr& b) { return clipOrder(*a, *b); };
    if (std::is_sorted(clips.cbegin(), clips.cend(), pointerOrder))
        return;
    // Read backwards, the list is in order, so reversing it is enough. Keys 1, 2, 3 become 3, 2,
    // 1.
    if (std::is_sorted(clips.crbegin(), clips.crend(), pointerOrder)) {
        std::reverse(clips.begin(), clips.end());
        return;
    }
    // The same order as clipOrder, with each clip's numbers worked out once
    // instead of at every comparison; the id's text only settles full ties.
    struct Keyed {
        double key;
        double created;
        const ClipItem* clip;
        qsizetype index;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(size_t(clips.size()));
    for (qsizetype index = 0; index < clips.size(); ++index) {
        const ClipItem& clip = *clips[index];
        keyed.push_back(Keyed { effectiveSortKey(clip), creationSeconds(clip), &clip, index });
    }
    // Must decide exactly as clipOrder does, since the checks above and other callers rely on that
    // function for the same order.
    const auto before = [](const Keyed& a, const Keyed& b) {
        if (a.key != b.key)
            return a.key > b.key;
        if (a.created != b.created)
            return a.created > b.created;
        return uuidString(a.clip->id()) > uuidString(b.clip->id());
    };
    if (std::is_sorted(keyed.begin(), keyed.end(), before))
        return;
    std::sort(keyed.begin(), keyed.end(), before);
    ClipItemList sorted;
    sorted.reserve(clips.size());
    // Sorting is over, so the handles can be moved out; each index occurs once. The moves leave
    // null handles in the old list, which is replaced whole right after.
    for (const Keyed& entry : keyed)
        sorted.append(std::move(clips[entry.index]));
    clips = std::move(sorted);
}

double ClipOrdering::nextSortKey(const ClipItemList& clips, const QString& folderID, Date now)
{
    bool found = false;
    // Starts below any finite key, so that negative keys count too.
    double highest = -std::numeric_limits<double>::infinity();
    for (const ClipItemPtr& clip : clips) {
        if (clip->categoryRaw() != folderID)
            continue;
        found = true;
        highest = std::max(highest, effectiveSortKey(*clip));
    }
    if (!found)
        return now.secondsSinceReferenceDate + 1;
    // With keys 10 and 12 in the folder the result is 13.
    return highest + 1;
}

double ClipOrdering::bottomSortKey(const ClipItemList& clips, const QString& folderID, const ClipItem& clip)
{
    bool found = false;
    double lowest = std::numeric_limits<double>::infinity();
    for (const ClipItemPtr& other : clips) {
        // The clip itself is left out, so asking again for a clip already at the bottom gives the
        // same key: with others at 10 and 12 it is 9 whatever its own key.
        if (other->categoryRaw() != folderID || other->id() == clip.id())
            continue;
        found = true;
        lowest = std::min(lowest, effectiveSortKey(*other));
    }
    if (!found)
        return effectiveSortKey(clip);
    return lowest - 1;
}

double ClipOrdering::sortKeyForDrop(const ClipItemList& clips, const QString& folderID, const ClipItem& target,
    FolderDropPlacement placement, const ClipItem& moving, Date now)
{
    ClipItemList folder;
    for (const ClipItemPtr& clip : clips) {
        // The moving clip must not count as a neighbour of the target. Dropped on itself, it finds
        // no target below and gets a key for the top.
        if (clip->categoryRaw() == folderID && clip->id() != moving.id())
            folder.append(clip);
    }
    // Neighbours in this local list must be neighbours in the clip order for the midpoints to be
    // right.
    sortClips(folder);
    const auto position = std::find_if(folder.begin(), folder.end(),
        [&](const ClipItemPtr& clip) { return clip->id() == target.id(); });
    if (position == folder.end())
        return nextSortKey(clips, folderID, now);
    const qsizetype index = position - folder.begin();
    const double key = effectiveSortKey(**position);
    // Keys fall along the list, so "after" means a smaller key. With 30, 20, 10 and the target 20,
    // after gives 15 and before gives 25; after 10 gives 9 and before 30 gives 31.
    if (placement == FolderDropPlacement::after) {
        if (index == folder.size() - 1)
            return key - 1;
        return (key + effectiveSortKey(*folder[index + 1])) * 0.5;
    }
    if (index == 0)
        return key + 1;
    return (key + effectiveSortKey(*folder[index - 1])) * 0.5;
}

double ClipOrdering::effectiveFolderSortKey(const SyncedCategoryItem& record)
{
    const double key = orderable(record.sortKey());
    return key != 0.0 ? key : double(record.sortOrder());
}

bool ClipOrdering::folderOrder(const SyncedCategoryItem& a, const SyncedCategoryItem& b)
{
    const double keyA = effectiveFolderSortKey(a);
    const double keyB = effectiveFolderSortKey(b);
    // The lower key comes first here, the opposite of clips.
    if (keyA != keyB)
        return keyA < keyB;
    if (a.sortOrder() != b.sortOrder())
        return a.sortOrder() < b.sortOrder();
    return orderable(a.updatedAt().secondsSinceReferenceDate) > orderable(b.updatedAt().secondsSinceReferenceDate);
}

} // namespace vorlen
