/*
 * Exercises PoolAllocator on a single thread: rounding to size classes, alignment, reuse of blocks
 * and emptied pages, the move to heap blocks above 16380 bytes, resizing and over-aligned
 * requests. Each fixture test gets its own pool and judges it from outside, by the returned
 * addresses and by stats(), whose page and large-block counters tell where memory came from.
 * Blocks go back to the pool that handed them out, and releaseAll() closes each fixture test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "kernel/poolAllocator.h"

namespace {

class PoolAllocatorTest : public ::testing::Test {
protected:
    // Runs even when an ASSERT leaves a test early with blocks still out, so their pages are given
    // back in that case too.
    void TearDown() override { pool.releaseAll(); }
    PoolAllocator pool;
};

TEST(PoolAllocatorClasses, SizeClassRule) {
    struct Case {
        size_t request;
        size_t classSize;
    };
    // Four bytes of each class are not available to the request. So 4 fits class 8, 5 needs 9 and
    // gets 12, 108 fills class 112 exactly, and 109 needs 113 and moves on to 128.
    const Case cases[] = {{0, 8},   {1, 8},     {4, 8},     {5, 12},    {8, 12},      {9, 16},       {12, 16},
                          {13, 20}, {100, 112}, {108, 112}, {109, 128}, {1000, 1024}, {16380, 16384}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        EXPECT_EQ(PoolAllocator::classSize(PoolAllocator::classIndex(c.request)), c.classSize);
    }
    // Walks through every pooled size, since a wrong class at a single boundary would hand out a
    // block that is too short.
    for (size_t n = 0; n <= PoolAllocator::kLargestPooled; ++n) {
        const size_t index = PoolAllocator::classIndex(n);
        ASSERT_LT(index, PoolAllocator::kClassCount);
        ASSERT_GE(PoolAllocator::classSize(index) - 4, n);
        ASSERT_GE(PoolAllocator::slotSize(index) - PoolAllocator::kHeaderBytes, n);
    }
}

TEST_F(PoolAllocatorTest, EveryBlockIsAlignedAndUsable) {
    // Includes a zero request, which must still give a usable non-null block, and both sides of
    // the pooled limit, 16380 and 16381.
    for (size_t n : {size_t{0}, size_t{1}, size_t{7}, size_t{24}, size_t{100}, size_t{4095}, size_t{16380},
                     size_t{16381}, size_t{1} << 20}) {
        SCOPED_TRACE(n);
        void* block = pool.allocate(n);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
        EXPECT_GE(pool.usableSize(block), n);
        std::memset(block, 0xAB, n);
        pool.release(block);
    }
    // Releasing null must be accepted and do nothing.
    pool.release(nullptr);
}

TEST_F(PoolAllocatorTest, LargeBlocksComeFromTheHeapAndAreCounted) {
    void* pooled = pool.allocate(16380);
    EXPECT_EQ(pool.stats().largeBlocks, 0u);
    void* large = pool.allocate(16381);
    EXPECT_EQ(pool.stats().largeBlocks, 1u);
    // The counter holds the requested size, not a rounded one, so it can be compared exactly.
    EXPECT_EQ(pool.stats().largeBytes, 16381u);
    pool.release(large);
    pool.release(pooled);
    EXPECT_EQ(pool.stats().largeBlocks, 0u);
    EXPECT_EQ(pool.stats().largeBytes, 0u);
}

TEST_F(PoolAllocatorTest, ReleasedBlockIsReusedFirst) {
    void* a = pool.allocate(100);
    void* b = pool.allocate(100);
    pool.release(a);
    // 100 and 104 both land in class 112, so the request for 104 can take the block just released.
    // It must be that very address, not a newly carved one.
    EXPECT_EQ(pool.allocate(104), a);
    pool.release(b);
    // This is no second release of the same allocation: the request above handed the address out
    // again.
    pool.release(a);
}

TEST_F(PoolAllocatorTest, EmptyPageIsReusedByAnyClass) {
    const size_t index = PoolAllocator::classIndex(100);
    // Exactly one page worth of blocks, so the page is fully carved and the count of pages from
    // the heap stays at one.
    const size_t capacity = PoolAllocator::pageCapacity(index);
    std::vector<void*> blocks;
    for (size_t i = 0; i < capacity; ++i)
        blocks.push_back(pool.allocate(100));
    EXPECT_EQ(pool.stats().pagesFromHeap, 1u);
    // Releasing all but one keeps the page; the last one empties it.
    for (size_t i = 0; i + 1 < capacity; ++i)
        pool.release(blocks[i]);
    EXPECT_EQ(pool.stats().emptyPages, 0u);
    pool.release(blocks.back());
    EXPECT_EQ(pool.stats().emptyPages, 1u);

    // A request of another class takes over the emptied page, so no page comes from the heap and
    // the empty count falls back to zero.
    void* other = pool.allocate(3000);
    EXPECT_EQ(pool.stats().pagesFromHeap, 1u);
    EXPECT_EQ(pool.stats().emptyPages, 0u);
    // The old class no longer carves from the page another class now owns.
    void* again = pool.allocate(100);
    EXPECT_EQ(pool.stats().pagesFromHeap, 2u);
    pool.release(other);
    pool.release(again);
}

TEST_F(PoolAllocatorTest, RandomWorkloadKeepsEveryBlockIntact) {
    // A fixed seed repeats the same sequence in each run, so a failure can be reproduced.
    std::mt19937 random(1234);
    struct Live {
        unsigned char* block;
        size_t size;
        unsigned char fill;
    };
    std::vector<Live> live;
    auto check = [](const Live& l) {
        for (size_t i = 0; i < l.size; ++i) {
            if (l.block[i] != l.fill)
                return false;
        }
        return true;
    };
    for (int step = 0; step < 60000; ++step) {
        // About one step in three releases a block, so the live set grows by roughly a third of a
        // block per step, to around 20000 at the end.
        if (!live.empty() && random() % 3 == 0) {
            const size_t at = random() % live.size();
            ASSERT_TRUE(check(live[at]));
            pool.release(live[at].block);
            // Fills the gap with the last entry instead of shifting the rest; the order of the
            // list has no meaning.
            live[at] = live.back();
            live.pop_back();
            continue;
        }
        // One allocation in eight may be up to 39999 bytes, which mixes heap blocks in with the
        // pooled ones; the others stay below 300.
        const size_t size = random() % 8 == 0 ? random() % 40000 : random() % 300;
        // The low byte of the step number. Blocks from nearby steps get different fills, so an
        // overlap shows up as a wrong byte.
        const auto fill = static_cast<unsigned char>(step);
        auto* block = static_cast<unsigned char*>(pool.allocate(size));
        ASSERT_NE(block, nullptr);
        std::memset(block, fill, size);
        live.push_back({block, size, fill});
    }
    for (const Live& l : live) {
        ASSERT_TRUE(check(l));
        pool.release(l.block);
    }
    EXPECT_EQ(pool.stats().largeBlocks, 0u);
}

TEST_F(PoolAllocatorTest, ResizeKeepsFittingBlocksAndMovesTheRest) {
    auto* block = static_cast<char*>(pool.allocate(100));
    std::memcpy(block, "payload", 8);
    // 108 is the most that class 112 can hold, so the block stays in place. 20000 is beyond the
    // pooled range and forces a move that has to carry the contents along.
    EXPECT_EQ(pool.resize(block, 108), block);
    auto* grown = static_cast<char*>(pool.resize(block, 20000));
    EXPECT_NE(grown, block);
    EXPECT_STREQ(grown, "payload");
    auto* shrunk = static_cast<char*>(pool.resize(grown, 10));
    // Shrinking from 20000 to 10 bytes keeps the large block where it is.
    EXPECT_EQ(shrunk, grown);
    pool.release(shrunk);
    // Resizing null acts as a plain allocation.
    void* fresh = pool.resize(nullptr, 10);
    EXPECT_NE(fresh, nullptr);
    pool.release(fresh);
}

TEST_F(PoolAllocatorTest, OverAlignedBlocks) {
    for (size_t alignment : {size_t{1}, size_t{16}, size_t{64}, size_t{4096}}) {
        for (size_t n : {size_t{1}, size_t{200}, size_t{20000}}) {
            void* block = pool.allocateAligned(n, alignment);
            ASSERT_NE(block, nullptr);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % alignment, 0u);
            EXPECT_GE(pool.usableSize(block), n);
            std::memset(block, 1, n);
            // An over-aligned block is released by its address alone; the caller does not pass the
            // alignment again.
            pool.release(block);
        }
    }
    // 24 is not a power of two, so the request is refused with null.
    EXPECT_EQ(pool.allocateAligned(8, 24), nullptr);
    EXPECT_EQ(pool.stats().largeBlocks, 0u);
}

TEST_F(PoolAllocatorTest, ModeSwitchReturnsThePreviousMode) {
    // A new pool starts in mode 0, which the first call returns; the second returns the 3 that the
    // first one stored.
    EXPECT_EQ(pool.setMode(3, 3), 0);
    EXPECT_EQ(pool.setMode(3, 3), 3);
    EXPECT_EQ(pool.setMode(1, 0), 3);  // other kinds change nothing
    EXPECT_EQ(pool.mode(), 3);
    void* block = pool.allocate(10);
    pool.release(block);
}

}  // namespace
