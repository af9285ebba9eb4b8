/*
 * Decodes two kinds of DDS picture into a 32-bit bitmap with bytes in B, G, R, A order: plain
 * 32-bit pixels described by channel masks, and DXT1 blocks. readDds() reads the header, which
 * leaves the reader at the pixel data, and picks the decoder from the format flags. Each decoder
 * takes just the picture at the start of that data and ignores what follows.
 */
#include <array>
#include <bit>
#include <cstring>

#include "archive/byteReader.h"
#include "servlib/imageReaders.h"

namespace servlib {

namespace {

constexpr std::array<uint8_t, 4> ddsMagic{'D', 'D', 'S', ' '};
constexpr uint32_t fourCcFlag = 0x4;
constexpr size_t pixelDataOffset = 128;

constexpr uint32_t fourCc(const char (&code)[5]) {
    return uint32_t(uint8_t(code[0])) | uint32_t(uint8_t(code[1])) << 8 | uint32_t(uint8_t(code[2])) << 16 |
           uint32_t(uint8_t(code[3])) << 24;
}

struct DdsHeader {
    uint32_t height = 0, width = 0;
    uint32_t formatFlags = 0, fourCc = 0, bitCount = 0;
    std::array<uint32_t, 4> masks{};  // red, green, blue, alpha
};

bool readHeader(ByteReader& reader, DdsHeader& header) {
    std::array<uint8_t, 4> magic{};
    // Fields that lie side by side are read without a seek, so the order of this chain matters.
    // The last seek places the reader where both decoders expect to start.
    return reader.fixed(magic) && magic == ddsMagic && reader.seek(12) && reader.u32(header.height) &&
           reader.u32(header.width) && reader.seek(80) && reader.u32(header.formatFlags) &&
           reader.u32(header.fourCc) && reader.u32(header.bitCount) && reader.u32(header.masks[0]) &&
           reader.u32(header.masks[1]) && reader.u32(header.masks[2]) && reader.u32(header.masks[3]) &&
           reader.seek(pixelDataOffset);
}

// Moves the masked bits down to bit 0: mask 0x00FF0000 is shifted by 16. A zero mask, meaning the
// channel is absent, needs its own case because countr_zero would give 32, and shifting a 32-bit
// value by 32 is undefined.
uint8_t channel(uint32_t pixel, uint32_t mask) {
    return mask == 0 ? 0 : static_cast<uint8_t>((pixel & mask) >> std::countr_zero(mask));
}

// Both layouts are checked against the data before the bitmap is made: a tiny file cannot ask for
// a huge buffer.
bool readMasked(ByteReader& reader, const DdsHeader& header, bitmap_c& out) {
    const uint64_t pixelCount = uint64_t{header.width} * header.height;
    std::span<const uint8_t> source;
    // Dividing the remaining size, instead of multiplying the pixel count first, keeps the test
    // free of overflow.
    if (pixelCount > reader.remaining() / 4 || !reader.bytes(pixelCount * 4, source) ||
        !out.create(header.width, header.height, 32))
        return false;
    const std::span<uint8_t> target = out.mutablePixels();
    const auto& [red, green, blue, alpha] = header.masks;
    // One index serves source and target, which relies on the 32-bit bitmap's rows lying end to
    // end without padding.
    for (size_t i = 0; i < source.size(); i += 4) {
        const uint32_t pixel = ByteReader::load32(source.data() + i);
        target[i] = channel(pixel, blue);
        target[i + 1] = channel(pixel, green);
        target[i + 2] = channel(pixel, red);
        target[i + 3] = channel(pixel, alpha);
    }
    return true;
}

using Colour = std::array<uint8_t, 4>;  // B, G, R, A

// 5:6:5 widened by plain shifts, low bits left clear.
Colour widen(uint16_t packed) {
    return {uint8_t((packed & 0x1F) << 3), uint8_t(((packed >> 5) & 0x3F) << 2), uint8_t((packed >> 11) << 3),
            255};
}

// Builds the four colours a DXT1 block can pick from. The order of the two packed values selects
// the mode: first greater than second gives two blends at one third and two thirds; otherwise
// there is one midpoint, and entry 3 stays black with alpha 0. With blue, green or red at 248 and
// 0, the blends are 165 and 83, and the midpoint is 124.
std::array<Colour, 4> blockPalette(uint16_t packed0, uint16_t packed1) {
    const Colour c0 = widen(packed0), c1 = widen(packed1);
    std::array<Colour, 4> palette{c0, c1, Colour{}, Colour{}};
    for (size_t c = 0; c < 3; ++c) {
        if (packed0 > packed1) {
            palette[2][c] = uint8_t((2 * c0[c] + c1[c] + 1) / 3);
            palette[3][c] = uint8_t((c0[c] + 2 * c1[c] + 1) / 3);
        } else {
            palette[2][c] = uint8_t((c0[c] + c1[c]) / 2);
        }
    }
    palette[2][3] = 255;
    palette[3][3] = packed0 > packed1 ? 255 : 0;
    return palette;
}

bool readDxt1(ByteReader& reader, const DdsHeader& header, bitmap_c& out) {
    // A partial block at the edge is stored whole, so the counts round up: a width of 5 needs 2
    // blocks.
    const uint64_t blocksAcross = (uint64_t{header.width} + 3) / 4;
    const uint64_t blocksDown = (uint64_t{header.height} + 3) / 4;
    std::span<const uint8_t> source;
    if (blocksAcross * blocksDown > reader.remaining() / 8 ||
        !reader.bytes(blocksAcross * blocksDown * 8, source) || !out.create(header.width, header.height, 32))
        return false;
    const std::span<uint8_t> target = out.mutablePixels();
    const size_t stride = out.stride();
    const uint8_t* block = source.data();
    for (uint64_t by = 0; by < blocksDown; ++by) {
        for (uint64_t bx = 0; bx < blocksAcross; ++bx, block += 8) {
            const auto palette =
                blockPalette(uint16_t(block[0] | block[1] << 8), uint16_t(block[2] | block[3] << 8));
            const uint32_t indices = ByteReader::load32(block + 4);
            for (uint32_t py = 0; py < 4; ++py) {
                const uint64_t y = by * 4 + py;
                for (uint32_t px = 0; px < 4; ++px) {
                    const uint64_t x = bx * 4 + px;
                    // Skips the part of an edge block that lies outside the picture; writing it
                    // would spill into the next row or past the buffer.
                    if (x >= header.width || y >= header.height)
                        continue;
                    // Each pixel has a 2-bit index, row by row from the lowest bits: px 1, py 2 is
                    // pixel 9, at bit 18.
                    const Colour& colour = palette[(indices >> (2 * (py * 4 + px))) & 3];
                    std::memcpy(&target[y * stride + x * 4], colour.data(), 4);
                }
            }
        }
    }
    return true;
}

}  // namespace

bool readDds(std::span<const uint8_t> data, bitmap_c& out) {
    ByteReader reader(data);
    DdsHeader header;
    if (!readHeader(reader, header))
        return false;
    if (header.formatFlags & fourCcFlag)
        return header.fourCc == fourCc("DXT1") && readDxt1(reader, header, out);
    return header.bitCount == 32 && readMasked(reader, header, out);
}

}  // namespace servlib
