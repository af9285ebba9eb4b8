#pragma once
// Bytes as hexadecimal text, high nibble first: written in lower case, read in either case. The
// checksum files, digests and release keys all travel so.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace contract {

// -1 for a character that is no hex digit.
constexpr int hexDigitValue(char digit) {
    if (digit >= '0' && digit <= '9')
        return digit - '0';
    if (digit >= 'a' && digit <= 'f')
        return digit - 'a' + 10;
    if (digit >= 'A' && digit <= 'F')
        return digit - 'A' + 10;
    return -1;
}

template <std::size_t N>
std::string hexOf(const std::array<std::uint8_t, N>& bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * N);
    for (const std::uint8_t byte : bytes) {
        text.push_back(digits[byte >> 4]);
        text.push_back(digits[byte & 0x0F]);
    }
    return text;
}

// Exactly 2*N hex digits of either case; anything else fails.
template <std::size_t N>
[[nodiscard]] bool bytesFromHex(std::string_view text, std::array<std::uint8_t, N>& bytes) {
    if (text.size() != 2 * N)
        return false;
    for (std::size_t i = 0; i < N; ++i) {
        const int high = hexDigitValue(text[2 * i]);
        const int low = hexDigitValue(text[2 * i + 1]);
        if (high < 0 || low < 0)
            return false;
        bytes[i] = static_cast<std::uint8_t>(high << 4 | low);
    }
    return true;
}

}  // namespace contract
