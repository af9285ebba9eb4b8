/*
 * Serves small requests from pages cut into equal slots, one size class to a page, and passes
 * large or over-aligned ones to malloc. The word before each payload holds its page or a
 * large-block marker, which tells release, resize and usableSize what they were given. In locked
 * mode a per-thread cache stands before the shared lists, exchanging blocks with them in batches
 * under the allocator's lock. A registry of these caches lets releaseAll detach them before it
 * frees the pages.
 */
#include "kernel/poolAllocator.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/threadExit.h"

// Header at the start of a page. While in use or empty, the page is linked through prev and next
// into one list: its class's pagesWithFree, pagesWithoutFree_ or emptyPages_. Through nextInAll it
// stays in allPages_ until releaseAll.
struct PoolAllocator::Page {
    Page* prev;
    Page* next;
    Page* nextInAll;
    FreeBlock* freeList;
    PoolAllocator* owner;
    uint32_t sizeClass;
    int32_t count;  // capacity less blocks released and not reused; 0 once all are carved and back
};

namespace {

constexpr uint32_t kCacheBlocks = 32;
constexpr size_t kCacheBytesPerClass = 8192;

// Classes with fewer than two blocks to the budget are not cached: they are rare, and a cache
// of one would go to the lock on every other operation anyway.
constexpr uint32_t cacheLimit(size_t index) {
    // A 1024-byte slot would give 8 blocks, a 128-byte slot 64, which is capped at 32, and a
    // 5000-byte slot 1, which means no caching.
    const size_t blocks = kCacheBytesPerClass / PoolAllocator::slotSize(index);
    if (blocks < 2)
        return 0;
    return blocks < kCacheBlocks ? static_cast<uint32_t>(blocks) : kCacheBlocks;
}

constexpr size_t cacheBytesPerThread() {
    size_t bytes = 0;
    for (size_t index = PoolAllocator::classIndex(0); index < PoolAllocator::kClassCount; ++index) {
        bytes += cacheLimit(index) * PoolAllocator::slotSize(index);
    }
    return bytes;
}
// Stops the build if new class sizes or limits would let one thread's full cache hold 176 KiB or
// more.
static_assert(cacheBytesPerThread() < 176 * 1024);

}  // namespace

// Memory from malloc, not operator new: it is made inside operator new and freed when its
// thread ends.
struct PoolThreadCache {
    // A stack: the first count entries are valid, and the block put in last is handed out first.
    struct Bin {
        uint32_t count;
        void* blocks[kCacheBlocks];
    };
    // Written by releaseAll of the owner on another thread, hence atomic; null once detached.
    std::atomic<PoolAllocator*> owner;
    // Registry links, changed only under gCacheRegistryLock.
    PoolThreadCache* prev;
    PoolThreadCache* next;
    Bin bins[PoolAllocator::kClassCount];
};

namespace {

// Blocks start 8 bytes before a 16-byte boundary, so every payload is 16-byte aligned.
constexpr size_t kPageHeaderBytes = 48;
// 48 + 8 = 56, so the first payload, after its 8-byte header, starts at offset 64.
constexpr size_t kBlockAreaOffset = kPageHeaderBytes + 8;
static_assert(kBlockAreaOffset % 16 == PoolAllocator::kHeaderBytes);

// Large blocks: [size or base pointer][page pointer = kind marker] payload.
constexpr uintptr_t kLargeMarker = 0;
// No page lies at address 0 or 1, so one comparison with this marker separates large blocks from
// pooled ones.
constexpr uintptr_t kAlignedLargeMarker = 1;
constexpr size_t kLargeHeaderBytes = 16;

inline void*& headerOf(void* block) {
    return *(static_cast<void**>(block) - 1);
}
inline void* headerOf(const void* block) {
    return *(static_cast<void* const*>(block) - 1);
}

// Constant-initialised, so it can serve allocations made by static constructors in other source
// files.
constinit PoolAllocator gProcessAllocator;

// Every thread cache, so that releaseAll can detach those of its allocator. Taken before an
// allocator's lock, never after.
constinit std::mutex gCacheRegistryLock;
constinit PoolThreadCache* gCaches = nullptr;

// The cache pointer is trivially destructible, so it stays readable while other thread-local
// objects are destroyed; the thread-exit callback runs after them and ends caching for the
// thread.
constinit thread_local PoolThreadCache* tCache = nullptr;
// Keeps an allocation late in thread exit from building a second cache after the first was torn
// down.
constinit thread_local bool tCacheGone = false;

// A guard that locks only in locked mode.
class ModeGuard {
public:
    // The choice is kept in lock_, so the destructor matches the constructor even if the mode
    // changes in between.
    ModeGuard(CriticalSection& lock, bool locked) : lock_(locked ? &lock : nullptr) {
        if (lock_ != nullptr)
            lock_->enter();
    }
    ~ModeGuard() {
        if (lock_ != nullptr)
            lock_->leave();
    }
    ModeGuard(const ModeGuard&) = delete;
    ModeGuard& operator=(const ModeGuard&) = delete;

private:
    CriticalSection* lock_;
};

}  // namespace

