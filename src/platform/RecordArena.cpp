#include "platform/RecordArena.h"

#include <atomic>
#include <cstdint>
#include <sys/mman.h>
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

} // namespace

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
        // Aligned to its size, so that a room finds its block by its address.
        void* mapped = mmap(nullptr, 2 * blockBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED) {
            m_failed = true;
            return nullptr;
        }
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
