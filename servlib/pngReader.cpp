#include <png.h>

#include <csetjmp>
#include <cstring>

#include "archive/byteReader.h"
#include "servlib/imageReaders.h"
#include "servlib/library.h"

namespace servlib {

namespace {

constexpr size_t signatureBytes = 8;
// Deflate never expands a byte stream more than this, so rows that need more than this many bytes
// per byte of input cannot all be there: such a header is refused before its bitmap is made.
constexpr uint64_t deflateMaxRatio = 1032;

struct ReadState {
    ByteReader reader;
    bool error = false;
    bool warning = false;
};

ReadState& stateOf(png_structp png) {
    return *static_cast<ReadState*>(png_get_error_ptr(png));
}

// Jumps straight back to the reader: returning would let libpng print the message first.
[[noreturn]] void recordError(png_structp png, png_const_charp) {
    stateOf(png).error = true;
    png_longjmp(png, 1);
}
void recordWarning(png_structp png, png_const_charp) {
    stateOf(png).warning = true;
}

void readFromMemory(png_structp png, png_bytep target, png_size_t count) {
    std::span<const uint8_t> bytes;
    if (!stateOf(png).reader.bytes(count, bytes))
        png_error(png, "read past the end of the data");
    std::memcpy(target, bytes.data(), count);
}

png_voidp allocate(png_structp, png_alloc_size_t bytes) {
    return memAllocate(bytes);
}
void release(png_structp, png_voidp block) {
    memRelease(block);
}

uint32_t bitsFor(int colourType) {
    switch (colourType) {
        case PNG_COLOR_TYPE_GRAY:
            return 8;
        case PNG_COLOR_TYPE_RGB:
            return 24;
        case PNG_COLOR_TYPE_RGB_ALPHA:
            return 32;
        default:
            return 0;
    }
}

// Everything between setjmp and the last libpng call lives in this frame and holds nothing with a
// destructor, so a jump back from libpng skips no clean-up.
bool decode(png_structp png, png_infop info, ReadState& state, bitmap_c& out) {
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_read_fn(png, nullptr, readFromMemory);
    png_set_bgr(png);
    png_set_packing(png);
    png_read_info(png, info);
    const int colourType = png_get_color_type(png, info);
    if (colourType == PNG_COLOR_TYPE_PALETTE)
        reportError("unsupported png format");
    const uint32_t bitsPerPixel = bitsFor(colourType);
    if (bitsPerPixel == 0)
        return false;
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const uint32_t width = png_get_image_width(png, info);
    const uint32_t height = png_get_image_height(png, info);
    const size_t rowBytes = png_get_rowbytes(png, info);
    if (uint64_t{rowBytes} * height > (uint64_t{state.reader.remaining()} + 1) * deflateMaxRatio)
        return false;
    if (!out.create(width, height, bitsPerPixel) || rowBytes > out.stride())
        return false;
    for (int pass = 0; pass < passes; ++pass) {
        for (uint32_t y = 0; y < height; ++y)
            png_read_row(png, out.mutableRow(y), nullptr);
    }
    png_read_end(png, nullptr);
    return !state.error;
}

}  // namespace

bool readPng(std::span<const uint8_t> data, bitmap_c& out) {
    if (data.size() < signatureBytes || png_sig_cmp(data.data(), 0, signatureBytes) != 0)
        return false;
    ReadState state{ByteReader(data)};
    png_structp png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, &state, recordError, recordWarning,
                                               nullptr, allocate, release);
    if (png == nullptr)
        return false;
    png_infop info = png_create_info_struct(png);
    const bool decoded = info != nullptr && decode(png, info, state, out);
    png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
    return decoded && !state.error;
}

}  // namespace servlib
