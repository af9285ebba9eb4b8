#include "kernel/poolAllocator.h"

#include <cstdlib>
#include <cstring>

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

// Blocks start 8 bytes before a 16-byte boundary, so every payload is 16-byte aligned.
constexpr size_t kPageHeaderBytes = 48;
constexpr size_t kBlockAreaOffset = kPageHeaderBytes + 8;
static_assert(kBlockAreaOffset % 16 == PoolAllocator::kHeaderBytes);

// Large blocks: [size or base pointer][page pointer = kind marker] payload.
constexpr uintptr_t kLargeMarker = 0;
constexpr uintptr_t kAlignedLargeMarker = 1;
constexpr size_t kLargeHeaderBytes = 16;

inline void*& headerOf(void* block) { return *(static_cast<void**>(block) - 1); }
inline void* headerOf(const void* block) { return *(static_cast<void* const*>(block) - 1); }

constinit PoolAllocator gProcessAllocator;

// A guard that locks only in locked mode.
class ModeGuard {
 public:
  ModeGuard(CriticalSection& lock, bool locked) : lock_(locked ? &lock : nullptr) {
    if (lock_ != nullptr) lock_->enter();
  }
  ~ModeGuard() {
    if (lock_ != nullptr) lock_->leave();
  }
  ModeGuard(const ModeGuard&) = delete;
  ModeGuard& operator=(const ModeGuard&) = delete;

 private:
  CriticalSection* lock_;
};

}  // namespace

PoolAllocator& processAllocator() { return gProcessAllocator; }

int setAllocatorMode(int kind, int mode) { return gProcessAllocator.setMode(kind, mode); }

int PoolAllocator::setMode(int kind, int mode) {
  if (kind != kLockedKind) return mode_.load(std::memory_order_relaxed);
  // The lock is constant-initialised; "creating" it only records that locking was asked for.
  lockCreated_ = true;
  return mode_.exchange(mode);
}

void PoolAllocator::linkFront(Page*& head, Page* page) {
  page->prev = nullptr;
  page->next = head;
  if (head != nullptr) head->prev = page;
  head = page;
}

void PoolAllocator::unlink(Page*& head, Page* page) {
  if (page->prev != nullptr) {
    page->prev->next = page->next;
  } else {
    head = page->next;
  }
  if (page->next != nullptr) page->next->prev = page->prev;
  page->prev = page->next = nullptr;
}

void* PoolAllocator::allocate(size_t size) {
  ModeGuard guard(lock_, mode() == kLockedMode);
  return allocateLocked(size);
}

void* PoolAllocator::allocateLocked(size_t size) {
  if (size > kLargestPooled) return allocateLarge(size, kAlignment);
  const uint32_t index = static_cast<uint32_t>(classIndex(size));
  SizeClass& sizeClass = classes_[index];

  if (Page* page = sizeClass.pagesWithFree; page != nullptr) {
    FreeBlock* block = page->freeList;
    page->freeList = block->next;
    ++page->count;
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
    headerOf(slot + kHeaderBytes) = sizeClass.current;
    return slot + kHeaderBytes;
  }

  Page* page = takePage(index);
  if (page == nullptr) return nullptr;
  char* first = reinterpret_cast<char*>(page) + kBlockAreaOffset;
  sizeClass.current = page;
  sizeClass.nextFresh = first + slotSize(index);
  sizeClass.freshLeft = pageCapacity(index) - 1;
  headerOf(first + kHeaderBytes) = page;
  return first + kHeaderBytes;
}

PoolAllocator::Page* PoolAllocator::takePage(uint32_t index) {
  static_assert(sizeof(Page) <= kPageHeaderBytes);
  Page* page = emptyPages_;
  if (page != nullptr) {
    unlink(emptyPages_, page);
    --emptyPageCount_;
  } else {
    page = static_cast<Page*>(std::malloc(kBlockAreaOffset + kPageBytes));
    if (page == nullptr) return nullptr;
    page->nextInAll = allPages_;
    allPages_ = page;
    ++pagesFromHeap_;
  }
  page->owner = this;
  page->sizeClass = index;
  page->count = static_cast<int32_t>(pageCapacity(index));
  page->freeList = nullptr;
  linkFront(pagesWithoutFree_, page);
  return page;
}

