#include "platform/persistence/RecordArena.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>
#include <sys/mman.h>
#include <system_error>
#include <unistd.h>

namespace vorlen {

namespace {

// Older kernels lack it and say so; the block's pages are then touched one by one.
#ifndef MADV_POPULATE_WRITE
constexpr int MADV_POPULATE_WRITE = 23;
#endif

// The block's own count sits at its start, a cache line of its own.
constexpr std::size_t headerBytes = 64;

std::size_t pageBytes()
{
    static const std::size_t bytes = std::size_t(sysconf(_SC_PAGESIZE));
    return bytes;
}

// A block of blockBytes aligned to its size, backed at once; nullptr when the
// system has none to give.
void* mapBlock()
{
    constexpr std::size_t blockBytes = RecordArena::blockBytes;
    // Aligned to its size, so that a room finds its block by its address.
    void* mapped = mmap(nullptr, 2 * blockBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t aligned = (start + blockBytes - 1) & ~std::uintptr_t(blockBytes - 1);
    if (aligned > start)
        munmap(mapped, aligned - start);
    if (const std::uintptr_t end = aligned + blockBytes; end < start + 2 * blockBytes)
        munmap(reinterpret_cast<void*>(end), start + 2 * blockBytes - end);
    void* block = reinterpret_cast<void*>(aligned);
    // Both are requests: without them the block is ordinary memory.
    (void)madvise(block, blockBytes, MADV_HUGEPAGE);
    (void)madvise(block, blockBytes, MADV_POPULATE_WRITE);
    return block;
}

// Blocks made ready ahead of a read: a few at a time, so that a guess too
// large for the read costs at most that few made for nothing.
constexpr std::size_t blocksAhead = 4;

struct PreparedBlocks {
    std::mutex mutex;
    std::condition_variable taken;
    std::vector<void*> ready;
    std::thread preparing;
    bool stop = false;
};

// Never destroyed: the thread is joined by letGoOfPreparedBlocks(), and a
// program that ends without calling it must not join at its exit.
PreparedBlocks& preparedBlocks()
{
    static auto* blocks = new PreparedBlocks;
    return *blocks;
}

void* takePreparedBlock()
{
    PreparedBlocks& prepared = preparedBlocks();
    void* block = nullptr;
    {
        const std::lock_guard lock(prepared.mutex);
        if (prepared.ready.empty())
            return nullptr;
        block = prepared.ready.back();
        prepared.ready.pop_back();
    }
    prepared.taken.notify_one();
    return block;
}

} // namespace

void RecordArena::prepareBlocks(std::size_t bytes)
{
    PreparedBlocks& prepared = preparedBlocks();
    const std::size_t count = bytes / blockBytes;
    if (count == 0 || prepared.preparing.joinable())
        return;
    prepared.stop = false;
    try {
        prepared.preparing = std::thread([&prepared, count] {
            for (std::size_t made = 0; made < count; ++made) {
                {
                    std::unique_lock lock(prepared.mutex);
                    prepared.taken.wait(lock, [&] { return prepared.stop || prepared.ready.size() < blocksAhead; });
                    if (prepared.stop)
                        return;
                }
                void* block = mapBlock();
                if (!block)
                    return;
                const std::lock_guard lock(prepared.mutex);
                prepared.ready.push_back(block);
            }
        });
    } catch (const std::system_error&) {
        // No thread to be had: the read makes its blocks as it goes.
    }
}

std::size_t RecordArena::preparedBlocksWaiting()
{
    PreparedBlocks& prepared = preparedBlocks();
    const std::lock_guard lock(prepared.mutex);
    return prepared.ready.size();
}

void RecordArena::letGoOfPreparedBlocks()
{
    PreparedBlocks& prepared = preparedBlocks();
    {
        const std::lock_guard lock(prepared.mutex);
        prepared.stop = true;
    }
    prepared.taken.notify_all();
    if (prepared.preparing.joinable())
        prepared.preparing.join();
    const std::lock_guard lock(prepared.mutex);
    for (void* block : prepared.ready)
        munmap(block, blockBytes);
    prepared.ready.clear();
}

RecordArena*& RecordArena::makingOnThisThread()
{
    thread_local RecordArena* arena = nullptr;
    return arena;
}

struct RecordArena::Block {
    // The records in the block, and one for the arena while it hands out room.
    std::atomic<std::size_t> holds { 1 };
};

RecordArena::~RecordArena()
{
    letGoOfBlock();
}

void* RecordArena::allocate(std::size_t bytes, std::size_t alignment)
{
    if (m_failed || alignment > headerBytes || bytes > blockBytes - headerBytes)
        return nullptr;
    std::size_t at = (m_used + alignment - 1) & ~(alignment - 1);
    if (!m_block || at + bytes > blockBytes) {
        letGoOfBlock();
        void* block = takePreparedBlock();
        if (!block)
            block = mapBlock();
        if (!block) {
            m_failed = true;
            return nullptr;
        }
        m_block = new (block) Block;
        at = headerBytes;
    }
    m_block->holds.fetch_add(1, std::memory_order_relaxed);
    m_used = at + bytes;
    return reinterpret_cast<char*>(m_block) + at;
}

void RecordArena::deallocate(void* room) noexcept
{
    auto* block = reinterpret_cast<Block*>(reinterpret_cast<std::uintptr_t>(room) & ~std::uintptr_t(blockBytes - 1));
    if (block->holds.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        block->~Block();
        munmap(block, blockBytes);
    }
}

void RecordArena::letGoOfBlock()
{
    if (!m_block)
        return;
    // The room no record took was filled in advance: it goes back now.
    const std::size_t firstUnused = (m_used + pageBytes() - 1) & ~(pageBytes() - 1);
    if (firstUnused < blockBytes)
        (void)madvise(reinterpret_cast<char*>(m_block) + firstUnused, blockBytes - firstUnused, MADV_DONTNEED);
    Block* block = m_block;
    m_block = nullptr;
    m_used = 0;
    deallocate(reinterpret_cast<char*>(block) + headerBytes);
}

} // namespace vorlen
