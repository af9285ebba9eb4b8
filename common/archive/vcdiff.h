#pragma once
// VCDIFF (RFC 3284) through the xdelta3 library, secondary compression included.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// Decodes delta against source into output (its size is the limit); produced receives the
// output length. Returns 0 or the decoder's error code.
[[nodiscard]] int vcdiffDecode(std::span<const uint8_t> delta, std::span<const uint8_t> source,
                               std::span<uint8_t> output, size_t& produced);

// Encodes target against source. flags are xdelta3 stream flags (secondary compression, level).
[[nodiscard]] bool vcdiffEncode(std::span<const uint8_t> target, std::span<const uint8_t> source,
                                std::vector<uint8_t>& delta, int flags = 0);
