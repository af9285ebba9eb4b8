#pragma once
// The compression kinds of archive blocks, entries and containers. Kind 1 is reserved: it is never
// written and never read; unknown kinds are refused the same way.
#include <cstddef>
#include <cstdint>
#include <span>

enum CompressionKind : uint32_t {
    kKindStored = 0,
    kKindReserved = 1,
    kKindZlib = 2,
    kKindLzma2 = 3,
};

inline constexpr uint32_t kLzma2DictionarySize = 16u << 20;
inline constexpr int kBestLevel = 9;

// True for the kinds that can be written and read: 0, 2 and 3.
bool isUsableKind(uint32_t kind);

// Worst-case output size for compressing n bytes with kind; false for kinds that cannot be written.
[[nodiscard]] bool compressionBound(uint32_t kind, size_t n, size_t& bound);

// Compresses source into destination (kind 0 copies). Fails when the kind cannot be written or
// the output does not fit into destination.
[[nodiscard]] bool compressBlock(uint32_t kind, int level, std::span<const uint8_t> source,
                                 std::span<uint8_t> destination, size_t& written);

// Decompresses source into exactly destination.size() bytes; any other outcome is a failure.
// Kind 0 requires source and destination to have the same size.
[[nodiscard]] bool decompressBlock(uint32_t kind, std::span<const uint8_t> source,
                                   std::span<uint8_t> destination);

// Cheap test before allocating rawSize bytes for a block of storedSize bytes: false when no
// stream of that kind and length can produce that much.
bool plausibleRawSize(uint32_t kind, size_t storedSize, size_t rawSize);