PoolAllocator& processAllocator() {
    return gProcessAllocator;
}

inline PoolAllocator::ThreadCache* PoolAllocator::threadCache() {
    // The usual path takes no lock. An owner that is null or another allocator leads to
    // attachThreadCache, which settles the old contents first.
    ThreadCache* cache = tCache;
    if (cache != nullptr && cache->owner.load(std::memory_order_relaxed) == this)
        return cache;
    return attachThreadCache();
}

// Null means the locked path: the thread has torn its cache down, or none could be made.
PoolAllocator::ThreadCache* PoolAllocator::attachThreadCache() {
    if (tCacheGone)
        return nullptr;
    ThreadCache* cache = tCache;
    if (cache == nullptr) {
        static constinit platform::ThreadExitSlot threadExit{&PoolAllocator::releaseThreadCache};
        // The zeroed memory gives a null owner and empty bins, which the code below treats as a
        // new cache.
        cache = static_cast<ThreadCache*>(std::calloc(1, sizeof(ThreadCache)));
        if (cache == nullptr)
            return nullptr;
        // Without the exit callback the cache and its blocks would never come back, so the thread
        // does without one.
        if (!threadExit.arm(cache)) {
            std::free(cache);
            return nullptr;
        }
        tCache = cache;
        std::lock_guard registry(gCacheRegistryLock);
        cache->next = gCaches;
        if (gCaches != nullptr)
            gCaches->prev = cache;
        gCaches = cache;
    }
    // The guard above ended with its block, so this does not lock the mutex twice. Holding it
    // keeps releaseAll from detaching the cache while its bins are settled.
    std::lock_guard registry(gCacheRegistryLock);
    if (PoolAllocator* previous = cache->owner.load(std::memory_order_relaxed)) {
        if (previous != this)
            previous->drainAll(*cache);
    } else {
        // New, or detached by releaseAll: its blocks went with the pages.
        for (ThreadCache::Bin& bin : cache->bins)
            bin.count = 0;
    }
    cache->owner.store(this, std::memory_order_relaxed);
    return cache;
}

// Runs when a thread ends, after its thread-local destructors.
void PoolAllocator::releaseThreadCache(void* memory) noexcept {
    auto* cache = static_cast<ThreadCache*>(memory);
    // Cleared before the teardown, so an allocation made from here on takes the locked path
    // instead of a cache being taken apart.
    tCache = nullptr;
    tCacheGone = true;
    {
        std::lock_guard registry(gCacheRegistryLock);
        // A null owner means releaseAll already freed the pages, so the blocks must not be
        // touched.
        if (PoolAllocator* owner = cache->owner.load(std::memory_order_relaxed))
            owner->drainAll(*cache);
        if (cache->prev != nullptr) {
            cache->prev->next = cache->next;
        } else {
            gCaches = cache->next;
        }
        if (cache->next != nullptr)
            cache->next->prev = cache->prev;
    }
    std::free(cache);
}

bool PoolAllocator::refill(ThreadCache& cache, uint32_t index) {
    ThreadCache::Bin& bin = cache.bins[index];
    // Filling only half leaves room for later releases: with a limit of 32, 16 blocks are fetched
    // under one lock.
    const uint32_t batch = cacheLimit(index) / 2;
    CriticalSectionGuard guard(lock_);
    while (bin.count < batch) {
        // The size asked for must map back to this index, since the block goes into this class's
        // bin.
        void* block = allocateLocked(classSize(index) - 4);
        // When memory runs out midway, the blocks already fetched still count as success.
        if (block == nullptr)
            break;
        bin.blocks[bin.count++] = block;
    }
    return bin.count > 0;
}

// Returns blocks to their pages until only keep remain; the caller must own the cache.
void PoolAllocator::drain(ThreadCache& cache, uint32_t index, uint32_t keep) {
    ThreadCache::Bin& bin = cache.bins[index];
    CriticalSectionGuard guard(lock_);
    while (bin.count > keep)
        releaseLocked(bin.blocks[--bin.count]);
}

