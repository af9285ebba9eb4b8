#pragma once
// The ".md5" resources the publisher writes beside each launcher file and the launcher reads:
// 32 hexadecimal digits, high nibble first; the launcher's own may end in a marker.

#include <cstddef>
#include <string>
#include <string_view>

namespace contract {

// Characters of a checksum text that carry the digest.
inline constexpr std::size_t checksumDigits = 32;
// The last character of the launcher's checksum: servers closed (play disabled), or seed the
// installed version after the game starts.
inline constexpr char serversClosedMarker = '@';
inline constexpr char seedingMarker = '#';

// "roreravuru.exe.md5" for "roreravuru.exe".
[[nodiscard]] inline std::string checksumResourceName(std::string_view file) {
    return std::string(file) + ".md5";
}

}  // namespace contract
