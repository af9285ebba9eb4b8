#pragma once
// liblzma's x86 branch converter (BCJ), the reference our filter is held to.
#include <cstdint>
#include <span>
#include <vector>

namespace archive_test {

// The bytes as liblzma's x86 encoder converts them, starting at startOffset. False when liblzma
// refuses.
[[nodiscard]] bool liblzmaX86Encode(std::span<const uint8_t> bytes, uint32_t startOffset,
                                    std::vector<uint8_t>& converted);

}  // namespace archive_test
