#pragma once

#include <QHash>
#include <QImage>
#include <QSet>
#include <QUuid>

#include <list>
#include <optional>

namespace vorlen {

// Decoded thumbnails by clip id, bounded by a count and by pixel bytes. It
// keeps its own insertion order and costs and evicts only when told (an
// insert past the limits, a trim, emptying), so its record always matches
// what it holds. Used on the main thread only.
class ThumbnailImageMemoryCache final {
public:
    static constexpr int defaultCountLimit = 96;
    static constexpr qint64 defaultCostLimit = 96LL * 1024 * 1024;

    // Width times height times 4, in 64 bits, each side counted as at least 1.
    static qint64 imageMemoryCost(const QImage& image);

    std::optional<QImage> image(const QUuid& id) const;
    bool contains(const QUuid& id) const { return m_entries.contains(id); }

    // Replaces any image of the id and makes it the newest, then trims to the limits.
    void insert(const QUuid& id, const QImage& image);
    void remove(const QUuid& id);
    // Evicts oldest first until within both limits, passing over protected
    // ids while others remain; protected ids go last, not never.
    void trim(int maxCount, qint64 maxCost, const QSet<QUuid>& protectedIDs = {});
    void removeAll();

    int countLimit() const { return m_countLimit; }
    qint64 costLimit() const { return m_costLimit; }
    void setLimits(int countLimit, qint64 costLimit);

    int count() const { return int(m_entries.size()); }
    // Saturates at the largest 64-bit value rather than wrapping.
    qint64 totalCost() const { return m_totalCost; }
    // Ids oldest first.
    QList<QUuid> orderedIDs() const { return { m_order.cbegin(), m_order.cend() }; }

private:
    struct Entry {
        QImage image;
        qint64 cost = 0;
        std::list<QUuid>::iterator position;
    };

    bool isOverLimits(int maxCount, qint64 maxCost) const { return count() > maxCount || m_totalCost > maxCost; }

    QHash<QUuid, Entry> m_entries;
    std::list<QUuid> m_order;
    qint64 m_totalCost = 0;
    int m_countLimit = defaultCountLimit;
    qint64 m_costLimit = defaultCostLimit;
};

} // namespace vorlen
