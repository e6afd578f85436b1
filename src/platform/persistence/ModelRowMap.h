#pragma once

#include <QtGlobal>
#include <cstddef>
#include <map>
#include <memory>
#include <vector>

namespace vorlen {

class PersistentModel;

// The objects of one type's stored rows, by row key. A launch reads every
// row in key order: they go side by side at the end of one sorted list, not
// into a node of their own each (a node per row was a third of the fresh
// pages a launch touched). A row that arrives out of order waits in a small
// side map until that grows to a part of the list, and is then merged in.
// Rows that come in key order below the list's last (the rest of a table
// read after its newest rows) go side by side at the end of a second list,
// merged in once: through the side map they would cost a node and a merge
// of the list each. A removed row leaves a hole, and the holes go once they
// outnumber the rows.
class ModelRowMap final {
public:
    using Record = std::shared_ptr<PersistentModel>;

    // The rows held, each once.
    qsizetype size() const { return qsizetype(m_sorted.size() - m_holes + m_run.size() + m_side.size()); }
    bool empty() const { return size() == 0; }
    // Room for about as many rows as are to come.
    void reserve(qsizetype count);

    // The row's object, nullptr when the row is not held. The pointer lasts
    // until the next change of the map.
    const Record* find(qint64 key) const;
    // Holds the row's object, in place of the one held before; what is held
    // now, which lasts as find()'s answer does. An empty record removes the row.
    const Record& assign(qint64 key, Record record);
    void erase(qint64 key);

    // Every row in key order.
    template <class Visit>
    void forEach(Visit&& visit)
    {
        mergeSide();
        for (const Entry& entry : m_sorted) {
            if (entry.record)
                visit(entry.key, entry.record);
        }
    }
    // Removes the rows for which `matches(record)` holds.
    template <class Matches>
    void eraseIf(Matches&& matches)
    {
        mergeSide();
        for (Entry& entry : m_sorted) {
            if (entry.record && matches(entry.record)) {
                entry.record.reset();
                ++m_holes;
            }
        }
        dropHoles();
    }

private:
    struct Entry {
        qint64 key;
        Record record;
    };
    // A list of more than a few pages is asked of the system in huge pages.
    template <class T>
    struct Allocator {
        using value_type = T;
        Allocator() = default;
        template <class U>
        Allocator(const Allocator<U>&) { }
        T* allocate(std::size_t count) { return static_cast<T*>(allocateBytes(count * sizeof(T))); }
        void deallocate(T* room, std::size_t count) noexcept { deallocateBytes(room, count * sizeof(T)); }
        template <class U>
        bool operator==(const Allocator<U>&) const noexcept { return true; }
    };
    static void* allocateBytes(std::size_t bytes);
    static void deallocateBytes(void* room, std::size_t bytes) noexcept;

    // The first entry whose key is not less than `key`.
    std::vector<Entry, Allocator<Entry>>::iterator lowerBound(qint64 key);
    std::vector<Entry, Allocator<Entry>>::const_iterator lowerBound(qint64 key) const;
    // The run's entry of the key, or its end.
    std::vector<Entry, Allocator<Entry>>::iterator inRun(qint64 key);
    void mergeSide();
    // Once the holes outnumber the rows held there.
    void dropHoles();

    std::vector<Entry, Allocator<Entry>> m_sorted;
    std::size_t m_holes = 0;
    // Rows in key order below the list's last, none a hole; merged with the side map.
    std::vector<Entry, Allocator<Entry>> m_run;
    std::map<qint64, Record> m_side;
};

} // namespace vorlen
