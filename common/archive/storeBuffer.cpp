#include "archive/storeBuffer.h"

#include <cstring>

#include <sys/mman.h>
#include <unistd.h>

namespace {

size_t pageSize() {
  static const size_t size = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  return size;
}

size_t roundUpToPage(size_t n) {
  const size_t page = pageSize();
  return (n + page - 1) / page * page;
}

}  // namespace

StoreBuffer::StoreBuffer(size_t capacity) {
  const size_t reserved = roundUpToPage(capacity);
  void* area = mmap(nullptr, reserved, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (area == MAP_FAILED) return;
  base_ = static_cast<uint8_t*>(area);
  capacity_ = capacity;
  reserved_ = reserved;
}

StoreBuffer::~StoreBuffer() { release(); }

StoreBuffer& StoreBuffer::instance() {
  static StoreBuffer buffer;
  return buffer;
}

bool StoreBuffer::commitUpTo(size_t end) {
  if (base_ == nullptr || end > capacity_) return false;
  if (end <= committed_) return true;
  const size_t target = roundUpToPage(end);
  if (mprotect(base_ + committed_, target - committed_, PROT_READ | PROT_WRITE) != 0) return false;
  committed_ = target;
  return true;
}

std::span<uint8_t> StoreBuffer::freeArea(size_t wanted) {
  const size_t size = wanted < freeSpace() ? wanted : freeSpace();
  if (!commitUpTo(used_ + size)) return {};
  return {base_ + used_, size};
}

bool StoreBuffer::append(std::span<const uint8_t> bytes) {
  if (bytes.size() > freeSpace()) return false;
  std::span<uint8_t> area = freeArea(bytes.size());
  if (area.size() != bytes.size()) return false;
  if (!bytes.empty()) std::memcpy(area.data(), bytes.data(), bytes.size());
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
  if (base_ != nullptr) munmap(base_, reserved_);
  base_ = nullptr;
  capacity_ = 0;
  reserved_ = 0;
  committed_ = 0;
  used_ = 0;
  largest_ = 0;
}
