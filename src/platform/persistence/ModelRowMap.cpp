#include "platform/persistence/ModelRowMap.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <new>
#include <sys/mman.h>

namespace vorlen {

namespace {

constexpr std::size_t hugePageBytes = std::size_t(2) << 20;
// A smaller list is ordinary heap memory.
constexpr std::size_t mappedFromBytes = std::size_t(1) << 20;
// The side map of rows that came out of order is merged into the list once
// it holds more than this, or more than an eighth of the list: merging costs
// a pass over the list, so it is done seldom enough to cost each row little.
constexpr std::size_t sideRowsBeforeMerge = 64;
constexpr std::size_t holesBeforeDrop = 64;

std::size_t mappedBytes(std::size_t bytes)
{
    return (bytes + hugePageBytes - 1) & ~(hugePageBytes - 1);
}

const ModelRowMap::Record noRecord;

} // namespace

void* ModelRowMap::allocateBytes(std::size_t bytes)
{
    if (bytes < mappedFromBytes)
        return ::operator new(bytes);
    // Aligned to a huge page, so that each one the list fills costs one trap
    // into the kernel instead of one for each 4 KiB.
    const std::size_t length = mappedBytes(bytes);
    void* mapped = mmap(nullptr, length + hugePageBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t aligned = (start + hugePageBytes - 1) & ~std::uintptr_t(hugePageBytes - 1);
    if (aligned > start)
        munmap(mapped, aligned - start);
    if (const std::uintptr_t end = aligned + length; end < start + length + hugePageBytes)
        munmap(reinterpret_cast<void*>(end), start + length + hugePageBytes - end);
    // A request: without it the list is ordinary memory. The last huge page
    // only when the list fills most of it: a huge page is backed whole at
    // its first touch, and a list a little past one would hold a second
    // nearly empty for the rest of the run.
    const std::size_t tail = bytes % hugePageBytes;
    const std::size_t huge = tail >= hugePageBytes / 2 ? length : length - (tail ? hugePageBytes : 0);
    if (huge > 0)
        (void)madvise(reinterpret_cast<void*>(aligned), huge, MADV_HUGEPAGE);
    return reinterpret_cast<void*>(aligned);
}

void ModelRowMap::deallocateBytes(void* room, std::size_t bytes) noexcept
{
    if (bytes < mappedFromBytes)
        ::operator delete(room);
    else
        munmap(room, mappedBytes(bytes));
}

void ModelRowMap::reserve(qsizetype count)
{
    // Rows read after some are held come below them (ModelRowMap's run).
    if (count > 0 && m_sorted.empty())
        m_sorted.reserve(std::size_t(count));
    else if (count > 0)
        m_run.reserve(m_run.size() + std::size_t(count));
}

std::vector<ModelRowMap::Entry, ModelRowMap::Allocator<ModelRowMap::Entry>>::iterator ModelRowMap::lowerBound(qint64 key)
{
    return std::lower_bound(m_sorted.begin(), m_sorted.end(), key, [](const Entry& entry, qint64 wanted) { return entry.key < wanted; });
}

std::vector<ModelRowMap::Entry, ModelRowMap::Allocator<ModelRowMap::Entry>>::const_iterator ModelRowMap::lowerBound(qint64 key) const
{
    return std::lower_bound(m_sorted.cbegin(), m_sorted.cend(), key, [](const Entry& entry, qint64 wanted) { return entry.key < wanted; });
}

const ModelRowMap::Record* ModelRowMap::find(qint64 key) const
{
    // A key is in the list (perhaps as a hole) or in the side map, never both.
    if (!m_sorted.empty() && key <= m_sorted.back().key) {
        const auto at = lowerBound(key);
        if (at->key == key)
            return at->record ? &at->record : nullptr;
    }
    if (!m_run.empty() && key >= m_run.front().key && key <= m_run.back().key) {
        const auto at = std::lower_bound(m_run.cbegin(), m_run.cend(), key, [](const Entry& entry, qint64 wanted) { return entry.key < wanted; });
        if (at->key == key)
            return &at->record;
    }
    if (m_side.empty())
        return nullptr;
    const auto found = m_side.find(key);
    return found == m_side.end() ? nullptr : &found->second;
}

const ModelRowMap::Record& ModelRowMap::assign(qint64 key, Record record)
{
    if (!record) {
        erase(key);
        return noRecord;
    }
    if (m_sorted.empty() || key > m_sorted.back().key) {
        if (!m_side.empty()) {
            if (const auto found = m_side.find(key); found != m_side.end())
                return found->second = std::move(record);
        }
        // The list's last may have gone with its holes, below the run's.
        if (const auto at = inRun(key); at != m_run.end())
            return at->record = std::move(record);
        return m_sorted.emplace_back(Entry { key, std::move(record) }).record;
    }
    if (const auto at = lowerBound(key); at->key == key) {
        if (!at->record)
            --m_holes;
        return at->record = std::move(record);
    }
    if (const auto at = inRun(key); at != m_run.end())
        return at->record = std::move(record);
    if (const auto found = m_side.find(key); found != m_side.end())
        return found->second = std::move(record);
    if (m_run.empty() || key > m_run.back().key)
        return m_run.emplace_back(Entry { key, std::move(record) }).record;
    Record& held = m_side.insert_or_assign(key, std::move(record)).first->second;
    if (m_side.size() <= std::max(sideRowsBeforeMerge, (m_sorted.size() - m_holes) / 8))
        return held;
    mergeSide();
    return *find(key);
}

void ModelRowMap::erase(qint64 key)
{
    if (!m_sorted.empty() && key <= m_sorted.back().key) {
        if (const auto at = lowerBound(key); at->key == key) {
            if (at->record) {
                at->record.reset();
                ++m_holes;
                dropHoles();
            }
            return;
        }
    }
    if (const auto at = inRun(key); at != m_run.end()) {
        m_run.erase(at);
        return;
    }
    m_side.erase(key);
}

std::vector<ModelRowMap::Entry, ModelRowMap::Allocator<ModelRowMap::Entry>>::iterator ModelRowMap::inRun(qint64 key)
{
    if (m_run.empty() || key < m_run.front().key || key > m_run.back().key)
        return m_run.end();
    const auto at = std::lower_bound(m_run.begin(), m_run.end(), key, [](const Entry& entry, qint64 wanted) { return entry.key < wanted; });
    return at->key == key ? at : m_run.end();
}

void ModelRowMap::mergeSide()
{
    if (m_side.empty() && m_run.empty())
        return;
    decltype(m_sorted) merged;
    merged.reserve(m_sorted.size() - m_holes + m_run.size() + m_side.size());
    auto side = m_side.begin();
    auto run = m_run.begin();
    // The side map's and the run's rows before `key`, in key order.
    const auto takeBefore = [&](qint64 key) {
        for (;;) {
            const bool sideNext = side != m_side.end() && side->first < key;
            const bool runNext = run != m_run.end() && run->key < key;
            if (sideNext && (!runNext || side->first < run->key)) {
                merged.push_back(Entry { side->first, std::move(side->second) });
                ++side;
            } else if (runNext) {
                merged.push_back(std::move(*run));
                ++run;
            } else {
                return;
            }
        }
    };
    for (Entry& entry : m_sorted) {
        if (!entry.record)
            continue;
        takeBefore(entry.key);
        merged.push_back(std::move(entry));
    }
    takeBefore(std::numeric_limits<qint64>::max());
    m_sorted = std::move(merged);
    m_side.clear();
    m_run.clear();
    m_run.shrink_to_fit();
    m_holes = 0;
}

void ModelRowMap::dropHoles()
{
    if (m_holes <= holesBeforeDrop || m_holes <= m_sorted.size() / 2)
        return;
    std::erase_if(m_sorted, [](const Entry& entry) { return !entry.record; });
    m_holes = 0;
}

} // namespace vorlen
