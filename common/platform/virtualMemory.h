#pragma once
// Memory taken from the system in whole pages rather than from the heap: for buffers of
// hundreds of MiB whose pages should arrive zeroed, be backed by huge pages where the system
// has them, and go back to the system as soon as they are done with.

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/ownedHandle.h"
#include "platform/result.h"

namespace platform {

// Address space reserved up front and made usable in steps, so that resident memory follows
// what is committed rather than what is reserved.
class ReservedRange {
public:
    ReservedRange() = default;

    // Reserves at least `size` bytes at an address aligned to `alignment` (a power of two and a
    // multiple of the page size), asking for huge pages (only a hint). Invalid on failure.
    static ReservedRange reserve(std::size_t size, std::size_t alignment);

    bool valid() const { return pages_.valid(); }
    std::uint8_t* base() const { return static_cast<std::uint8_t*>(pages_.get().base); }
    std::size_t size() const { return pages_.get().size; }

    // Makes [offset, offset + length) readable and writable; new pages read as zero.
    Status commit(std::size_t offset, std::size_t length);
    // Gives the pages back and makes them inaccessible; committed again they read as zero.
    void decommit(std::size_t offset, std::size_t length);

private:
    Mapping pages_;
};

// Zeroed, readable and writable pages, with the huge-page hint; at least one byte is mapped.
class PageBuffer {
public:
    PageBuffer() = default;

    [[nodiscard]] bool allocate(std::size_t size);
    std::span<std::uint8_t> bytes(std::size_t size) const {
        return {static_cast<std::uint8_t*>(pages_.get().base), size};
    }

private:
    Mapping pages_;
};

// Pages for a large buffer from the system, with the huge-page hint, so that filling it takes a
// fault per huge page rather than one per page; nullptr when the system has none left.
void* mapLargeBuffer(std::size_t size);
void unmapLargeBuffer(void* base, std::size_t size);

}  // namespace platform
