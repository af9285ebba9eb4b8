#pragma once
// Encoded picture bytes (PNG, DDS, BMP, TGA) turned into rows the skin code can take over.
#include <cstdint>
#include <span>
#include <vector>

namespace App {

// B, G, R, A bytes with straight (not premultiplied) alpha, top row first, stride width × 4.
struct DecodedPicture {
    int width = 0;
    int height = 0;
    // False when the source had no alpha channel; its pixels then carry alpha 255.
    bool hasAlpha = false;
    std::vector<uint8_t> pixels;
};

// False, leaving `picture` empty, when no reader accepts the bytes.
[[nodiscard]] bool decodePicture(std::span<const uint8_t> bytes, DecodedPicture& picture);

}  // namespace App
