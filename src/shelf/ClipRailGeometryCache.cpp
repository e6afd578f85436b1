/*
 * Holds an ordered list of ids and derives each one's rail rectangle from its position alone,
 * through RailMetrics. rebuild() replaces the list and drops the id-to-position hash, which
 * index() fills again on the first lookup; frame() goes through index(), while frames() walks the
 * list directly.
 */
#include "shelf/ClipRailGeometryCache.h"

#include <cmath>

namespace vorlen {

namespace {

bool within(double a, double b)
{
    // The tolerance is inclusive: 10.0 and 10.5 match, 10.0 and 10.6 do not.
    const double difference = std::abs(a - b);
    // A difference that is not a number is a difference.
    return difference <= 0.5;
}

} // namespace

bool railFramesAreEquivalent(const RailFrames& a, const RailFrames& b)
{
    if (a.size() != b.size())
        return false;
    // With equal sizes, finding each key of a in b is enough to prove that both hold the same
    // keys.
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
    // Order counts: the same ids in another sequence are a new list, because positions decide the
    // frames.
    if (ids == m_ids)
        return false;
    m_ids = ids;
    m_index.clear();
    m_indexValid = false;
    return true;
}

std::optional<qsizetype> ClipRailGeometryCache::index(const QUuid& id) const
{
    if (!m_indexValid) {
        m_index.reserve(m_ids.size());
        // If an id occurs twice, the later position replaces the earlier one.
        for (qsizetype i = 0; i < m_ids.size(); ++i)
            m_index.insert(m_ids.at(i), i);
        m_indexValid = true;
    }
    const auto it = m_index.constFind(id);
    if (it == m_index.cend())
        return std::nullopt;
    return it.value();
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
