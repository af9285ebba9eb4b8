#pragma once
// Encodes a picture as PNG in memory with libpng, in any colour type and bit depth, so decoder
// tests can build exactly the file they need.
#include <array>
#include <cstdint>
#include <vector>

namespace testsupport {

struct PngPicture {
    uint32_t width = 0;
    uint32_t height = 0;
    int colourType = 0;  // PNG_COLOR_TYPE_*
    int bitDepth = 8;
    bool interlaced = false;
    std::vector<uint8_t> rows;  // top row first, each row packed as the PNG stores it (R, G, B, A)
    std::vector<std::array<uint8_t, 3>> palette;
};

// The PNG file's bytes, or nothing when libpng refuses the picture.
[[nodiscard]] std::vector<uint8_t> encodePng(const PngPicture& picture);

}  // namespace testsupport
