#include "archive/vcdiff.h"

#include <cerrno>
#include <iterator>
#include <limits>

// The library is C without C++ guards in its header.
extern "C" {
#include "xdelta3.h"
}

namespace {

constexpr size_t kMaxUsize = std::numeric_limits<usize_t>::max();
// VCDIFF magic, version 0, no header indicator bits.
constexpr uint8_t kHeaderOnly[] = {0xD6, 0xC3, 0xC4, 0x00, 0x00};

}  // namespace

int vcdiffDecode(std::span<const uint8_t> delta, std::span<const uint8_t> source,
                 std::span<uint8_t> output, size_t& produced) {
  produced = 0;
  if (delta.size() > kMaxUsize || source.size() > kMaxUsize) return EFBIG;
  const usize_t available = static_cast<usize_t>(output.size() < kMaxUsize ? output.size() : kMaxUsize);
  usize_t written = 0;
  // A pointer is needed even for an empty output area.
  static uint8_t noOutput;
  const int result = xd3_decode_memory(delta.data(), static_cast<usize_t>(delta.size()),
                                       source.empty() ? nullptr : source.data(),
                                       static_cast<usize_t>(source.size()),
                                       output.empty() ? &noOutput : output.data(), &written, available, 0);
  if (result == 0) produced = written;
  return result;
}

bool vcdiffEncode(std::span<const uint8_t> target, std::span<const uint8_t> source,
                  std::vector<uint8_t>& delta, int flags) {
  if (target.empty()) {
    // The encoder refuses empty input; an empty target is a header without windows.
    delta.assign(std::begin(kHeaderOnly), std::end(kHeaderOnly));
    return true;
  }
  if (target.size() > kMaxUsize / 2 || source.size() > kMaxUsize) return false;
  size_t capacity = target.size() + target.size() / 8 + 4096;
  for (int attempt = 0; attempt < 3; ++attempt) {
    delta.resize(capacity);
    usize_t written = 0;
    const int result = xd3_encode_memory(target.data(), static_cast<usize_t>(target.size()),
                                         source.empty() ? nullptr : source.data(),
                                         static_cast<usize_t>(source.size()), delta.data(), &written,
                                         static_cast<usize_t>(capacity), flags);
    if (result == 0) {
      delta.resize(written);
      return true;
    }
    if (result != ENOSPC) break;
    capacity *= 2;
  }
  delta.clear();
  return false;
}