void PoolAllocator::drainAll(ThreadCache& cache) {
    CriticalSectionGuard guard(lock_);
    for (ThreadCache::Bin& bin : cache.bins) {
        while (bin.count > 0)
            releaseLocked(bin.blocks[--bin.count]);
    }
}

void PoolAllocator::detachThreadCaches() {
    std::lock_guard registry(gCacheRegistryLock);
    for (ThreadCache* cache = gCaches; cache != nullptr; cache = cache->next) {
        // Set afresh for each cache, because a failed exchange overwrites it with the owner found.
        // Only the owner is changed here; the cache's own thread empties the bins when it next
        // attaches.
        PoolAllocator* expected = this;
        cache->owner.compare_exchange_strong(expected, nullptr, std::memory_order_relaxed);
    }
}

int setAllocatorMode(int kind, int mode) {
    return gProcessAllocator.setMode(kind, mode);
}

int PoolAllocator::setMode(int kind, int mode) {
    // Another kind changes nothing and gets the current mode; the locked kind gets the mode it
    // replaced.
    if (kind != kLockedKind)
        return mode_.load(std::memory_order_relaxed);
    // The lock is constant-initialised; "creating" it only records that locking was asked for.
    lockCreated_ = true;
    return mode_.exchange(mode);
}

void PoolAllocator::linkFront(Page*& head, Page* page) {
    page->prev = nullptr;
    page->next = head;
    if (head != nullptr)
        head->prev = page;
    head = page;
}

// The head must be that of the list the page is in, because removing the first page rewrites it.
void PoolAllocator::unlink(Page*& head, Page* page) {
    if (page->prev != nullptr) {
        page->prev->next = page->next;
    } else {
        head = page->next;
    }
    if (page->next != nullptr)
        page->next->prev = page->prev;
    page->prev = page->next = nullptr;
}

void* PoolAllocator::allocate(size_t size) {
    // Large requests need no lock here: they touch only malloc and atomic counters.
    if (size > kLargestPooled)
        return allocateLarge(size, kAlignment);
    const bool locked = mode() == kLockedMode;
    if (locked) {
        const auto index = static_cast<uint32_t>(classIndex(size));
        if (cacheLimit(index) != 0) {
            if (ThreadCache* cache = threadCache()) {
                ThreadCache::Bin& bin = cache->bins[index];
                // An empty bin that cannot be refilled means memory has run out, so null is
                // returned without a second try.
                if (bin.count == 0 && !refill(*cache, index))
                    return nullptr;
                return bin.blocks[--bin.count];
            }
        }
    }
    // Reached in unlocked mode, for classes without a cache, and when the thread has none.
    ModeGuard guard(lock_, locked);
    return allocateLocked(size);
}

// In locked mode the caller must hold the lock. Released blocks are reused first, then unused
// slots of the current page are carved, and only then is another page taken.
void* PoolAllocator::allocateLocked(size_t size) {
    if (size > kLargestPooled)
        return allocateLarge(size, kAlignment);
    const uint32_t index = static_cast<uint32_t>(classIndex(size));
    SizeClass& sizeClass = classes_[index];

    if (Page* page = sizeClass.pagesWithFree; page != nullptr) {
        FreeBlock* block = page->freeList;
        page->freeList = block->next;
        ++page->count;
        // The page leaves the list with its last free block, so a page found in pagesWithFree
        // always has one to give.
        if (page->freeList == nullptr) {
            unlink(sizeClass.pagesWithFree, page);
            linkFront(pagesWithoutFree_, page);
        }
        return block;
    }

    if (sizeClass.freshLeft > 0) {
        char* slot = sizeClass.nextFresh;
        sizeClass.nextFresh += slotSize(index);
        --sizeClass.freshLeft;
        // The header is written once, when the slot is carved; it survives release and reuse, so
        // the branch above need not set it.
        headerOf(slot + kHeaderBytes) = sizeClass.current;
        return slot + kHeaderBytes;
    }

    Page* page = takePage(index);
    if (page == nullptr)
        return nullptr;
    char* first = reinterpret_cast<char*>(page) + kBlockAreaOffset;
    // The old current page has no fresh slots left at this point, so replacing it loses none.
    sizeClass.current = page;
    sizeClass.nextFresh = first + slotSize(index);
    sizeClass.freshLeft = pageCapacity(index) - 1;
    headerOf(first + kHeaderBytes) = page;
    return first + kHeaderBytes;
}

