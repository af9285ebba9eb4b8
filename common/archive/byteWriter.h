/*
 * Writes integers lowest byte first, either through a raw pointer, where the caller must provide
 * the 2 or 4 bytes of room, or by growing a vector at its end.
 */
#pragma once
// Little-endian stores into buffers this program builds itself.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

inline void store32(uint8_t* p, uint32_t value) {
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
    p[2] = static_cast<uint8_t>(value >> 16);
    p[3] = static_cast<uint8_t>(value >> 24);
}

inline void store16(uint8_t* p, uint16_t value) {
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
}

inline void append32(std::vector<uint8_t>& out, uint32_t value) {
    // Kept as an offset rather than a pointer, because resize may move the storage.
    const size_t at = out.size();
    out.resize(at + 4);
    store32(out.data() + at, value);
}

inline void appendBytes(std::vector<uint8_t>& out, std::span<const uint8_t> bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
}

inline void appendCString(std::vector<uint8_t>& out, std::string_view text) {
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0);
}
