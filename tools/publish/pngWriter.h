#pragma once
// Writes an RGB picture as a PNG file (the banners and page backgrounds of a release).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace publish {

struct Rgb {
    uint8_t red = 0, green = 0, blue = 0;
};

// pixel(x, y) gives each pixel's colour.
[[nodiscard]] bool writePng(const std::filesystem::path& path, uint32_t width, uint32_t height,
                            const std::function<Rgb(uint32_t, uint32_t)>& pixel, std::string& error);

}  // namespace publish
