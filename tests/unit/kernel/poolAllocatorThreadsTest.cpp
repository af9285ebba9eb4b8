// The pooled allocator in locked mode on several threads: per-thread caches must hand blocks
// across threads, give them back when a thread ends, and never mix up allocator instances.
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "kernel/poolAllocator.h"

namespace {

struct Filled {
    unsigned char* block = nullptr;
    size_t size = 0;
    unsigned char fill = 0;
};

Filled allocateFilled(PoolAllocator& pool, size_t size, unsigned char fill) {
    auto* block = static_cast<unsigned char*>(pool.allocate(size));
    if (block != nullptr)
        std::memset(block, fill, size);
    return {block, size, fill};
}

bool intact(const Filled& f) {
    for (size_t i = 0; i < f.size; ++i) {
        if (f.block[i] != f.fill)
            return false;
    }
    return true;
}

// Mostly small blocks, some beyond the cached classes and a few beyond the pooled range.
size_t mixedSize(std::mt19937& random) {
    const unsigned pick = random() % 100;
    if (pick < 70)
        return random() % 200;
    if (pick < 95)
        return 200 + random() % 6000;
    if (pick < 99)
        return 6000 + random() % 10380;
    return 16381 + random() % 20000;
}

class LockedPoolTest : public ::testing::Test {
protected:
    void SetUp() override { pool.setMode(PoolAllocator::kLockedKind, PoolAllocator::kLockedMode); }
    void TearDown() override { pool.releaseAll(); }

    // Once every block is back, only pages still being carved (one per class used) are not
    // empty: a page empties only when all its blocks were carved and released.
    void expectEverythingReturned(size_t classesUsed) {
        const PoolAllocator::Stats s = pool.stats();
        EXPECT_LE(s.pagesFromHeap - s.emptyPages, classesUsed);
        EXPECT_EQ(s.largeBlocks, 0u);
        EXPECT_EQ(s.largeBytes, 0u);
    }

