#pragma once
// Encoded picture bytes (DDS, PNG, BMP or TGA) to a bitmap. The operations the skin applies to a
// decoded picture (expandTo32, premultiplyAlpha, flipRows) come with bitmap.h.
#include <cstdint>
#include <span>

#include "servlib/bitmap.h"

namespace servlib {

// Tries the DDS, PNG, BMP and TGA readers in that order; the first that succeeds ends the search.
// Damaged or truncated data of any kind gives an empty bitmap. Logs nothing: the caller decides.
[[nodiscard]] bitmap_c decodeImage(std::span<const uint8_t> data);

}  // namespace servlib