void* PoolAllocator::allocateLarge(size_t size, size_t alignment) {
  if (alignment <= kAlignment) {
    if (size > SIZE_MAX - kLargeHeaderBytes) return nullptr;
    auto* raw = static_cast<char*>(std::malloc(size + kLargeHeaderBytes));
    if (raw == nullptr) return nullptr;
    char* block = raw + kLargeHeaderBytes;
    *reinterpret_cast<size_t*>(raw) = size;
    headerOf(block) = reinterpret_cast<void*>(kLargeMarker);
    ++largeBlocks_;
    largeBytes_ += size;
    return block;
  }
  // Over-aligned: [size][base pointer][marker] before the aligned payload.
  const size_t extra = alignment + 3 * sizeof(void*);
  if (size > SIZE_MAX - extra) return nullptr;
  auto* raw = static_cast<char*>(std::malloc(size + extra));
  if (raw == nullptr) return nullptr;
  const uintptr_t start = reinterpret_cast<uintptr_t>(raw) + 3 * sizeof(void*);
  char* block = reinterpret_cast<char*>((start + alignment - 1) & ~(uintptr_t{alignment} - 1));
  auto** words = reinterpret_cast<void**>(block);
  words[-3] = reinterpret_cast<void*>(size);
  words[-2] = raw;
  words[-1] = reinterpret_cast<void*>(kAlignedLargeMarker);
  ++largeBlocks_;
  largeBytes_ += size;
  return block;
}

void PoolAllocator::releaseLarge(void* block) {
  auto** words = static_cast<void**>(block);
  if (reinterpret_cast<uintptr_t>(words[-1]) == kAlignedLargeMarker) {
    largeBytes_ -= reinterpret_cast<size_t>(words[-3]);
    --largeBlocks_;
    std::free(words[-2]);
    return;
  }
  char* raw = static_cast<char*>(block) - kLargeHeaderBytes;
  largeBytes_ -= *reinterpret_cast<size_t*>(raw);
  --largeBlocks_;
  std::free(raw);
}

void* PoolAllocator::allocateAligned(size_t size, size_t alignment) {
  if (alignment == 0 || (alignment & (alignment - 1)) != 0) return nullptr;
  ModeGuard guard(lock_, mode() == kLockedMode);
  if (alignment <= kAlignment) return allocateLocked(size);
  return allocateLarge(size, alignment);
}

void PoolAllocator::release(void* block) {
  if (block == nullptr) return;
  ModeGuard guard(lock_, mode() == kLockedMode);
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
    if (page->freeList != nullptr) {
      unlink(classes_[page->sizeClass].pagesWithFree, page);
    } else {
      unlink(pagesWithoutFree_, page);
    }
    SizeClass& sizeClass = classes_[page->sizeClass];
    if (sizeClass.current == page) {
      sizeClass.current = nullptr;
      sizeClass.freshLeft = 0;
    }
    page->freeList = nullptr;
    linkFront(emptyPages_, page);
    ++emptyPageCount_;
    return;
  }
  if (page->freeList == nullptr) {
    unlink(pagesWithoutFree_, page);
    linkFront(classes_[page->sizeClass].pagesWithFree, page);
  }
  auto* freed = static_cast<FreeBlock*>(block);
  freed->next = page->freeList;
  page->freeList = freed;
}

size_t PoolAllocator::usableSize(const void* block) const {
  auto* const* words = static_cast<void* const*>(block);
  const uintptr_t header = reinterpret_cast<uintptr_t>(headerOf(block));
  if (header == kLargeMarker) return *reinterpret_cast<const size_t*>(words - 2);
  if (header == kAlignedLargeMarker) return reinterpret_cast<size_t>(words[-3]);
  return slotSize(static_cast<const Page*>(headerOf(block))->sizeClass) - kHeaderBytes;
}

void* PoolAllocator::resize(void* block, size_t size) {
  if (block == nullptr) return allocate(size);
  ModeGuard guard(lock_, mode() == kLockedMode);
  const size_t usable = usableSize(block);
  if (size <= usable) return block;
  void* moved = allocateLocked(size);
  if (moved == nullptr) return nullptr;
  std::memcpy(moved, block, usable < size ? usable : size);
  releaseLocked(block);
  return moved;
}

PoolAllocator::Stats PoolAllocator::stats() {
  ModeGuard guard(lock_, mode() == kLockedMode);
  Stats s;
  s.largeBlocks = largeBlocks_;
  s.largeBytes = largeBytes_;
  s.pagesFromHeap = pagesFromHeap_;
  s.emptyPages = emptyPageCount_;
  return s;
}

void PoolAllocator::releaseAll() {
  ModeGuard guard(lock_, mode() == kLockedMode);
  for (Page* page = allPages_; page != nullptr;) {
    Page* next = page->nextInAll;
    std::free(page);
    page = next;
  }
  allPages_ = emptyPages_ = pagesWithoutFree_ = nullptr;
  for (SizeClass& sizeClass : classes_) sizeClass = SizeClass{};
  emptyPageCount_ = pagesFromHeap_ = 0;
}
