/*
 * Spare room in the pool's block becomes extra capacity at creation, and dropping the last
 * reference hands the block back to the pool.
 */
#include "servlib/sharedBlock.h"

#include <algorithm>
#include <limits>
#include <new>

namespace servlib {

namespace {

// Pool payloads are only 4-byte aligned: wider elements need room to move up to their boundary.
size_t alignmentSlack(size_t elementAlign) {
    return elementAlign > alignof(SharedBlockHead) ? elementAlign - alignof(SharedBlockHead) : 0;
}

}  // namespace

SharedBlockHead* newSharedBlock(BlockPool& pool, size_t elementBytes, size_t elementAlign, size_t elements) {
    const size_t fixedBytes = sizeof(SharedBlockHead) + alignmentSlack(elementAlign);
    // Dividing here keeps the product below from wrapping and the request within 32 bits;
    // elementBytes must not be zero.
    if (elements > (std::numeric_limits<uint32_t>::max() - fixedBytes) / elementBytes)
        throw std::bad_alloc();
    const size_t request = fixedBytes + elements * elementBytes;
    void* payload = pool.allocate(request);
    if (payload == nullptr)
        throw std::bad_alloc();
    // With a 12-byte head and 2-byte elements, 5 elements request 22 bytes; a block usable to 32
    // would give 10 slots.
    const size_t slots = (BlockPool::usableBytes(request) - fixedBytes) / elementBytes;
    return new (payload) SharedBlockHead{0, static_cast<uint32_t>(std::min<size_t>(slots, UINT32_MAX)), 1};
}

void releaseSharedBlock(BlockPool& pool, SharedBlockHead* head) noexcept {
    if (head != nullptr && --head->refs == 0)
        pool.release(head);
}

}  // namespace servlib
