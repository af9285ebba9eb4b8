/*
 * Decodes an uncompressed TGA image into a bitmap: header fields are checked first, then the pixel
 * size against the data left, and only then is the bitmap created and filled row by row.
 */
#include <cstring>

#include "archive/byteReader.h"
#include "servlib/imageReaders.h"

namespace servlib {

namespace {

constexpr size_t headerBytes = 18;
constexpr uint8_t trueColour = 2;
constexpr uint8_t grey = 3;
constexpr size_t widthField = 12;
constexpr uint8_t topDownFlag = 0x20;

}  // namespace

bool readTga(std::span<const uint8_t> data, bitmap_c& out) {
    // A colour map is not expected, so its type (byte 1) is not looked at.
    ByteReader reader(data);
    uint8_t idLength = 0, imageType = 0, bitCount = 0, descriptor = 0;
    uint16_t width = 0, height = 0;
    if (data.size() < headerBytes || !reader.u8(idLength) || !reader.skip(1) || !reader.u8(imageType) ||
        !reader.seek(widthField) || !reader.u16(width) || !reader.u16(height) || !reader.u8(bitCount) ||
        !reader.u8(descriptor))
        return false;
    if (imageType != trueColour && imageType != grey)
        return false;
    if (bitCount != 8 && bitCount != 24 && bitCount != 32)
        return false;
    const size_t stride = size_t{width} * (bitCount / 8);
    // Skipping the ID puts the reader at the pixels, so remaining() no longer counts it; too short
    // a file fails before the bitmap is created.
    if (!reader.skip(idLength) || stride * height > reader.remaining() ||
        !out.create(width, height, bitCount))
        return false;
    const bool topDown = (descriptor & topDownFlag) != 0;
    for (uint32_t y = 0; y < height; ++y) {
        std::span<const uint8_t> row;
        if (!reader.bytes(stride, row))
            return false;
        // Without the flag the file's first row is the bottom one: of 4 rows, y 0 lands in row 3.
        std::memcpy(out.mutableRow(topDown ? y : height - 1u - y), row.data(), stride);
    }
    return true;
}

}  // namespace servlib
