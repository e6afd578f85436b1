/*
 * Compares each new card order with the stored one and keeps the lookup from clip id to position
 * usable across the change where it can. Both forms of rebuild() wrap their list in an IdList and
 * go through replace(), which must see the old list before the new one is stored over it. There
 * editIndex() adjusts the index in place for two shapes of change; with any other the index is
 * dropped, and index() fills it again on the next lookup. frame() goes through that index, while
 * frames() walks the list and leaves the index alone.
 */
#include "shelf/rail/ClipRailGeometryCache.h"

#include "model/ClipItem.h"

#include <algorithm>
#include <cmath>

namespace vorlen {

namespace {

bool within(double a, double b)
{
    const double difference = std::abs(a - b);
    // A difference that is not a number is a difference.
    return difference <= 0.5;
}

} // namespace

bool railFramesAreEquivalent(const RailFrames& a, const RailFrames& b)
{
    // With equal sizes, finding every id of `a` in `b` also proves that `b` has no id of its own.
    if (a.size() != b.size())
        return false;
    for (auto it = a.cbegin(); it != a.cend(); ++it) {
        const auto other = b.constFind(it.key());
        if (other == b.cend())
            return false;
        const QRectF& x = it.value();
        const QRectF& y = other.value();
        if (!within(x.x(), y.x()) || !within(x.y(), y.y()) || !within(x.width(), y.width())
            || !within(x.height(), y.height()))
            return false;
    }
    return true;
}

// One of the two pointers is set and the list stays owned elsewhere, so an IdList must not be used
// once that list is reassigned.
struct ClipRailGeometryCache::IdList {
    const QList<QUuid>* ids = nullptr;
    const ClipItemList* clips = nullptr;

    qsizetype size() const { return clips ? clips->size() : ids->size(); }
    QUuid at(qsizetype i) const { return clips ? clips->at(i)->id() : ids->at(i); }
    // The same clip object needs no look at its id.
    bool sameAt(qsizetype i, const IdList& other, qsizetype j) const
    {
        if (clips && other.clips && clips->at(i) == other.clips->at(j))
            return true;
        return at(i) == other.at(j);
    }
    // Checks no bounds: callers keep both runs inside their lists. A run of zero entries matches.
    bool sameRun(qsizetype from, const IdList& other, qsizetype otherFrom, qsizetype count) const
    {
        for (qsizetype i = 0; i < count; ++i) {
            if (!sameAt(from + i, other, otherFrom + i))
                return false;
        }
        return true;
    }
};

ClipRailGeometryCache::IdList ClipRailGeometryCache::current() const
{
    return m_fromClips ? IdList { nullptr, &m_clips } : IdList { &m_ids, nullptr };
}

bool ClipRailGeometryCache::rebuild(const QList<QUuid>& ids)
{
    if (!replace(IdList { &ids, nullptr }))
        return false;
    m_ids = ids;
    m_clips = {};
    m_fromClips = false;
    return true;
}

bool ClipRailGeometryCache::rebuild(const ClipItemList& clips)
{
    // Equal ids keep the list already stored, even when the new one holds other clip objects.
    if (!replace(IdList { nullptr, &clips }))
        return false;
    m_clips = clips;
    m_ids = {};
    m_fromClips = true;
    return true;
}

bool ClipRailGeometryCache::replace(const IdList& next)
{
    const IdList old = current();
    if (next.size() == old.size() && next.sameRun(0, old, 0, next.size()))
        return false;
    if (!m_indexValid || !editIndex(next)) {
        m_index.clear();
        m_indexValid = false;
    }
    return true;
}

bool ClipRailGeometryCache::editIndex(const IdList& next)
{
    const IdList old = current();
    const qsizetype oldCount = old.size();
    const qsizetype newCount = next.size();
    if (oldCount == 0)
        return false;
    // Clips added at the head: the old head further on, everything after it
    // the old list's start (the oldest may have left the tail).
    constexpr qsizetype headSearchLimit = 64;
    // At most 65 places are tried, so up to 64 new clips are recognised; `added` reaching headEnd
    // means the old head was not found.
    const qsizetype headEnd = std::min(newCount, headSearchLimit + 1);
    qsizetype added = 0;
    while (added < headEnd && !next.sameAt(added, old, 0))
        ++added;
    if (added != headEnd && newCount - added <= oldCount && next.sameRun(added, old, 0, newCount - added)) {
        // Tail entries go before head entries come in: a clip that moved from the tail to the head
        // has the same id in both, and the reverse order would drop its new stamp.
        for (qsizetype i = newCount - added; i < oldCount; ++i)
            m_index.remove(old.at(i));
        // From A, B, C to N, A, B the head stamp goes from 0 to 1: N gets 1, while A keeps 0 and B
        // keeps -1, which now read as positions 1 and 2.
        m_headStamp += added;
        for (qsizetype i = 0; i < added; ++i)
            m_index.insert(next.at(i), m_headStamp - i);
        return true;
    }
    // One clip taken out: those before it keep their place, so their stamps
    // follow the head's one step down.
    if (newCount + 1 != oldCount)
        return false;
    qsizetype removed = 0;
    while (removed < newCount && next.sameAt(removed, old, removed))
        ++removed;
    if (!next.sameRun(removed, old, removed + 1, newCount - removed))
        return false;
    m_index.remove(old.at(removed));
    m_headStamp -= 1;
    // Taking C out of A, B, C, D moves the head stamp from 0 to -1. A and B drop to -1 and -2 and
    // stay at 0 and 1; D keeps -3 and now reads as 2.
    for (qsizetype i = 0; i < removed; ++i)
        m_index[old.at(i)] -= 1;
    return true;
}

void ClipRailGeometryCache::releaseIndex()
{
    m_index = {};
    m_indexValid = false;
}

std::optional<qsizetype> ClipRailGeometryCache::index(const QUuid& id) const
{
    // An index marked invalid has also been emptied, so no id of an earlier list survives this
    // refill.
    if (!m_indexValid) {
        const IdList ids = current();
        m_index.reserve(ids.size());
        m_headStamp = 0;
        for (qsizetype i = 0; i < ids.size(); ++i)
            m_index.insert(ids.at(i), -qint64(i));
        m_indexValid = true;
    }
    const auto it = m_index.constFind(id);
    if (it == m_index.cend())
        return std::nullopt;
    return qsizetype(m_headStamp - it.value());
}

std::optional<QRectF> ClipRailGeometryCache::frame(const QUuid& id) const
{
    const std::optional<qsizetype> i = index(id);
    if (!i)
        return std::nullopt;
    return RailMetrics::frame(*i);
}

RailFrames ClipRailGeometryCache::frames() const
{
    RailFrames frames;
    const IdList ids = current();
    frames.reserve(ids.size());
    for (qsizetype i = 0; i < ids.size(); ++i)
        frames.insert(ids.at(i), RailMetrics::frame(i));
    return frames;
}

} // namespace vorlen