PoolAllocator::Page* PoolAllocator::takePage(uint32_t index) {
    static_assert(sizeof(Page) <= kPageHeaderBytes);
    // An empty page can serve a different class than before, since all pages have the same byte
    // size.
    Page* page = emptyPages_;
    if (page != nullptr) {
        unlink(emptyPages_, page);
        --emptyPageCount_;
    } else {
        page = static_cast<Page*>(std::malloc(kBlockAreaOffset + kPageBytes));
        if (page == nullptr)
            return nullptr;
        // Done only for memory new from malloc; a reused page is still in this chain, and adding
        // it again would free it twice in releaseAll.
        page->nextInAll = allPages_;
        allPages_ = page;
        ++pagesFromHeap_;
    }
    page->owner = this;
    page->sizeClass = index;
    // Starts full although nothing is carved yet, so uncarved slots keep the page from looking
    // empty. With 10 slots, 3 carved and all 3 released leaves 7, not 0.
    page->count = static_cast<int32_t>(pageCapacity(index));
    page->freeList = nullptr;
    linkFront(pagesWithoutFree_, page);
    return page;
}

void* PoolAllocator::allocateLarge(size_t size, size_t alignment) {
    if (alignment <= kAlignment) {
        // Adding the header must not wrap around to a small allocation.
        if (size > SIZE_MAX - kLargeHeaderBytes)
            return nullptr;
        auto* raw = static_cast<char*>(std::malloc(size + kLargeHeaderBytes));
        if (raw == nullptr)
            return nullptr;
        char* block = raw + kLargeHeaderBytes;
        *reinterpret_cast<size_t*>(raw) = size;
        headerOf(block) = reinterpret_cast<void*>(kLargeMarker);
        largeBlocks_.fetch_add(1, std::memory_order_relaxed);
        largeBytes_.fetch_add(size, std::memory_order_relaxed);
        return block;
    }
    // Over-aligned: [size][base pointer][marker] before the aligned payload.
    const size_t extra = alignment + 3 * sizeof(void*);
    if (size > SIZE_MAX - extra)
        return nullptr;
    auto* raw = static_cast<char*>(std::malloc(size + extra));
    if (raw == nullptr)
        return nullptr;
    const uintptr_t start = reinterpret_cast<uintptr_t>(raw) + 3 * sizeof(void*);
    // Rounds up after leaving room for three words. With alignment 64 and raw at 4112, start is
    // 4136 and the block 4160, so size, base and marker lie at 4136, 4144 and 4152.
    char* block = reinterpret_cast<char*>((start + alignment - 1) & ~(uintptr_t{alignment} - 1));
    auto** words = reinterpret_cast<void**>(block);
    words[-3] = reinterpret_cast<void*>(size);
    words[-2] = raw;
    words[-1] = reinterpret_cast<void*>(kAlignedLargeMarker);
    largeBlocks_.fetch_add(1, std::memory_order_relaxed);
    largeBytes_.fetch_add(size, std::memory_order_relaxed);
    return block;
}

void PoolAllocator::releaseLarge(void* block) {
    auto** words = static_cast<void**>(block);
    // Both layouts keep the marker in the last word before the payload, so it can be read before
    // the layout is known.
    if (reinterpret_cast<uintptr_t>(words[-1]) == kAlignedLargeMarker) {
        largeBytes_.fetch_sub(reinterpret_cast<size_t>(words[-3]), std::memory_order_relaxed);
        largeBlocks_.fetch_sub(1, std::memory_order_relaxed);
        std::free(words[-2]);
        return;
    }
    char* raw = static_cast<char*>(block) - kLargeHeaderBytes;
    largeBytes_.fetch_sub(*reinterpret_cast<size_t*>(raw), std::memory_order_relaxed);
    largeBlocks_.fetch_sub(1, std::memory_order_relaxed);
    std::free(raw);
}

void* PoolAllocator::allocateAligned(size_t size, size_t alignment) {
    // Only a power of two shares no bit with its predecessor: 64 & 63 is 0, 48 & 47 is 32.
    if (alignment == 0 || (alignment & (alignment - 1)) != 0)
        return nullptr;
    if (alignment <= kAlignment)
        return allocate(size);
    return allocateLarge(size, alignment);
}

void PoolAllocator::release(void* block) {
    if (block == nullptr)
        return;
    void* header = headerOf(block);
    if (reinterpret_cast<uintptr_t>(header) <= kAlignedLargeMarker) {
        releaseLarge(block);
        return;
    }
    const bool locked = mode() == kLockedMode;
    if (locked) {
        // The page's class is stable while any of its blocks is out, cached ones included.
        const uint32_t index = static_cast<const Page*>(header)->sizeClass;
        const uint32_t limit = cacheLimit(index);
        if (limit != 0) {
            // The block joins the cache of the releasing thread, which need not be the one that
            // allocated it. Its page's count stays unchanged until a drain.
            if (ThreadCache* cache = threadCache()) {
                ThreadCache::Bin& bin = cache->bins[index];
                // Emptying a full bin only to half keeps alternating calls from taking the lock
                // each time: with limit 32, 16 go back and 17 remain after this release.
                if (bin.count == limit)
                    drain(*cache, index, limit / 2);
                bin.blocks[bin.count++] = block;
                return;
            }
        }
    }
    ModeGuard guard(lock_, locked);
    releaseLocked(block);
}

