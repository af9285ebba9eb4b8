/*
 * Manages a growing byte area inside one reserved address range, so its data does not move as it
 * grows. Writers obtain space from freeArea(), which commits the pages, then call advance();
 * append() does both for a copy. Committed memory runs from the base without gaps, and committed_
 * marks its end.
 */
#include "archive/storeBuffer.h"

#include <algorithm>
#include <cstring>

namespace {

// Pages are committed in huge-page steps from a huge-page aligned range: faulting in small pages
// one by one costs more than filling them (several times more under virtualisation).
constexpr size_t kCommitStep = 2u << 20;

// 3 MiB with a step of 2 MiB gives 4 MiB.
size_t roundUp(size_t n, size_t step) {
    return (n + step - 1) / step * step;
}

}  // namespace

StoreBuffer::StoreBuffer(size_t capacity) : range_(platform::ReservedRange::reserve(capacity, kCommitStep)) {
    // A failed reservation leaves the capacity at 0, so there is no free space and a non-empty
    // append fails.
    if (!range_.valid())
        return;
    base_ = range_.base();
    capacity_ = capacity;
    reserved_ = range_.size();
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
    // Commits the new part alone; the minimum stops rounding from going past the reservation.
    const size_t target = std::min(roundUp(end, kCommitStep), reserved_);
    if (!range_.commit(committed_, target - committed_))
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
    // Lack of space was excluded above, so a shorter area means that the commit failed.
    if (area.size() != bytes.size())
        return false;
    if (!bytes.empty())
        std::memcpy(area.data(), bytes.data(), bytes.size());
    used_ += bytes.size();
    return true;
}

void StoreBuffer::reset() {
    // Spans obtained earlier must not be used after this, although the address range stays
    // reserved.
    if (base_ != nullptr && committed_ > 0)
        range_.decommit(0, committed_);
    committed_ = 0;
    used_ = 0;
    largest_ = 0;
}

void StoreBuffer::release() {
    range_ = {};
    base_ = nullptr;
    capacity_ = 0;
    reserved_ = 0;
    committed_ = 0;
    used_ = 0;
    largest_ = 0;
}
