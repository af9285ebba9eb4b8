#pragma once
// A pool of blocks in 18 size classes: class j serves payloads of 4 * 2^j bytes (4 bytes to
// 512 KiB). Each block is preceded by a 4-byte header naming its class (j + 1); a request above
// 512 KiB comes from the general-purpose heap with a header of 0. A class's blocks are carved from
// chunks of a fixed block count, taken when the class is first used and whenever its free list is
// empty; chunks go back to the heap only on reset (the library's shutdown) or destruction.
#include <array>
#include <cstddef>
#include <cstdint>

#include "kernel/criticalSection.h"

namespace servlib {

class BlockPool {
public:
    static constexpr int classCount = 18;
    static constexpr size_t headerBytes = 4;
    static constexpr size_t largestPayload = size_t{4} << (classCount - 1);
    static constexpr uint32_t largeHeader = 0;

    static constexpr size_t classPayload(int sizeClass) { return size_t{4} << sizeClass; }
    // The smallest class whose payload holds the request, or -1 when the heap serves it.
    static constexpr int classFor(size_t payload) {
        for (int j = 0; j < classCount; ++j) {
            if (payload <= classPayload(j))
                return j;
        }
        return -1;
    }
    // The bytes a request actually gets: its class's payload, or the request itself when large.
    static constexpr size_t usableBytes(size_t payload) {
        const int sizeClass = classFor(payload);
        return sizeClass < 0 ? payload : classPayload(sizeClass);
    }
    // The header in front of a payload this pool handed out.
    static uint32_t headerOf(const void* payload);

    constexpr BlockPool() = default;
    ~BlockPool();
    BlockPool(const BlockPool&) = delete;
    BlockPool& operator=(const BlockPool&) = delete;

    // The payload's address (4-byte aligned), or nullptr when the heap refuses.
    [[nodiscard]] void* allocate(size_t payload);
    // Puts a block at the front of its class's free list, or a large one back on the heap.
    void release(void* payload);
    // Frees every chunk. Every block handed out must have been released.
    void reset();

    // Chunks taken so far for one class.
    size_t chunkCount(int sizeClass) const;

private:
    struct SizeClass {
        uint8_t* freeList = nullptr;  // linked through each free block's first bytes
        uint8_t* carveNext = nullptr;
        uint32_t carveLeft = 0;
        void* chunks = nullptr;  // linked through each chunk's first bytes
        size_t chunkCount = 0;
    };

    bool addChunk(int sizeClass);

    mutable CriticalSection lock_{4000};
    std::array<SizeClass, classCount> classes_{};
};

}  // namespace servlib
