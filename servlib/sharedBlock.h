#pragma once
// The storage behind texts and arrays: one pool block holding the element count, the capacity, a
// reference count and the elements. Copies share the block; the count is not interlocked, so a
// shared block crosses threads only under its owner's lock.
#include <cstddef>
#include <cstdint>

#include "servlib/blockPool.h"

namespace servlib {

struct SharedBlockHead {
    uint32_t length;
    uint32_t capacity;  // element slots
    uint32_t refs;
};

// A block with room for at least `elements` elements (count 0, one reference), the elements
// starting at an `elementAlign` boundary behind the head. Throws std::bad_alloc when the heap
// refuses, as the standard containers do.
SharedBlockHead* newSharedBlock(BlockPool& pool, size_t elementBytes, size_t elementAlign, size_t elements);
// Drops one reference; the last one returns the block to its pool.
void releaseSharedBlock(BlockPool& pool, SharedBlockHead* head) noexcept;

inline void* sharedElements(SharedBlockHead* head, size_t elementAlign) {
    const auto address = reinterpret_cast<uintptr_t>(head + 1);
    return reinterpret_cast<void*>((address + elementAlign - 1) & ~(uintptr_t{elementAlign} - 1));
}

}  // namespace servlib
