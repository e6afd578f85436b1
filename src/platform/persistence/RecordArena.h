#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <utility>

namespace vorlen {

// Memory for the records of one large read, laid side by side in blocks of
// 2 MiB that the system is asked to back with huge pages and to fill at once.
// Each page a process touches for the first time costs a trap into the kernel
// (several microseconds in a virtual machine), and a launch's records were
// the bulk of the pages it touched: a block costs one.
//
// A block stays until the last record in it is gone, wherever that happens;
// the room of a record that goes is not handed out again. The arena itself
// is for one thread and one read; its records outlive it.
class RecordArena final {
public:
    RecordArena() = default;
    // Gives the untouched end of the last block back.
    ~RecordArena();
    RecordArena(const RecordArena&) = delete;
    RecordArena& operator=(const RecordArena&) = delete;

    // Room for `bytes` aligned to `alignment` (at most 64); nullptr when the
    // system has no block to give, and the caller allocates as usual.
    void* allocate(std::size_t bytes, std::size_t alignment);
    // Room handed out by allocate(), wherever it came from.
    static void deallocate(void* room) noexcept;

    static constexpr std::size_t blockBytes = std::size_t(2) << 20;

    // Blocks for the records of a large read still to come, made ready on a
    // thread of their own while the program does the rest of its start: the
    // system backs a block in a fraction of a millisecond when a huge page
    // is at hand and in up to ten when it must first gather one, and a
    // launch over 100,000 clips fills a dozen. At most `bytes` worth, a few
    // ahead of the arenas that take them (before making blocks of their
    // own). Nothing happens while earlier ones are still being prepared.
    static void prepareBlocks(std::size_t bytes);
    // The prepared blocks no arena took yet.
    static std::size_t preparedBlocksWaiting();
    // Ends the preparing and gives back the blocks no arena took: once the
    // read they were for is done.
    static void letGoOfPreparedBlocks();

    // For std::allocate_shared: the record and its counts in one room of the
    // arena that is making it (make()). Holds nothing itself: a shared
    // record keeps a copy of its allocator beside its counts, and a pointer
    // there would cost every record of a launch a word.
    template <class T>
    class Allocator {
    public:
        using value_type = T;

        Allocator() = default;
        template <class U>
        Allocator(const Allocator<U>&)
        {
        }

        T* allocate(std::size_t count)
        {
            RecordArena* arena = making();
            void* room = arena && count == 1 ? arena->allocate(sizeof(T), alignof(T)) : nullptr;
            if (!room)
                throw std::bad_alloc();
            return static_cast<T*>(room);
        }
        // Only the room's address is used: the arena may be gone by now.
        void deallocate(T* room, std::size_t) noexcept { RecordArena::deallocate(room); }

        template <class U>
        bool operator==(const Allocator<U>&) const noexcept
        {
            // Any allocator of any arena can give back any arena's room.
            return true;
        }
    };

    // A record made in the arena, or on the heap when the arena has no room to give.
    template <class T, class... Args>
    std::shared_ptr<T> make(Args&&... args)
    {
        if (!m_failed) {
            try {
                const Making making(*this);
                return std::allocate_shared<T>(Allocator<T>(), std::forward<Args>(args)...);
            } catch (const std::bad_alloc&) {
                m_failed = true;
            }
        }
        return std::make_shared<T>(std::forward<Args>(args)...);
    }

private:
    struct Block;
    void letGoOfBlock();

    // The arena whose make() runs on this thread, for its allocator.
    static RecordArena*& makingOnThisThread();
    static RecordArena* making() { return makingOnThisThread(); }
    class Making {
    public:
        explicit Making(RecordArena& arena)
            : m_before(std::exchange(makingOnThisThread(), &arena))
        {
        }
        ~Making() { makingOnThisThread() = m_before; }
        Making(const Making&) = delete;
        Making& operator=(const Making&) = delete;

    private:
        RecordArena* m_before;
    };

    Block* m_block = nullptr;
    std::size_t m_used = 0;
    bool m_failed = false;
};

} // namespace vorlen
