#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "servlib/blockPool.h"

using servlib::BlockPool;

TEST(BlockPoolTest, SmallestClassThatHoldsTheRequest) {
    struct Case {
        size_t payload;
        int sizeClass;
    };
    for (const Case& c : std::vector<Case>{{0, 0},
                                           {4, 0},
                                           {5, 1},
                                           {8, 1},
                                           {9, 2},
                                           {1000, 8},
                                           {1024, 8},
                                           {1025, 9},
                                           {512 * 1024, 17},
                                           {512 * 1024 + 1, -1}}) {
        EXPECT_EQ(BlockPool::classFor(c.payload), c.sizeClass) << c.payload;
    }
}

// Each block's header names its class (one up, so that 0 can mean the heap); a payload filled to
// the last byte leaves its neighbours' headers alone.
TEST(BlockPoolTest, HeadersAndFullPayloads) {
    BlockPool pool;
    for (int j = 0; j < BlockPool::classCount; ++j) {
        SCOPED_TRACE(j);
        const size_t payload = BlockPool::classPayload(j);
        void* first = pool.allocate(payload);
        void* second = pool.allocate(payload);
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % 4, 0u);
        std::memset(first, 0xFF, payload);
        std::memset(second, 0xFF, payload);
        EXPECT_EQ(BlockPool::headerOf(first), uint32_t(j + 1));
        EXPECT_EQ(BlockPool::headerOf(second), uint32_t(j + 1));
        pool.release(first);
        pool.release(second);
    }
}

TEST(BlockPoolTest, LargeRequestsComeFromTheHeap) {
    BlockPool pool;
    const size_t payload = BlockPool::largestPayload + 1;
    void* block = pool.allocate(payload);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(BlockPool::headerOf(block), 0u);
    std::memset(block, 0x5A, payload);
    EXPECT_EQ(BlockPool::usableBytes(payload), payload);
    pool.release(block);
    EXPECT_EQ(pool.chunkCount(BlockPool::classCount - 1), 0u);
}

// A released block is the next one its class hands out; chunks stay until the reset.
TEST(BlockPoolTest, ReleasedBlocksAreReusedFirst) {
    BlockPool pool;
    void* a = pool.allocate(20);
    void* b = pool.allocate(32);
    void* other = pool.allocate(64);
    pool.release(a);
    pool.release(b);
    EXPECT_EQ(pool.allocate(17), b);
    EXPECT_EQ(pool.allocate(30), a);
    EXPECT_NE(pool.allocate(32), other);
    EXPECT_EQ(pool.chunkCount(3), 1u);
    EXPECT_EQ(pool.chunkCount(4), 1u);
    EXPECT_EQ(pool.chunkCount(0), 0u);
    pool.reset();
    EXPECT_EQ(pool.chunkCount(3), 0u);
}

// A chunk holds a fixed number of blocks per class; the next block takes a second chunk, and
// releasing every block gives no chunk back.
TEST(BlockPoolTest, ChunksHoldAFixedBlockCount) {
    struct Case {
        int sizeClass;
        size_t blocksPerChunk;
    };
    for (const Case& c : std::vector<Case>{{0, 131072}, {6, 8096}, {14, 31}, {17, 5}}) {
        SCOPED_TRACE(c.sizeClass);
        BlockPool pool;
        std::vector<void*> blocks;
        for (size_t i = 0; i < c.blocksPerChunk; ++i)
            blocks.push_back(pool.allocate(BlockPool::classPayload(c.sizeClass)));
        EXPECT_EQ(pool.chunkCount(c.sizeClass), 1u);
        blocks.push_back(pool.allocate(BlockPool::classPayload(c.sizeClass)));
        EXPECT_EQ(pool.chunkCount(c.sizeClass), 2u);
        for (void* block : blocks)
            pool.release(block);
        EXPECT_EQ(pool.chunkCount(c.sizeClass), 2u);
    }
}
