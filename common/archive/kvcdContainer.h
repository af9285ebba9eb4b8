#pragma once
// The KVCD container: a 36-byte header with an MD5, a kind and sizes, then the payload. Used for
// the installation's ".toc" and the installation journal.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

inline constexpr size_t kContainerHeaderSize = 36;
inline constexpr uint32_t kContainerX86Flag = 1u << 8;
// Largest payload a container may unpack to.
inline constexpr uint64_t kMaxContainerRawSize = 0x12C00000;

// Packs content (zlib level 9) and pads the result with zeros to a multiple of alignment (a power
// of two; 0 or 1 means none). out receives the padded bytes.
[[nodiscard]] bool packContainer(std::vector<uint8_t>& out, std::span<const uint8_t> content,
                                 uint32_t alignment);

// Checks magic, length and MD5, then decompresses (and undoes the x86 filter when flagged).
[[nodiscard]] bool unpackContainer(std::span<const uint8_t> bytes, std::vector<uint8_t>& out);
