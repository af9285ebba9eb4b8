/*
 * Drives libpng's write API so that the encoded bytes land in a vector instead of a file.
 * encodePng owns the two libpng structs and lends them to write, which sets the header and palette
 * and then feeds the rows, while appendBytes collects what libpng emits. An error inside libpng
 * jumps back into write, and the caller then gets an empty vector.
 */
#include "support/pngEncoder.h"

#include <png.h>

#include <csetjmp>

namespace testsupport {

namespace {

void appendBytes(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

void flushNothing(png_structp) {}

[[noreturn]] void jumpBack(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}

bool write(png_structp png, png_infop info, const PngPicture& picture, std::vector<uint8_t>& out) {
    // A libpng error handler must not return, so jumpBack lands here with 1. The jump skips
    // destructors, so keep locals that need one out of this function.
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_write_fn(png, &out, appendBytes, flushNothing);
    png_set_IHDR(png, info, picture.width, picture.height, picture.bitDepth, picture.colourType,
                 picture.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!picture.palette.empty())
        png_set_PLTE(png, info, reinterpret_cast<png_const_colorp>(picture.palette.data()),
                     static_cast<int>(picture.palette.size()));
    png_write_info(png, info);
    const size_t stride = png_get_rowbytes(png, info);
    // The row pointers below rely on this: 3 RGBA pixels at 8 bits make a stride of 12, so a
    // height of 2 needs exactly 24 bytes.
    if (stride * picture.height != picture.rows.size())
        return false;
    const int passes = png_set_interlace_handling(png);
    for (int pass = 0; pass < passes; ++pass) {
        for (uint32_t y = 0; y < picture.height; ++y)
            png_write_row(png, picture.rows.data() + y * stride);
    }
    png_write_end(png, nullptr);
    return true;
}

}  // namespace

std::vector<uint8_t> encodePng(const PngPicture& picture) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, jumpBack, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    std::vector<uint8_t> out;
    const bool written = info != nullptr && write(png, info, picture, out);
    png_destroy_write_struct(&png, &info);
    // The header may already have been appended when a later step fails, so the partial file is
    // dropped.
    if (!written)
        out.clear();
    return out;
}

}  // namespace testsupport
