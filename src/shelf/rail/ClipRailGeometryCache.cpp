#include "shelf/rail/ClipRailGeometryCache.h"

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

bool ClipRailGeometryCache::rebuild(const QList<QUuid>& ids)
{
    if (ids == m_ids)
        return false;
    if (!m_indexValid || !editIndex(ids)) {
        m_index.clear();
        m_indexValid = false;
    }
    m_ids = ids;
    return true;
}

bool ClipRailGeometryCache::editIndex(const QList<QUuid>& ids)
{
    const qsizetype oldCount = m_ids.size();
    const qsizetype newCount = ids.size();
    if (oldCount == 0)
        return false;
    // Clips added at the head: the old head further on, everything after it
    // the old list's start (the oldest may have left the tail).
    constexpr qsizetype headSearchLimit = 64;
    const auto headEnd = ids.cbegin() + std::min(newCount, headSearchLimit + 1);
    const qsizetype added = std::find(ids.cbegin(), headEnd, m_ids.first()) - ids.cbegin();
    if (ids.cbegin() + added != headEnd && newCount - added <= oldCount
        && std::equal(ids.cbegin() + added, ids.cend(), m_ids.cbegin())) {
        for (qsizetype i = newCount - added; i < oldCount; ++i)
            m_index.remove(m_ids.at(i));
        m_headStamp += added;
        for (qsizetype i = 0; i < added; ++i)
            m_index.insert(ids.at(i), m_headStamp - i);
        return true;
    }
    // One clip taken out: those before it keep their place, so their stamps
    // follow the head's one step down.
    if (newCount + 1 != oldCount)
        return false;
    const auto mismatch = std::mismatch(ids.cbegin(), ids.cend(), m_ids.cbegin());
    const qsizetype removed = mismatch.first - ids.cbegin();
    if (!std::equal(ids.cbegin() + removed, ids.cend(), m_ids.cbegin() + removed + 1))
        return false;
    m_index.remove(m_ids.at(removed));
    m_headStamp -= 1;
    for (qsizetype i = 0; i < removed; ++i)
        m_index[m_ids.at(i)] -= 1;
    return true;
}

void ClipRailGeometryCache::releaseIndex()
{
    m_index = {};
    m_indexValid = false;
}

std::optional<qsizetype> ClipRailGeometryCache::index(const QUuid& id) const
{
    if (!m_indexValid) {
        m_index.reserve(m_ids.size());
        m_headStamp = 0;
        for (qsizetype i = 0; i < m_ids.size(); ++i)
            m_index.insert(m_ids.at(i), -qint64(i));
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
    frames.reserve(m_ids.size());
    for (qsizetype i = 0; i < m_ids.size(); ++i)
        frames.insert(m_ids.at(i), RailMetrics::frame(i));
    return frames;
}

} // namespace vorlen
