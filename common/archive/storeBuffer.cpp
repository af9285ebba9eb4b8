#include "archive/storeBuffer.h"

#include <algorithm>
#include <cstring>

#include <sys/mman.h>

namespace {

// Pages are committed in huge-page steps from a huge-page aligned range: faulting in small pages
// one by one costs more than filling them (several times more under virtualisation).
constexpr size_t kCommitStep = 2u << 20;

size_t roundUp(size_t n, size_t step) {
    return (n + step - 1) / step * step;
}

}  // namespace

StoreBuffer::StoreBuffer(size_t capacity) {
    const size_t reserved = roundUp(capacity, kCommitStep);
    const size_t withSlack = reserved + kCommitStep;
    void* area = mmap(nullptr, withSlack, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (area == MAP_FAILED)
        return;
    const auto start = reinterpret_cast<uintptr_t>(area);
    const uintptr_t aligned = roundUp(start, kCommitStep);
    if (aligned > start)
        munmap(area, aligned - start);
    if (const uintptr_t end = aligned + reserved; end < start + withSlack) {
        munmap(reinterpret_cast<void*>(end), start + withSlack - end);
    }
    base_ = reinterpret_cast<uint8_t*>(aligned);
    (void)madvise(base_, reserved, MADV_HUGEPAGE);  // only a hint; small pages work as well
    capacity_ = capacity;
    reserved_ = reserved;
}

StoreBuffer::~StoreBuffer() {
    release();
}

StoreBuffer& StoreBuffer::instance() {
    static StoreBuffer buffer;
    return buffer;
}

bool StoreBuffer::commitUpTo(size_t end) {
    if (base_ == nullptr || end > capacity_)
        return false;
    if (end <= committed_)
        return true;
    const size_t target = std::min(roundUp(end, kCommitStep), reserved_);
    if (mprotect(base_ + committed_, target - committed_, PROT_READ | PROT_WRITE) != 0)
        return false;
    committed_ = target;
    return true;
}

std::span<uint8_t> StoreBuffer::freeArea(size_t wanted) {
    const size_t size = wanted < freeSpace() ? wanted : freeSpace();
    if (!commitUpTo(used_ + size))
        return {};
    return {base_ + used_, size};
}

bool StoreBuffer::append(std::span<const uint8_t> bytes) {
    if (bytes.size() > freeSpace())
        return false;
    std::span<uint8_t> area = freeArea(bytes.size());
    if (area.size() != bytes.size())
        return false;
    if (!bytes.empty())
        std::memcpy(area.data(), bytes.data(), bytes.size());
    used_ += bytes.size();
    return true;
}

void StoreBuffer::reset() {
    if (base_ != nullptr && committed_ > 0) {
        madvise(base_, committed_, MADV_DONTNEED);
        mprotect(base_, committed_, PROT_NONE);
    }
    committed_ = 0;
    used_ = 0;
    largest_ = 0;
}

void StoreBuffer::release() {
    if (base_ != nullptr)
        munmap(base_, reserved_);
    base_ = nullptr;
    capacity_ = 0;
    reserved_ = 0;
    committed_ = 0;
    used_ = 0;
    largest_ = 0;
}
