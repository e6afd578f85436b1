#pragma once

#include "store/order/ClipItemList.h"

#include <QHash>
#include <QString>

namespace vorlen {

// The rail's list as the shelf's parts read it: the clips shown now, the
// count of lists the rail was given, and taking a card off it. The shelf
// keeps the list in step with the store, the folder and the search; its
// parts are handed this instead of the shelf itself.
class ShelfDisplayedList {
public:
    virtual const ClipItemList& displayedClips() const = 0;
    // The displayed clips without deleted records, in order.
    virtual ClipItemList liveDisplayedClips() const = 0;
    // Counts the lists the rail was given.
    virtual quint64 displayedGeneration() const = 0;
    // The rail shows a clip.
    virtual bool isRailPresent() const = 0;
    virtual QHash<QString, QString> folderNamesByID() const = 0;
    // Takes the card off the rail at once, selects a neighbour, then deletes.
    virtual void deleteClips(const ClipItemPtr& clip) = 0;

protected:
    ~ShelfDisplayedList() = default;
};

} // namespace vorlen