void PoolAllocator::releaseLocked(void* block) {
    void* header = headerOf(block);
    if (reinterpret_cast<uintptr_t>(header) <= kAlignedLargeMarker) {
        releaseLarge(block);
        return;
    }
    Page* page = static_cast<Page*>(header);
    if (--page->count <= 0) {
        // The free list tells which list holds the page. It is null here when the page has a
        // single slot, which was never put on a free list.
        if (page->freeList != nullptr) {
            unlink(classes_[page->sizeClass].pagesWithFree, page);
        } else {
            unlink(pagesWithoutFree_, page);
        }
        SizeClass& sizeClass = classes_[page->sizeClass];
        // The class must forget the page, which may be handed to another class next.
        if (sizeClass.current == page) {
            sizeClass.current = nullptr;
            sizeClass.freshLeft = 0;
        }
        // The old free blocks are dropped, because the page will be carved anew, perhaps with
        // another slot size.
        page->freeList = nullptr;
        linkFront(emptyPages_, page);
        ++emptyPageCount_;
        return;
    }
    // The first block to come back makes the page a source of free blocks again.
    if (page->freeList == nullptr) {
        unlink(pagesWithoutFree_, page);
        linkFront(classes_[page->sizeClass].pagesWithFree, page);
    }
    auto* freed = static_cast<FreeBlock*>(block);
    // The link is stored in the payload, so the header before it stays valid.
    freed->next = page->freeList;
    page->freeList = freed;
}

// The block must not be null. A large block reports the size requested, a pooled one its whole
// slot less the header, which may exceed the request.
size_t PoolAllocator::usableSize(const void* block) const {
    auto* const* words = static_cast<void* const*>(block);
    const uintptr_t header = reinterpret_cast<uintptr_t>(headerOf(block));
    if (header == kLargeMarker)
        return *reinterpret_cast<const size_t*>(words - 2);
    if (header == kAlignedLargeMarker)
        return reinterpret_cast<size_t>(words[-3]);
    return slotSize(static_cast<const Page*>(headerOf(block))->sizeClass) - kHeaderBytes;
}

void* PoolAllocator::resize(void* block, size_t size) {
    if (block == nullptr)
        return allocate(size);
    // One lock covers measuring, allocating and releasing, so the calls below are the Locked
    // forms; they bypass the thread cache.
    ModeGuard guard(lock_, mode() == kLockedMode);
    const size_t usable = usableSize(block);
    // A smaller size, even 0, keeps the block where it is and gives no memory back.
    if (size <= usable)
        return block;
    void* moved = allocateLocked(size);
    // On failure the old block stays valid and still belongs to the caller.
    if (moved == nullptr)
        return nullptr;
    std::memcpy(moved, block, usable < size ? usable : size);
    releaseLocked(block);
    return moved;
}

PoolAllocator::Stats PoolAllocator::stats() {
    ModeGuard guard(lock_, mode() == kLockedMode);
    Stats s;
    // Large blocks are counted outside the lock, so these two values may be from slightly
    // different moments.
    s.largeBlocks = largeBlocks_.load(std::memory_order_relaxed);
    s.largeBytes = largeBytes_.load(std::memory_order_relaxed);
    s.pagesFromHeap = pagesFromHeap_;
    s.emptyPages = emptyPageCount_;
    return s;
}

void PoolAllocator::releaseAll() {
    // Comes first because the registry lock must be taken before the allocator's. Afterwards every
    // pooled payload is invalid, while large blocks are not in any page and must still be released
    // one by one.
    detachThreadCaches();
    ModeGuard guard(lock_, mode() == kLockedMode);
    for (Page* page = allPages_; page != nullptr;) {
        // Read before the free, which destroys the link.
        Page* next = page->nextInAll;
        std::free(page);
        page = next;
    }
    allPages_ = emptyPages_ = pagesWithoutFree_ = nullptr;
    for (SizeClass& sizeClass : classes_)
        sizeClass = SizeClass{};
    emptyPageCount_ = pagesFromHeap_ = 0;
}
