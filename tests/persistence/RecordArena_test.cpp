#include "platform/persistence/RecordArena.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <sys/mman.h>
#include <thread>
#include <vector>

using namespace vorlen;

namespace {

struct Filler {
    std::array<char, 1000> bytes {};
    int number = 0;
};

void* blockOf(const void* room)
{
    return reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(room) & ~std::uintptr_t(RecordArena::blockBytes - 1));
}

// mincore() answers ENOMEM for memory that is not mapped.
bool mapped(void* block)
{
    unsigned char resident = 0;
    return mincore(block, 4096, &resident) == 0;
}

TEST(RecordArena, RecordsOutliveTheArenaAndEachBlockGoesWithItsLastRecord)
{
    std::vector<std::shared_ptr<Filler>> made;
    {
        RecordArena arena;
        // More than one block's worth.
        for (int i = 0; i < 3000; ++i) {
            made.push_back(arena.make<Filler>());
            made.back()->number = i;
        }
    }
    for (int i = 0; i < 3000; ++i)
        ASSERT_EQ(made[size_t(i)]->number, i);
    void* first = blockOf(made.front().get());
    void* last = blockOf(made.back().get());
    ASSERT_NE(first, last);
    ASSERT_TRUE(mapped(first));

    // Every record of the first block but one goes: the block stays for it.
    std::shared_ptr<Filler> kept = made.front();
    std::erase_if(made, [&](const std::shared_ptr<Filler>& filler) { return blockOf(filler.get()) == first; });
    EXPECT_TRUE(mapped(first));
    EXPECT_EQ(kept->number, 0);
    kept.reset();
    EXPECT_FALSE(mapped(first));

    EXPECT_TRUE(mapped(last));
    made.clear();
    EXPECT_FALSE(mapped(last));
}

// The preparing thread works on its own time: waits until it holds `count`.
bool preparedBlocksReach(std::size_t count)
{
    for (int tries = 0; tries < 500; ++tries) {
        if (RecordArena::preparedBlocksWaiting() == count)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST(RecordArena, ArenasTakePreparedBlocksFirstAndWhatNoneTookGoesBack)
{
    RecordArena::prepareBlocks(3 * RecordArena::blockBytes);
    ASSERT_TRUE(preparedBlocksReach(3));
    std::vector<std::shared_ptr<Filler>> made;
    {
        RecordArena arena;
        // Two blocks' worth: both come from the prepared ones.
        for (int i = 0; i < 3000; ++i) {
            made.push_back(arena.make<Filler>());
            made.back()->number = i;
        }
    }
    EXPECT_EQ(RecordArena::preparedBlocksWaiting(), 1u);
    void* last = blockOf(made.back().get());
    for (int i = 0; i < 3000; ++i)
        ASSERT_EQ(made[size_t(i)]->number, i);
    made.clear();
    EXPECT_FALSE(mapped(last));
    RecordArena::letGoOfPreparedBlocks();
    EXPECT_EQ(RecordArena::preparedBlocksWaiting(), 0u);

    // A guess larger than the read: only a few are made ahead, and letting
    // go ends the thread that waits to make the rest.
    RecordArena::prepareBlocks(64 * RecordArena::blockBytes);
    ASSERT_TRUE(preparedBlocksReach(4));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(RecordArena::preparedBlocksWaiting(), 4u);
    RecordArena::letGoOfPreparedBlocks();
    EXPECT_EQ(RecordArena::preparedBlocksWaiting(), 0u);
}

} // namespace
