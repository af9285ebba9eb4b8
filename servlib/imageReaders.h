#pragma once
// The four readers behind decodeImage. Each reads into an empty bitmap and answers whether it
// recognised and decoded the whole picture; on false the caller throws away whatever it left.
#include <cstdint>
#include <span>

#include "servlib/bitmap.h"

namespace servlib {

[[nodiscard]] bool readDds(std::span<const uint8_t> data, bitmap_c& out);
[[nodiscard]] bool readPng(std::span<const uint8_t> data, bitmap_c& out);
[[nodiscard]] bool readBmp(std::span<const uint8_t> data, bitmap_c& out);
[[nodiscard]] bool readTga(std::span<const uint8_t> data, bitmap_c& out);

}  // namespace servlib
