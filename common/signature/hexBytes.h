/*
 * Writes a byte array as hexadecimal digits and parses such text back, with the array's size
 * fixing the text length.
 */
#pragma once
// Fixed-length byte strings as lower-case hexadecimal text, high nibble first.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace signature {

template <std::size_t N>
std::string hexOf(const std::array<std::uint8_t, N>& bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * N);
    for (const std::uint8_t byte : bytes) {
        // Byte 0xA7 picks digit 10 and then digit 7, giving "a7".
        text.push_back(digits[byte >> 4]);
        text.push_back(digits[byte & 0x0F]);
    }
    return text;
}

// Exactly 2*N hex digits of either case; anything else fails.
template <std::size_t N>
[[nodiscard]] bool bytesFromHex(std::string_view text, std::array<std::uint8_t, N>& bytes) {
    // Checking the length first keeps the index 2 * i + 1 below inside the text.
    if (text.size() != 2 * N)
        return false;
    const auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    for (std::size_t i = 0; i < N; ++i) {
        const int high = nibble(text[2 * i]);
        const int low = nibble(text[2 * i + 1]);
        if (high < 0 || low < 0)
            return false;
        // Digits '3' and 'F' give 3 << 4 | 15 = 63. Bytes ahead of a bad digit are already stored,
        // so a failed call may leave the array partly overwritten.
        bytes[i] = static_cast<std::uint8_t>(high << 4 | low);
    }
    return true;
}

}  // namespace signature
