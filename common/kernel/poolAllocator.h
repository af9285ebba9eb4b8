#pragma once
// The pooled allocator behind the program's global allocation operators.
//
// Requests up to 16380 bytes come from size classes, four per power of two: the class of a
// request n is found from a = ((n + 7) rounded down to a multiple of 4) - 1 (7 for n = 0),
// b = highest set bit of a, d = the two bits below it; class k = 4b + d has the nominal size
// 2^b + (d + 1) * 2^(b-2) and serves requests up to that size less 4 (0..4 bytes share the
// 8-byte class, 100 bytes get the 112-byte class, 16380 bytes the 16384-byte class).
//
// On a 64-bit build the block header is a page pointer of 8 bytes, not 4, and operator new
// must return 16-byte aligned memory. So each block of a class occupies its nominal size plus
// 4, rounded up to 16 bytes, with the header in the 8 bytes before a 16-byte aligned payload.
// The class rule above is unchanged; a block's usable size is its slot less the header.
//
// Blocks live in pages of 131072 bytes behind a page header, one allocation from the C heap
// each. Empty pages are kept for reuse by any class and never returned to the heap. Larger
// requests go to the C heap behind a 16-byte header whose page pointer is null.
//
// In locked mode (setMode(3, 3)) the allocator's lock guards the pages, and each thread keeps
// a small cache of free blocks per class so that most operations take no lock at all: a
// release pushes the block onto the calling thread's cache, an allocation pops one, and the
// cache is refilled from or drained to the pages half a cache at a time under the lock. A
// cached block still counts as in use on its page, so blocks may be released on any thread
// and a page becomes empty only when every cached block of it has gone back. A class caches
// at most 32 blocks and 8 KiB (classes of 4096 bytes and more are not cached), so a thread
// holds under 176 KiB. A thread's cache serves one allocator at a time; using another
// one hands the blocks back first. A thread that ends gives its blocks back; allocations after
// that, and in unlocked mode, take the pages directly. releaseAll drops every thread's cached
// blocks of the allocator, so an instance other than the process-wide one must be released
// before it goes away once threads used it locked. Large blocks never take the lock: the C heap
// has its own, and only their counters are shared. Child processes are spawned, not forked, so
// the caches need no fork handling.
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "kernel/criticalSection.h"

struct PoolThreadCache;

class PoolAllocator {
public:
    static constexpr size_t kPageBytes = 131072;
    static constexpr size_t kLargestPooled = 16380;
    static constexpr size_t kHeaderBytes = sizeof(void*);
    static constexpr size_t kAlignment = 16;
    static constexpr size_t kClassCount = 4 * 14 + 4;  // classes up to b = 13 (16384 bytes)
    static constexpr int kLockedKind = 3;
    static constexpr int kLockedMode = 3;
    static constexpr uint32_t kLockSpinCount = 5000;

    struct Stats {
        size_t largeBlocks = 0;
        size_t largeBytes = 0;
        size_t pagesFromHeap = 0;
        size_t emptyPages = 0;
    };

    constexpr PoolAllocator() = default;
    PoolAllocator(const PoolAllocator&) = delete;
    PoolAllocator& operator=(const PoolAllocator&) = delete;
    // Trivially destructible on purpose: the process-wide instance must outlive every static
    // destructor. Other instances give their memory back with releaseAll.

    // Null only when the C heap is exhausted.
    [[nodiscard]] void* allocate(size_t size);
    // Alignment up to 16 is what allocate gives; larger ones come from the C heap.
    [[nodiscard]] void* allocateAligned(size_t size, size_t alignment);
    // Any block of this allocator, whatever call made it; null is ignored.
    void release(void* block);
    // Keeps the block when the new size fits, else moves the payload to a new block.
    [[nodiscard]] void* resize(void* block, size_t size);
    // Kind 3 sets the locking mode; returns the previous mode.
    int setMode(int kind, int mode);
    [[nodiscard]] int mode() const { return mode_.load(std::memory_order_relaxed); }

    [[nodiscard]] size_t usableSize(const void* block) const;
    [[nodiscard]] Stats stats();
    // Frees every page and forgets all blocks; only for an allocator nobody uses any more.
    void releaseAll();

    // The size-class rule.
    [[nodiscard]] static constexpr size_t classIndex(size_t size) {
        const size_t a = size == 0 ? 7 : ((size + 7) & ~size_t{3}) - 1;
        const int b = 63 - __builtin_clzll(a);
        const size_t d = (a >> (b - 2)) & 3;
        return 4 * static_cast<size_t>(b) + d;
    }
    [[nodiscard]] static constexpr size_t classSize(size_t index) {
        const size_t b = index / 4;
        const size_t d = index % 4;
        return (size_t{1} << b) + (d + 1) * (size_t{1} << (b - 2));
    }
    [[nodiscard]] static constexpr size_t slotSize(size_t index) {
        return (classSize(index) + 4 + kAlignment - 1) & ~(kAlignment - 1);
    }
    [[nodiscard]] static constexpr size_t pageCapacity(size_t index) { return kPageBytes / slotSize(index); }

private:
    struct Page;
    struct FreeBlock {
        FreeBlock* next;
    };
    struct SizeClass {
        Page* pagesWithFree = nullptr;
        Page* current = nullptr;
        char* nextFresh = nullptr;
        size_t freshLeft = 0;
    };

    using ThreadCache = PoolThreadCache;

    ThreadCache* threadCache();
    ThreadCache* attachThreadCache();
    bool refill(ThreadCache& cache, uint32_t index);
    void drain(ThreadCache& cache, uint32_t index, uint32_t keep);
    void drainAll(ThreadCache& cache);
    void detachThreadCaches();
    static void releaseThreadCache(void* cache) noexcept;

    void* allocateLocked(size_t size);
    void releaseLocked(void* block);
    Page* takePage(uint32_t index);
    void* allocateLarge(size_t size, size_t alignment);
    void releaseLarge(void* block);

    static void linkFront(Page*& head, Page* page);
    static void unlink(Page*& head, Page* page);

    std::atomic<int> mode_{0};
    bool lockCreated_ = false;
    CriticalSection lock_{kLockSpinCount};
    SizeClass classes_[kClassCount] = {};
    Page* emptyPages_ = nullptr;
    Page* pagesWithoutFree_ = nullptr;  // full pages and pages being carved
    Page* allPages_ = nullptr;
    size_t emptyPageCount_ = 0;
    size_t pagesFromHeap_ = 0;
    // Counted outside the lock: the C heap is not held up behind it.
    std::atomic<size_t> largeBlocks_{0};
    std::atomic<size_t> largeBytes_{0};
};

static_assert(PoolAllocator::classIndex(PoolAllocator::kLargestPooled) < PoolAllocator::kClassCount);

// The allocator behind the global operators of programs that link velmora_pool_operators.
PoolAllocator& processAllocator();

// Start-up calls setAllocatorMode(3, 3) first; returns the previous mode.
int setAllocatorMode(int kind, int mode);
