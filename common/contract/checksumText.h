#pragma once
// The ".md5" resources the publisher writes beside each launcher file and the launcher reads:
// 32 hexadecimal digits, high nibble first; the launcher's own may end in a marker.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace contract {

// Characters of a checksum text that carry the digest.
inline constexpr std::size_t checksumDigits = 32;
// The last character of the launcher's checksum: servers closed (play disabled), or seed the
// installed version after the game starts.
inline constexpr char serversClosedMarker = '@';
inline constexpr char seedingMarker = '#';

// An MD5 digest as the texts carry it.
using DigestBytes = std::array<std::uint8_t, 16>;

struct DigestText {
    DigestBytes digest{};
    bool allHex = true;  // false when a character was no hex digit (and counted as 0)
};
// Decodes the first 32 characters of `text` (there must be that many), high nibble first.
// Checksum and version texts are not validated: a character that is no hex digit counts as 0.
[[nodiscard]] DigestText decodeDigestText(std::string_view text);

// "roreravuru.exe.md5" for "roreravuru.exe".
[[nodiscard]] inline std::string checksumResourceName(std::string_view file) {
    return std::string(file) + ".md5";
}

}  // namespace contract
