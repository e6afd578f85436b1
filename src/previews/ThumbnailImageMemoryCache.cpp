/*
 * Holds images in a hash by id, next to a list of the ids in insertion order; each entry keeps its
 * place in the list, so it can be removed without a search. Reading an image does not move it, so
 * eviction goes by age of insertion, not by last use. Single removals and trims go through
 * `remove`, which keeps hash, list and total cost in step.
 */
#include "previews/ThumbnailImageMemoryCache.h"

#include <limits>
#include <utility>

namespace vorlen {

namespace {

constexpr qint64 maximumCost = std::numeric_limits<qint64>::max();

qint64 saturatingAdd(qint64 a, qint64 b)
{
    // Compares before adding, as the sum itself could overflow; neither cost is negative.
    return a > maximumCost - b ? maximumCost : a + b;
}

} // namespace

qint64 ThumbnailImageMemoryCache::imageMemoryCost(const QImage& image)
{
    const qint64 width = std::max(1, image.width());
    const qint64 height = std::max(1, image.height());
    // Divides instead of multiplying, so the test cannot overflow.
    if (width > maximumCost / 4 / height)
        return maximumCost;
    return width * height * 4;
}

std::optional<QImage> ThumbnailImageMemoryCache::image(const QUuid& id) const
{
    const auto found = m_entries.constFind(id);
    if (found == m_entries.cend())
        return std::nullopt;
    return found->image;
}

void ThumbnailImageMemoryCache::insert(const QUuid& id, const QImage& image)
{
    // Without this the id would stand in the list twice and its old cost would stay in the total.
    remove(id);
    const qint64 cost = imageMemoryCost(image);
    m_order.push_back(id);
    // List iterators survive other inserts and removals, so the stored position stays valid.
    m_entries.insert(id, Entry { image, cost, std::prev(m_order.end()) });
    m_totalCost = saturatingAdd(m_totalCost, cost);
    // An image that alone exceeds the cost limit is evicted again at once.
    trim(m_countLimit, m_costLimit);
}

void ThumbnailImageMemoryCache::remove(const QUuid& id)
{
    const auto found = m_entries.find(id);
    if (found == m_entries.end())
        return;
    // `id` may refer to the very list node erased here, as in the last loop of `trim`, so it must
    // not be read after this.
    m_order.erase(found->position);
    m_totalCost = std::max<qint64>(0, m_totalCost - found->cost);
    m_entries.erase(found);
    // A saturated total no longer tells the sum; count it again.
    if (m_totalCost == maximumCost || m_entries.isEmpty()) {
        qint64 total = 0;
        for (const Entry& entry : std::as_const(m_entries))
            total = saturatingAdd(total, entry.cost);
        m_totalCost = total;
    }
}

void ThumbnailImageMemoryCache::trim(int maxCount, qint64 maxCost, const QSet<QUuid>& protectedIDs)
{
    auto it = m_order.begin();
    while (isOverLimits(maxCount, maxCost) && it != m_order.end()) {
        if (protectedIDs.contains(*it)) {
            ++it;
            continue;
        }
        // Copies the id and steps on first, because `remove` erases the node.
        const QUuid id = *it++;
        remove(id);
    }
    // Reached while still over a limit only when protected ids are all that is left.
    while (isOverLimits(maxCount, maxCost) && !m_order.empty())
        remove(m_order.front());
}

void ThumbnailImageMemoryCache::removeAll()
{
    m_entries.clear();
    m_order.clear();
    m_totalCost = 0;
}

// Takes effect at the next insert; nothing is evicted here.
void ThumbnailImageMemoryCache::setLimits(int countLimit, qint64 costLimit)
{
    m_countLimit = countLimit;
    m_costLimit = costLimit;
}

} // namespace vorlen
