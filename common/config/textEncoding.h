#pragma once
// Conversions between the UTF-8 the sources are written in and the UTF-16 the tables hold.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// False for text that is not valid UTF-8.
[[nodiscard]] bool utf8ToUtf16(std::string_view utf8, std::u16string& out);
// Invalid sequences become U+FFFD, one per byte; for paths and other outside text shown to users.
[[nodiscard]] std::u16string toUtf16(std::string_view utf8);
// Unpaired surrogates become U+FFFD.
[[nodiscard]] std::string utf16ToUtf8(std::u16string_view utf16);

// The resource form of a text: the UTF-16LE byte-order mark followed by the text in UTF-16LE.
// A UTF-8 byte-order mark at the start of `utf8` is dropped. False for invalid UTF-8.
[[nodiscard]] bool encodeResourceText(std::string_view utf8, std::vector<uint8_t>& out);
