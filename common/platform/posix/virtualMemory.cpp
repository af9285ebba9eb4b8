/*
 * Maps anonymous pages either as an inaccessible range opened in steps or as a buffer usable at
 * once. A range gets its address from reserve; commit and decommit then work on byte offsets from
 * that base. PageBuffer takes its area from mapLargeBuffer and keeps it in an owning member.
 */
#include "platform/virtualMemory.h"

#include <sys/mman.h>

#include <algorithm>

namespace platform {

ReservedRange ReservedRange::reserve(std::size_t size, std::size_t alignment) {
    // Rounds up to whole alignment steps: 5 MiB with a 2 MiB alignment reserves 6 MiB.
    const std::size_t reserved = (size + alignment - 1) / alignment * alignment;
    // Map one alignment step more than needed and trim both ends to the aligned part.
    const std::size_t withSlack = reserved + alignment;
    void* area = ::mmap(nullptr, withSlack, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (area == MAP_FAILED)
        return {};
    const auto start = reinterpret_cast<std::uintptr_t>(area);
    // Continuing that example, 8 MiB mapped at 3 MiB is used from 4 to 10 MiB, and 1 MiB is
    // unmapped at each end.
    const std::uintptr_t aligned = (start + alignment - 1) / alignment * alignment;
    if (aligned > start)
        ::munmap(area, aligned - start);
    if (const std::uintptr_t end = aligned + reserved; end < start + withSlack)
        ::munmap(reinterpret_cast<void*>(end), start + withSlack - end);
    ReservedRange range;
    range.pages_.reset({reinterpret_cast<void*>(aligned), reserved});
    (void)::madvise(range.base(), reserved, MADV_HUGEPAGE);  // only a hint; small pages work as well
    return range;
}

Status ReservedRange::commit(std::size_t offset, std::size_t length) {
    // mprotect needs a page-aligned start, so offset must be a multiple of the page size.
    if (::mprotect(base() + offset, length, PROT_READ | PROT_WRITE) != 0)
        return Status::fromErrno();
    return {};
}

// Dropping the pages is what makes them read as zero later; changing the protection alone would
// keep their contents.
void ReservedRange::decommit(std::size_t offset, std::size_t length) {
    (void)::madvise(base() + offset, length, MADV_DONTNEED);
    (void)::mprotect(base() + offset, length, PROT_NONE);
}

bool PageBuffer::allocate(std::size_t size) {
    // mmap refuses a zero length, so an empty request still maps something.
    const std::size_t mapped = std::max<std::size_t>(size, 1);
    void* area = mapLargeBuffer(mapped);
    if (area == nullptr)
        return false;
    pages_.reset({area, mapped});
    return true;
}

void* mapLargeBuffer(std::size_t size) {
    void* area = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (area == MAP_FAILED)
        return nullptr;
    (void)::madvise(area, size, MADV_HUGEPAGE);  // only a hint; small pages work as well
    return area;
}

void unmapLargeBuffer(void* base, std::size_t size) {
    ::munmap(base, size);
}

}  // namespace platform
