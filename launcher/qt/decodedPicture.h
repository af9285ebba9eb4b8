#pragma once
// Encoded picture bytes (PNG, DDS, BMP, TGA) turned into a form the skin code takes over.
#include "servlib/bitmap.h"

#include <cstdint>
#include <span>

namespace App {

struct DecodedPicture {
    // 32 bits per pixel, B, G, R, A with straight (not premultiplied) alpha, top row first.
    servlib::bitmap_c bitmap;
    // False when the source had no alpha channel; its pixels then carry alpha 255.
    bool hasAlpha = false;

    [[nodiscard]] int width() const { return static_cast<int>(bitmap.width()); }
    [[nodiscard]] int height() const { return static_cast<int>(bitmap.height()); }
};

// False, leaving `picture` empty, when no reader accepts the bytes.
[[nodiscard]] bool decodePicture(std::span<const uint8_t> bytes, DecodedPicture& picture);

}  // namespace App
