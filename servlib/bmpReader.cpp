/*
 * Decodes uncompressed 24-bit and 32-bit BMP data into a bitmap of the same depth. readHeader()
 * jumps to the few fields that matter; readBmp() then checks them against the data before it
 * creates the bitmap, and fills the rows from last to first because the file stores the bottom row
 * first.
 */
#include <cstring>

#include "archive/byteReader.h"
#include "servlib/imageReaders.h"

namespace servlib {

namespace {

constexpr size_t pixelOffsetField = 10;
constexpr size_t widthField = 18;
constexpr size_t bitCountField = 28;

struct BmpHeader {
    uint32_t pixelOffset = 0, compression = 0;
    int32_t width = 0, height = 0;
    uint16_t bitCount = 0;
};

bool readHeader(ByteReader& reader, BmpHeader& header) {
    uint8_t b = 0, m = 0;
    uint32_t width = 0, height = 0;
    // The order of the reads matters: height directly follows width, and compression directly
    // follows the bit count, so neither has a seek of its own.
    if (!reader.u8(b) || !reader.u8(m) || b != 'B' || m != 'M' || !reader.seek(pixelOffsetField) ||
        !reader.u32(header.pixelOffset) || !reader.seek(widthField) || !reader.u32(width) ||
        !reader.u32(height) || !reader.seek(bitCountField) || !reader.u16(header.bitCount) ||
        !reader.u32(header.compression))
        return false;
    header.width = static_cast<int32_t>(width);
    header.height = static_cast<int32_t>(height);
    return true;
}

}  // namespace

bool readBmp(std::span<const uint8_t> data, bitmap_c& out) {
    ByteReader reader(data);
    BmpHeader header;
    if (!readHeader(reader, header) || header.compression != 0)
        return false;
    if (header.bitCount != 24 && header.bitCount != 32)
        return false;
    // Top-down files (negative height) are not taken.
    if (header.width <= 0 || header.height <= 0)
        return false;
    const uint32_t width = static_cast<uint32_t>(header.width);
    const uint32_t height = static_cast<uint32_t>(header.height);
    const uint64_t pixelBytes = uint64_t{width} * (header.bitCount / 8);
    // File rows are padded to a multiple of four bytes: 3 pixels at 24 bits take 9 bytes and a
    // stride of 12, of which only the 9 are copied.
    const uint64_t fileStride = (pixelBytes + 3) & ~uint64_t{3};
    // Width and height are both below 2^31 here, so the 64-bit product cannot wrap.
    if (!reader.seek(header.pixelOffset) || fileStride * height > reader.remaining() ||
        !out.create(width, height, header.bitCount))
        return false;
    for (uint32_t y = 0; y < height; ++y) {
        std::span<const uint8_t> row;
        if (!reader.bytes(fileStride, row))
            return false;
        std::memcpy(out.mutableRow(height - 1 - y), row.data(), pixelBytes);
    }
    return true;
}

}  // namespace servlib
