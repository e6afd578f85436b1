#pragma once

#include "store/order/ClipItemList.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

namespace vorlen {

// What the store said of its published list since the shelf last answered
// it: the ids that came in or took another place, the ids that left, or that
// it replaced the list without saying what changed.
class ShelfStoreNews {
public:
    enum class Outcome {
        // The displayed list stands as it was.
        unchanged,
        // The news was applied to the displayed list.
        applied,
        // Only the store's search can say what the list is now.
        needsQuery,
    };

    void notePlaced(const QList<QUuid>& ids);
    void noteRemoved(const QList<QUuid>& ids);
    void noteReplaced() { m_replaced = true; }
    bool isEmpty() const { return !m_replaced && m_placed.isEmpty() && m_removed.isEmpty(); }

    // Applies the news to `displayed`, the clips of `folderID` (or a
    // search's hits) in the order of `published`, the store's list now. A
    // clip that left goes whatever is shown. One that came or moved is placed
    // by the folder alone: under a search, whether it is a hit is the
    // search's to say.
    Outcome applyTo(ClipItemList& displayed, const ClipItemList& published, const QString& folderID,
        bool searchActive) const;

private:
    bool touches(const QUuid& id) const { return m_placed.contains(id) || m_removed.contains(id); }

    QSet<QUuid> m_placed;
    QSet<QUuid> m_removed;
    bool m_replaced = false;
};

} // namespace vorlen
