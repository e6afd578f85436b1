#pragma once

#include "model/FolderList.h"
#include "platform/Date.h"
#include "store/order/ClipItemList.h"

#include <QString>

namespace vorlen {

class ClipItem;
class SyncedCategoryItem;

// The one order of clips and folders, and the sort keys that put a clip at the
// top, at the bottom or between two neighbours. Pure functions of the records
// they are given. A NaN key or date (a damaged row, a peer's bad value) counts
// as 0: the order must stay strict, or sorting itself goes wrong.
struct ClipOrdering {
    // `sortKey`, or the creation time in seconds when the key is 0.
    static double effectiveSortKey(const ClipItem& clip);
    // Newest first: the greater key, then the later creation, then the greater id string.
    static bool clipOrder(const ClipItem& a, const ClipItem& b);
    static void sortClips(ClipItemList& clips);

    // The key that puts a clip at the top of a folder: one above its highest
    // clip, or one above `now` for an empty folder.
    static double nextSortKey(const ClipItemList& clips, const QString& folderID, Date now);
    // The key that puts `clip` at the bottom of a folder: one below its lowest
    // other clip, or its own key when it is alone there.
    static double bottomSortKey(const ClipItemList& clips, const QString& folderID, const ClipItem& clip);
    // The key that places `moving` before or after `target` in a folder,
    // halfway to the neighbour; the top of the folder when `target` is not in it.
    static double sortKeyForDrop(const ClipItemList& clips, const QString& folderID, const ClipItem& target,
        FolderDropPlacement placement, const ClipItem& moving, Date now);

    // Folder records: `sortKey`, or the position when the key is 0.
    static double effectiveFolderSortKey(const SyncedCategoryItem& record);
    // Lower key first, then lower position, then the later update.
    static bool folderOrder(const SyncedCategoryItem& a, const SyncedCategoryItem& b);
};

} // namespace vorlen
