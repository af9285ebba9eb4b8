// Replaces the program's global allocation and release operators with the pooled allocator.
#include <new>

#include "kernel/poolAllocator.h"

namespace {

// Turns a null from the allocator into std::bad_alloc, because callers of the throwing operators
// never test for null.
void* allocateOrThrow(std::size_t size) {
    void* block = processAllocator().allocate(size);
    if (block == nullptr)
        throw std::bad_alloc();
    return block;
}

// The cast turns the scoped enum back into the byte count allocateAligned expects: a type declared
// alignas(64) arrives here as 64.
void* allocateAlignedOrThrow(std::size_t size, std::align_val_t alignment) {
    void* block = processAllocator().allocateAligned(size, static_cast<std::size_t>(alignment));
    if (block == nullptr)
        throw std::bad_alloc();
    return block;
}

// Every program that links the operators runs locked from its first static constructor:
// the launcher switches locking on at start, but other programs and libraries' own threads
// would otherwise share the pool unlocked.
struct LockedFromStart {
    LockedFromStart() { setAllocatorMode(PoolAllocator::kLockedKind, PoolAllocator::kLockedMode); }
};
// Lower priorities are constructed first and those up to 100 are reserved for the implementation,
// so 101 is the earliest a program can ask for. Static objects without a priority come later and
// already allocate in locked mode.
__attribute__((init_priority(101))) LockedFromStart gLockedFromStart;

}  // namespace

void* operator new(std::size_t size) {
    return allocateOrThrow(size);
}
// For arrays the size already includes any room the compiler needs for an element count, so the
// scalar path serves unchanged.
void* operator new[](std::size_t size) {
    return allocateOrThrow(size);
}
// Bypasses allocateOrThrow: an exception leaving a noexcept function would call std::terminate,
// while callers of this form expect null on failure.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return processAllocator().allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return processAllocator().allocate(size);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
    return allocateAlignedOrThrow(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return allocateAlignedOrThrow(size, alignment);
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return processAllocator().allocateAligned(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return processAllocator().allocateAligned(size, static_cast<std::size_t>(alignment));
}

// Deleting null must do nothing; release ignores null, so no test is needed here.
void operator delete(void* block) noexcept {
    processAllocator().release(block);
}
void operator delete[](void* block) noexcept {
    processAllocator().release(block);
}
// The size is not passed on, since release works from the header in front of the payload. Sized
// and unsized deletes are therefore interchangeable for a block.
void operator delete(void* block, std::size_t) noexcept {
    processAllocator().release(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    processAllocator().release(block);
}
// The compiler calls this form when a constructor throws inside a new (std::nothrow) expression.
void operator delete(void* block, const std::nothrow_t&) noexcept {
    processAllocator().release(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
    processAllocator().release(block);
}
// Aligned blocks need their own replacements too: without them the library's default aligned
// delete would receive memory it did not allocate.
void operator delete(void* block, std::align_val_t) noexcept {
    processAllocator().release(block);
}
void operator delete[](void* block, std::align_val_t) noexcept {
    processAllocator().release(block);
}
void operator delete(void* block, std::size_t, std::align_val_t) noexcept {
    processAllocator().release(block);
}
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept {
    processAllocator().release(block);
}
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept {
    processAllocator().release(block);
}
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept {
    processAllocator().release(block);
}