    PoolAllocator pool;
};

constexpr size_t kSmall = 100;
const size_t kSmallPerPage = PoolAllocator::pageCapacity(PoolAllocator::classIndex(kSmall));

// Allocates whole pages of one class on one thread and releases them on another; once both
// threads ended, those pages are empty only if the releasing thread's cache went back.
size_t allocateHereReleaseThere(std::vector<PoolAllocator*> pools, size_t pagesEach) {
    std::vector<std::pair<PoolAllocator*, Filled>> handed;
    std::thread producer([&] {
        for (size_t i = 0; i < pagesEach * kSmallPerPage; ++i) {
            for (PoolAllocator* pool : pools) {
                handed.emplace_back(pool, allocateFilled(*pool, kSmall, static_cast<unsigned char>(i)));
            }
        }
    });
    producer.join();
    size_t broken = 0;
    std::thread consumer([&] {
        for (auto& [pool, f] : handed) {
            if (f.block == nullptr || !intact(f)) {
                ++broken;
                continue;
            }
            pool->release(f.block);
        }
    });
    consumer.join();
    return broken;
}

TEST_F(LockedPoolTest, BlocksReleasedOnAnotherThreadAndThreadExitGivesCachesBack) {
    EXPECT_EQ(allocateHereReleaseThere({&pool}, 3), 0u);
    EXPECT_GE(pool.stats().emptyPages, 3u);
    EXPECT_LE(pool.stats().pagesFromHeap, 4u);
}

TEST_F(LockedPoolTest, StressOfMixedSizesAcrossThreadsKeepsPayloads) {
    constexpr int kThreads = 4;
    constexpr int kSteps = 40000;
    constexpr size_t kExchangeSlots = 64;
    // Blocks are passed between threads through these slots, so most are released elsewhere.
    std::vector<std::atomic<Filled*>> exchange(kExchangeSlots);
    std::atomic<bool> failed{false};
    auto worker = [&](int seed) {
        std::mt19937 random(static_cast<unsigned>(seed));
        std::vector<Filled> live;
        auto drop = [&](Filled& f) {
            if (!intact(f))
                failed = true;
            pool.release(f.block);
        };
        for (int step = 0; step < kSteps && !failed; ++step) {
            const unsigned action = random() % 4;
            if (action == 0 && !live.empty()) {
                const size_t at = random() % live.size();
                drop(live[at]);
                live[at] = live.back();
                live.pop_back();
            } else if (action == 1) {
                auto* mine = new Filled(
                    allocateFilled(pool, mixedSize(random), static_cast<unsigned char>(seed * 31 + step)));
                if (mine->block == nullptr)
                    failed = true;
                Filled* theirs = exchange[random() % kExchangeSlots].exchange(mine);
                if (theirs != nullptr) {
                    drop(*theirs);
                    delete theirs;
                }
            } else {
                live.push_back(allocateFilled(pool, mixedSize(random), static_cast<unsigned char>(step)));
                if (live.back().block == nullptr)
                    failed = true;
            }
        }
        for (Filled& f : live)
            drop(f);
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back(worker, i + 1);
    for (std::thread& t : threads)
        t.join();
    std::thread cleaner([&] {
        for (std::atomic<Filled*>& slot : exchange) {
            if (Filled* f = slot.exchange(nullptr)) {
                if (!intact(*f))
                    failed = true;
                pool.release(f->block);
                delete f;
            }
        }
    });
    cleaner.join();
    EXPECT_FALSE(failed);
    expectEverythingReturned(PoolAllocator::classIndex(PoolAllocator::kLargestPooled) + 1 -
                             PoolAllocator::classIndex(0));
}

TEST_F(LockedPoolTest, ReleaseAllForgetsCachedBlocksOfEveryThread) {
    // This thread and a parked one both cache blocks of the pool when it is released.
    std::atomic<bool> parked{false};
    std::atomic<bool> finish{false};
    std::thread holder([&] {
        for (int i = 0; i < 100; ++i)
            pool.release(pool.allocate(100));
        parked = true;
        while (!finish)
            std::this_thread::yield();
        // The pool was released meanwhile: the cache must not serve the freed pages.
        void* block = pool.allocate(100);
        EXPECT_EQ(pool.stats().pagesFromHeap, 1u);
        pool.release(block);
    });
    while (!parked)
        std::this_thread::yield();
    std::thread ended([&] { pool.release(pool.allocate(300)); });
    ended.join();
    for (int i = 0; i < 100; ++i)
        pool.release(pool.allocate(100));

    pool.releaseAll();
    EXPECT_EQ(pool.stats().pagesFromHeap, 0u);
    void* block = pool.allocate(100);
    EXPECT_EQ(pool.stats().pagesFromHeap, 1u);
    std::memset(block, 1, 100);
    finish = true;
    holder.join();
    pool.release(block);
}

TEST(PoolAllocatorInstances, ThreadServingTwoAllocatorsKeepsTheirBlocksApart) {
    PoolAllocator first;
    PoolAllocator second;
    for (PoolAllocator* pool : {&first, &second}) {
        pool->setMode(PoolAllocator::kLockedKind, PoolAllocator::kLockedMode);
    }
    std::thread user([&] {
        std::mt19937 random(3);
        std::vector<std::pair<PoolAllocator*, Filled>> live;
        for (int step = 0; step < 20000; ++step) {
            PoolAllocator& pool = step % 2 == 0 ? first : second;
            if (!live.empty() && random() % 2 == 0) {
                const size_t at = random() % live.size();
                ASSERT_TRUE(intact(live[at].second));
                live[at].first->release(live[at].second.block);
                live[at] = live.back();
                live.pop_back();
            } else {
                live.emplace_back(&pool,
                                  allocateFilled(pool, random() % 500, static_cast<unsigned char>(step)));
            }
        }
        for (auto& [pool, f] : live) {
            ASSERT_TRUE(intact(f));
            pool->release(f.block);
        }
    });
    user.join();
    // Interleaved whole pages of both: each allocator gets exactly its own blocks back.
    EXPECT_EQ(allocateHereReleaseThere({&first, &second}, 2), 0u);
    for (PoolAllocator* pool : {&first, &second}) {
        EXPECT_GE(pool->stats().emptyPages, 2u);
        pool->releaseAll();
    }
}

// Runs among the thread's key destructors; created after the allocator's own key, so glibc
// runs it once the thread's cache is gone.
PoolAllocator* gLatePool = nullptr;
void allocateLate(void*) {
    for (size_t n : {size_t{24}, size_t{700}, size_t{30000}}) {
        Filled f = allocateFilled(*gLatePool, n, 0x5A);
        EXPECT_TRUE(intact(f));
        gLatePool->release(f.block);
    }
}

struct AllocatesOnDestruction {
    ~AllocatesOnDestruction() { allocateLate(nullptr); }
};

TEST_F(LockedPoolTest, AllocationsDuringThreadTeardown) {
    gLatePool = &pool;
    std::thread([&] { pool.release(pool.allocate(8)); }).join();
    pthread_key_t late;
    ASSERT_EQ(pthread_key_create(&late, &allocateLate), 0);
    std::thread([&] {
        thread_local AllocatesOnDestruction local;
        pool.release(pool.allocate(40));
        (void)local;
        pthread_setspecific(late, &late);
    }).join();
    pthread_key_delete(late);
    gLatePool = nullptr;
    expectEverythingReturned(4);
}

}  // namespace
