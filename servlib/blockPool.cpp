/*
 * Hands out memory blocks from one free list per size class and passes requests too large for any
 * class to memAllocate. allocate() writes a header just in front of the payload, and release()
 * relies on that header alone to decide where the block goes, so those four bytes must stay intact
 * while the block is in use. The lock guards the class table; large blocks bypass it. A small
 * block moves between its user and its free list until reset() frees the chunk around it.
 */
#include "servlib/blockPool.h"

#include <cstring>

#include "servlib/library.h"

namespace servlib {

namespace {

// About 1 MiB of blocks per chunk for the small classes, about 2 MiB for the others.
constexpr std::array<uint32_t, BlockPool::classCount> blocksPerChunk{
    131072, 87392, 52448, 29152, 15424, 7968, 8096, 4064, 2048, 1024, 512, 256, 128, 64, 31, 15, 7, 5};

// Room for the chunk list's link, keeping the blocks behind it 16-byte aligned.
constexpr size_t chunkLinkBytes = 16;

size_t blockBytes(int sizeClass) {
    return BlockPool::headerBytes + BlockPool::classPayload(sizeClass);
}

// Blocks are 4-byte aligned only, so the free list's links are copied rather than dereferenced.
uint8_t* loadLink(const void* at) {
    uint8_t* link;
    std::memcpy(&link, at, sizeof link);
    return link;
}
void storeLink(void* at, const void* link) {
    std::memcpy(at, &link, sizeof link);
}

void writeHeader(uint8_t* block, uint32_t header) {
    std::memcpy(block, &header, sizeof header);
}

}  // namespace

uint32_t BlockPool::headerOf(const void* payload) {
    uint32_t header;
    std::memcpy(&header, static_cast<const uint8_t*>(payload) - headerBytes, sizeof header);
    return header;
}

BlockPool::~BlockPool() {
    reset();
}

void* BlockPool::allocate(size_t payload) {
    const int sizeClass = classFor(payload);
    if (sizeClass < 0) {
        // Without this test the sum could wrap round and yield a block far smaller than the
        // request.
        if (payload > SIZE_MAX - headerBytes)
            return nullptr;
        auto* block = static_cast<uint8_t*>(memAllocate(headerBytes + payload));
        if (block == nullptr)
            return nullptr;
        writeHeader(block, largeHeader);
        return block + headerBytes;
    }
    CriticalSectionGuard guard(lock_);
    SizeClass& entry = classes_[sizeClass];
    uint8_t* block = entry.freeList;
    if (block != nullptr) {
        entry.freeList = loadLink(block);
    } else {
        // A chunk is added only when the free list is empty and the last chunk is fully carved, so
        // addChunk() may overwrite carveNext without losing blocks. The lock is already held here.
        if (entry.carveLeft == 0 && !addChunk(sizeClass))
            return nullptr;
        block = entry.carveNext;
        entry.carveNext += blockBytes(sizeClass);
        --entry.carveLeft;
    }
    // The class is stored plus one because 0 marks a large block: a request for 100 bytes goes to
    // class 5 (128 bytes) and gets header 6.
    writeHeader(block, static_cast<uint32_t>(sizeClass + 1));
    return block + headerBytes;
}

void BlockPool::release(void* payload) {
    if (payload == nullptr)
        return;
    uint8_t* block = static_cast<uint8_t*>(payload) - headerBytes;
    const uint32_t header = headerOf(payload);
    if (header == largeHeader) {
        memRelease(block);
        return;
    }
    CriticalSectionGuard guard(lock_);
    SizeClass& entry = classes_[header - 1];
    // The link starts at the block's first byte, so it overwrites the header and, with 8-byte
    // pointers, the first four payload bytes as well. The smallest block, 4 + 4 bytes, just holds
    // it. allocate() has to write the header afresh for this reason.
    storeLink(block, entry.freeList);
    entry.freeList = block;
}

bool BlockPool::addChunk(int sizeClass) {
    const size_t bytes = chunkLinkBytes + blocksPerChunk[sizeClass] * blockBytes(sizeClass);
    auto* chunk = static_cast<uint8_t*>(memAllocate(bytes));
    if (chunk == nullptr)
        return false;
    SizeClass& entry = classes_[sizeClass];
    storeLink(chunk, entry.chunks);
    entry.chunks = chunk;
    ++entry.chunkCount;
    entry.carveNext = chunk + chunkLinkBytes;
    entry.carveLeft = blocksPerChunk[sizeClass];
    return true;
}

void BlockPool::reset() {
    CriticalSectionGuard guard(lock_);
    for (SizeClass& entry : classes_) {
        for (void* chunk = entry.chunks; chunk != nullptr;) {
            // The link lies inside the chunk, so it must be read before the chunk is released.
            void* next = loadLink(chunk);
            memRelease(chunk);
            chunk = next;
        }
        entry = SizeClass{};
    }
}

size_t BlockPool::chunkCount(int sizeClass) const {
    CriticalSectionGuard guard(lock_);
    return classes_[sizeClass].chunkCount;
}

}  // namespace servlib
