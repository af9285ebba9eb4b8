/*
 * Renders a picture into one RGB buffer, asking the callback for each pixel row by row from the
 * top, then lets libpng's simplified API write the buffer to the file.
 */
#include "publish/pngWriter.h"

#include <png.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace publish {

namespace {
// unique_ptr does not call its deleter for a null pointer, so a failed fopen never reaches fclose.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
}  // namespace

bool writePng(const std::filesystem::path& path, uint32_t width, uint32_t height,
              const std::function<Rgb(uint32_t, uint32_t)>& pixel, std::string& error) {
    std::vector<uint8_t> rows(static_cast<size_t>(width) * height * 3);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const Rgb colour = pixel(x, y);
            // Widening before the multiplication keeps the index from wrapping at 32 bits. With a
            // width of 100, pixel (2, 1) starts at byte (1 * 100 + 2) * 3 = 306.
            uint8_t* out = &rows[(static_cast<size_t>(y) * width + x) * 3];
            out[0] = colour.red;
            out[1] = colour.green;
            out[2] = colour.blue;
        }
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = PNG_FORMAT_RGB;
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
    // A row stride of 0 tells libpng the rows are packed. The flush brings out late write errors,
    // such as a full disk, which FileCloser would drop.
    if (!file || !png_image_write_to_stdio(&image, file.get(), 0, rows.data(), 0, nullptr) ||
        std::fflush(file.get()) != 0) {
        error = path.string() + ": cannot write the picture";
        png_image_free(&image);
        return false;
    }
    return true;
}

}  // namespace publish
