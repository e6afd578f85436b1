#pragma once

#include "store/order/ClipItemList.h"

#include <QHash>
#include <QList>
#include <QRectF>
#include <QUuid>

#include <optional>

namespace vorlen {

// The fixed measures of the rail, in points: every card has the same size,
// so a card's frame follows from its position alone.
struct RailMetrics {
    static constexpr double cardWidth = 246;
    static constexpr double cardHeight = 268;
    static constexpr double spacing = 20;
    static constexpr double stride = cardWidth + spacing;
    static constexpr double leadingPadding = 20;
    static constexpr double trailingPadding = 20;
    static constexpr double topPadding = 3;
    static constexpr double height = 274;

    // The frame of the card at `index`, in the rail's content coordinates.
    static QRectF frame(qsizetype index)
    {
        return { leadingPadding + stride * static_cast<double>(index), topPadding, cardWidth, cardHeight };
    }
    // The width of the content holding `count` cards.
    static double contentWidth(qsizetype count)
    {
        if (count <= 0)
            return 0;
        return leadingPadding + stride * static_cast<double>(count) - spacing + trailingPadding;
    }
};

using RailFrames = QHash<QUuid, QRectF>;

// True when both maps hold the same ids and each frame moved by at most half
// a point in x, y, width and height.
bool railFramesAreEquivalent(const RailFrames& a, const RailFrames& b);

// The card frames of the rail by clip id, and the width of its visible part.
// Frames are positional, so the cache keeps the ordered ids and answers a
// frame from an index it builds on the first lookup after a change: a new
// list costs one comparison, not a map of every clip. The index survives the
// changes a rail meets while it shows: clips added at the head, the oldest
// leaving at the tail, one clip taken out. Each entry holds a stamp whose
// distance from the head's stamp is its position, so those edits touch only
// the entries they add or remove (and, for a removal, those before it).
class ClipRailGeometryCache final {
public:
    // Stores the ids when they differ from the stored ones (order included);
    // returns whether anything changed.
    bool rebuild(const QList<QUuid>& ids);
    // The same for the clips' ids, read from the list itself: the rail's
    // list is kept as it is (shared), not copied into a second list of ids.
    bool rebuild(const ClipItemList& clips);

    std::optional<QRectF> frame(const QUuid& id) const;
    std::optional<qsizetype> index(const QUuid& id) const;
    bool isEmpty() const { return count() == 0; }
    // Every frame as a map (for callers that want the whole picture).
    RailFrames frames() const;
    double contentWidth() const { return RailMetrics::contentWidth(count()); }
    // Lets the index go (an entry for every clip); the next lookup builds it again.
    void releaseIndex();

    double viewportWidth = 0;

private:
    // Either kind of list, read by position.
    struct IdList;
    IdList current() const;
    qsizetype count() const { return m_fromClips ? m_clips.size() : m_ids.size(); }
    bool replace(const IdList& next);
    // Brings a valid index along to `next`; false when the change is of another shape.
    bool editIndex(const IdList& next);

    QList<QUuid> m_ids;
    ClipItemList m_clips;
    bool m_fromClips = false;
    // Position = m_headStamp - stamp.
    mutable QHash<QUuid, qint64> m_index;
    mutable qint64 m_headStamp = 0;
    mutable bool m_indexValid = true;
};

} // namespace vorlen
