/*
 * Hashes a byte string to 32 bits, four bytes at a time, then the one to three left over, then a
 * final mix.
 */
#pragma once
// MurmurHash2 (32-bit), the hash of the configuration and text tables' keys.
#include <cstdint>
#include <string_view>

inline uint32_t murmurHash2(std::string_view key, uint32_t seed = 0) {
    constexpr uint32_t m = 0x5bd1e995;
    constexpr int r = 24;
    const auto* data = reinterpret_cast<const unsigned char*>(key.data());
    size_t len = key.size();
    uint32_t h = seed ^ static_cast<uint32_t>(len);
    while (len >= 4) {
        // Assembling the word by shifts makes the hash independent of the machine's byte order and
        // of the key's alignment.
        uint32_t k =
            uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 | uint32_t(data[3]) << 24;
        k *= m;
        k ^= k >> r;
        k *= m;
        h *= m;
        h ^= k;
        data += 4;
        len -= 4;
    }
    // The cases fall through, so three left-over bytes are all folded in before the single
    // multiplication.
    switch (len) {
        case 3:
            h ^= uint32_t(data[2]) << 16;
            [[fallthrough]];
        case 2:
            h ^= uint32_t(data[1]) << 8;
            [[fallthrough]];
        case 1:
            h ^= uint32_t(data[0]);
            h *= m;
    }
    h ^= h >> 13;
    h *= m;
    h ^= h >> 15;
    return h;
}
