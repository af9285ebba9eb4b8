#pragma once
// The staging area in which archive data blocks are built: one address range reserved up front,
// pages made usable as the data grows and handed back to the system on reset, so that resident
// memory follows what is actually used.
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/virtualMemory.h"

class StoreBuffer {
public:
    static constexpr size_t kDefaultCapacity = 0x12C00000;  // 300 MiB

    explicit StoreBuffer(size_t capacity = kDefaultCapacity);
    ~StoreBuffer();
    StoreBuffer(const StoreBuffer&) = delete;
    StoreBuffer& operator=(const StoreBuffer&) = delete;

    // The process-wide staging area, reserved on first use.
    static StoreBuffer& instance();

    bool valid() const { return base_ != nullptr; }
    size_t used() const { return used_; }
    size_t capacity() const { return capacity_; }
    size_t largest() const { return largest_; }
    size_t freeSpace() const { return capacity_ - used_; }

    // The bytes written so far.
    std::span<uint8_t> contents() { return {base_, used_}; }
    std::span<const uint8_t> contents() const { return {base_, used_}; }

    // Up to wanted bytes of usable space after the used part (fewer when the area ends earlier).
    [[nodiscard]] std::span<uint8_t> freeArea(size_t wanted);
    // Marks count bytes after the used part as used; they must lie within freeArea.
    void advance(size_t count) { used_ += count; }
    // Copies bytes after the used part; false when they do not fit.
    [[nodiscard]] bool append(std::span<const uint8_t> bytes);
    // Replaces the contents with the first count bytes of a block written through freeArea(…) at 0.
    void setUsed(size_t count) { used_ = count; }
    void raiseLargest(size_t size) {
        if (size > largest_)
            largest_ = size;
    }

    // Gives every committed page back (they read as zero when used again); used and largest to 0.
    void reset();
    // Frees the whole reservation; the buffer is unusable afterwards.
    void release();

private:
    [[nodiscard]] bool commitUpTo(size_t end);

    platform::ReservedRange range_;
    uint8_t* base_ = nullptr;
    size_t capacity_ = 0;
    size_t reserved_ = 0;
    size_t committed_ = 0;
    size_t used_ = 0;
    size_t largest_ = 0;
};
