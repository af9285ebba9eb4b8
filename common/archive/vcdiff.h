#pragma once
// VCDIFF (RFC 3284) through the xdelta3 library, secondary compression included.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

// Decodes delta against source into output (its size is the limit); produced receives the
// output length. Returns 0 or the decoder's error code.
[[nodiscard]] int vcdiffDecode(std::span<const uint8_t> delta, std::span<const uint8_t> source,
                               std::span<uint8_t> output, size_t& produced);

// Decodes delta against source window by window: sink receives each target window in order (the
// bytes stay valid only during the call) and returns false to stop, which ends with ENOSPC. The
// checksums a delta may carry per window are not verified: callers hash the whole output.
// Returns 0 or the decoder's error code.
[[nodiscard]] int vcdiffDecodeWindows(std::span<const uint8_t> delta, std::span<const uint8_t> source,
                                      const std::function<bool(std::span<const uint8_t>)>& sink);

// Encodes target against source. flags are xdelta3 stream flags (secondary compression, level).
[[nodiscard]] bool vcdiffEncode(std::span<const uint8_t> target, std::span<const uint8_t> source,
                                std::vector<uint8_t>& delta, int flags = 0);
