#include <png.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "servlib/imageDecode.h"
#include "servlib/library.h"
#include "support/pngEncoder.h"

using servlib::bitmap_c;
using servlib::decodeImage;
using testsupport::encodePng;
using testsupport::PngPicture;
using Bytes = std::vector<uint8_t>;

namespace {

void put16(Bytes& data, size_t at, uint32_t value) {
    data[at] = uint8_t(value);
    data[at + 1] = uint8_t(value >> 8);
}
void put32(Bytes& data, size_t at, uint32_t value) {
    put16(data, at, value & 0xFFFF);
    put16(data, at + 2, value >> 16);
}

Bytes pixelsOf(const bitmap_c& bitmap) {
    return Bytes(bitmap.pixels().begin(), bitmap.pixels().end());
}

// A 2 x 3 picture whose rows differ, as 24-bit B, G, R rows, top row first.
const Bytes sampleRows = {10, 20, 30, 11, 21, 31,  //
                          40, 50, 60, 41, 51, 61,  //
                          70, 80, 90, 71, 81, 91};

// TGA of sampleRows, stored top-down or bottom-up, with a 3-byte image id in front of the pixels.
Bytes tga(bool topDown, uint8_t type = 2, uint8_t bits = 24) {
    Bytes data(18 + 3, 0);
    data[0] = 3;
    data[2] = type;
    put16(data, 12, 2);
    put16(data, 14, 3);
    data[16] = bits;
    data[17] = topDown ? 0x20 : 0;
    for (int row = 0; row < 3; ++row) {
        const int source = topDown ? row : 2 - row;
        data.insert(data.end(), sampleRows.begin() + source * 6, sampleRows.begin() + source * 6 + 6);
    }
    return data;
}

// BMP of sampleRows: bottom-up, each 6-byte row padded to 8.
Bytes bmp(uint16_t bits = 24) {
    Bytes data(54, 0);
    data[0] = 'B';
    data[1] = 'M';
    put32(data, 10, 54);
    put32(data, 18, 2);
    put32(data, 22, 3);
    put16(data, 28, bits);
    for (int row = 2; row >= 0; --row) {
        data.insert(data.end(), sampleRows.begin() + row * 6, sampleRows.begin() + row * 6 + 6);
        data.insert(data.end(), {0xEE, 0xEE});
    }
    return data;
}

Bytes ddsHeader(uint32_t width, uint32_t height, uint32_t flags, const char* fourCc, uint32_t bits = 0) {
    Bytes data(128, 0);
    std::memcpy(data.data(), "DDS ", 4);
    put32(data, 4, 124);
    put32(data, 12, height);
    put32(data, 16, width);
    put32(data, 80, flags);
    std::memcpy(data.data() + 84, fourCc, 4);
    put32(data, 88, bits);
    return data;
}

Bytes dxt1(uint32_t width, uint32_t height, const Bytes& blocks) {
    Bytes data = ddsHeader(width, height, 0x4, "DXT1");
    data.insert(data.end(), blocks.begin(), blocks.end());
    return data;
}

// One DXT1 block: two 5:6:5 colours and the 2-bit indices of its 16 pixels, row by row.
Bytes dxt1Block(uint16_t colour0, uint16_t colour1, uint32_t indices) {
    return {uint8_t(colour0), uint8_t(colour0 >> 8), uint8_t(colour1),       uint8_t(colour1 >> 8),
            uint8_t(indices), uint8_t(indices >> 8), uint8_t(indices >> 16), uint8_t(indices >> 24)};
}

Bytes firstBytes(Bytes data, size_t count) {
    data.resize(count);
    return data;
}

using Bgra = std::array<uint8_t, 4>;
Bgra pixelAt(const bitmap_c& bitmap, uint32_t x, uint32_t y) {
    Bgra pixel;
    std::memcpy(pixel.data(), bitmap.row(y) + x * 4, 4);
    return pixel;
}

}  // namespace

// Each colour type comes out with the bitmap depth and byte order the launcher draws with.
TEST(ImageDecodeTest, PngColourTypes) {
    struct Case {
        std::string name;
        PngPicture picture;
        uint32_t bits;
        Bytes pixels;
    };
    const std::vector<Case> cases = {
        {"grey", {2, 1, PNG_COLOR_TYPE_GRAY, 8, false, {7, 200}, {}}, 8, {7, 200}},
        {"grey 1-bit, one byte per pixel", {3, 1, PNG_COLOR_TYPE_GRAY, 1, false, {0xA0}, {}}, 8, {1, 0, 1}},
        {"rgb as b, g, r",
         {1, 2, PNG_COLOR_TYPE_RGB, 8, false, {1, 2, 3, 4, 5, 6}, {}},
         24,
         {3, 2, 1, 6, 5, 4}},
        {"rgba as b, g, r, a",
         {1, 1, PNG_COLOR_TYPE_RGB_ALPHA, 8, false, {1, 2, 3, 4}, {}},
         32,
         {3, 2, 1, 4}},
        {"interlaced rgba",
         {3,
          3,
          PNG_COLOR_TYPE_RGB_ALPHA,
          8,
          true,
          Bytes{1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18,
                19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36},
          {}},
         32,
         {3,  2,  1,  4,  7,  6,  5,  8,  11, 10, 9,  12, 15, 14, 13, 16, 19, 18,
          17, 20, 23, 22, 21, 24, 27, 26, 25, 28, 31, 30, 29, 32, 35, 34, 33, 36}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes file = encodePng(c.picture);
        ASSERT_FALSE(file.empty());
        const bitmap_c bitmap = decodeImage(file);
        EXPECT_EQ(bitmap.width(), c.picture.width);
        EXPECT_EQ(bitmap.height(), c.picture.height);
        EXPECT_EQ(bitmap.bitsPerPixel(), c.bits);
        EXPECT_EQ(bitmap.stride(), c.picture.width * c.bits / 8);
        EXPECT_EQ(pixelsOf(bitmap), c.pixels);
    }
}

namespace {
std::vector<std::string> reportedErrors;
void recordReport(const char* text) {
    reportedErrors.emplace_back(text);
}
}  // namespace

TEST(ImageDecodeTest, PngFormatsWithoutABitmapFail) {
    struct Case {
        std::string name;
        PngPicture picture;
        std::vector<std::string> reported;
    };
    const std::vector<Case> cases = {
        {"palette",
         {2, 1, PNG_COLOR_TYPE_PALETTE, 8, false, {0, 1}, {{1, 2, 3}, {4, 5, 6}}},
         {"unsupported png format"}},
        {"16 bits per channel", {1, 1, PNG_COLOR_TYPE_RGB, 16, false, Bytes(6, 9), {}}, {}},
        {"16-bit grey", {1, 1, PNG_COLOR_TYPE_GRAY, 16, false, Bytes(2, 9), {}}, {}},
        {"grey with alpha", {1, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, {9, 9}, {}}, {}},
    };
    servlib::setErrorHook(recordReport);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reportedErrors.clear();
        const Bytes file = encodePng(c.picture);
        ASSERT_FALSE(file.empty());
        const bitmap_c bitmap = decodeImage(file);
        EXPECT_TRUE(bitmap.empty());
        EXPECT_EQ(bitmap.width(), 0u);
        EXPECT_EQ(reportedErrors, c.reported);
    }
    servlib::setErrorHook(nullptr);
}

// Damaged PNG data fails as a whole: no partly decoded picture comes back.
TEST(ImageDecodeTest, DamagedPngFails) {
    PngPicture picture{8, 8, PNG_COLOR_TYPE_RGB_ALPHA, 8, false, Bytes(8 * 8 * 4), {}};
    for (size_t i = 0; i < picture.rows.size(); ++i)
        picture.rows[i] = uint8_t(i * 7);
    const Bytes file = encodePng(picture);
    ASSERT_FALSE(decodeImage(file).empty());

    for (size_t length : {size_t{7}, size_t{8}, size_t{20}, size_t{33}, file.size() / 2, file.size() - 1}) {
        SCOPED_TRACE("cut to " + std::to_string(length));
        EXPECT_TRUE(decodeImage(std::span(file.data(), length)).empty());
    }

    // The image data's checksum no longer matches.
    Bytes flipped = file;
    flipped[flipped.size() - 20] ^= 0x55;
    EXPECT_TRUE(decodeImage(flipped).empty());

    // A header announcing 60000 x 60000 pixels in front of a few bytes of data: refused before a
    // 14 GB bitmap is made.
    Bytes huge = file;
    put32(huge, 16, 0x60EA0000);  // big-endian 60000
    put32(huge, 20, 0x60EA0000);
    const uint32_t crc = uint32_t(crc32(0, huge.data() + 12, 17));
    put32(huge, 29, __builtin_bswap32(crc));
    EXPECT_TRUE(decodeImage(huge).empty());

    // A blank picture compresses about a thousand to one and is still taken.
    const PngPicture blank{1024, 1024, PNG_COLOR_TYPE_RGB_ALPHA, 8, false, Bytes(1024 * 1024 * 4), {}};
    const Bytes blankFile = encodePng(blank);
    EXPECT_LT(blankFile.size(), blank.rows.size() / 900);
    EXPECT_EQ(decodeImage(blankFile).height(), 1024u);
}

TEST(ImageDecodeTest, TgaBottomUpAndTopDownDecodeAlike) {
    const bitmap_c bottomUp = decodeImage(tga(false));
    const bitmap_c topDown = decodeImage(tga(true));
    ASSERT_EQ(bottomUp.bitsPerPixel(), 24u);
    EXPECT_EQ(bottomUp.width(), 2u);
    EXPECT_EQ(bottomUp.height(), 3u);
    EXPECT_EQ(pixelsOf(bottomUp), sampleRows);
    EXPECT_EQ(pixelsOf(topDown), sampleRows);
}

TEST(ImageDecodeTest, TgaGreyAnd32Bit) {
    Bytes grey = tga(true, 3, 8);
    put16(grey, 12, 6);  // the same 18 bytes read as 6 x 3 grey pixels
    EXPECT_EQ(decodeImage(grey).bitsPerPixel(), 8u);
    EXPECT_EQ(pixelsOf(decodeImage(grey)), sampleRows);

    Bytes wide = tga(true, 2, 32);
    wide.resize(wide.size() + 6, 0);
    EXPECT_EQ(decodeImage(wide).bitsPerPixel(), 32u);
}

TEST(ImageDecodeTest, BmpRowsArePaddedAndBottomUp) {
    const bitmap_c bitmap = decodeImage(bmp());
    ASSERT_EQ(bitmap.bitsPerPixel(), 24u);
    EXPECT_EQ(bitmap.width(), 2u);
    EXPECT_EQ(bitmap.height(), 3u);
    EXPECT_EQ(pixelsOf(bitmap), sampleRows);

    // 32-bit rows need no padding: 2 pixels of 4 bytes.
    Bytes wide = bmp(32);
    put32(wide, 18, 1);
    put32(wide, 22, 4);
    const bitmap_c wideBitmap = decodeImage(wide);
    ASSERT_EQ(wideBitmap.bitsPerPixel(), 32u);
    EXPECT_EQ(wideBitmap.height(), 4u);
    EXPECT_EQ(pixelAt(wideBitmap, 0, 3), (Bgra{70, 80, 90, 71}));  // the file's first row
}

// Whatever a reader recognises but cannot read whole ends as no picture.
TEST(ImageDecodeTest, RefusedAndTruncatedFilesGiveNoPicture) {
    struct Case {
        std::string name;
        Bytes data;
    };
    std::vector<Case> cases = {
        {"nothing", {}},
        {"unknown bytes", Bytes(64, 0x11)},
        {"tga header only", firstBytes(tga(false), 18)},
        {"tga one byte short", firstBytes(tga(false), tga(false).size() - 1)},
        {"tga image id longer than the file", tga(false)},
        {"tga colour-mapped", tga(false, 1)},
        {"tga 16-bit", tga(false, 2, 16)},
        {"bmp one byte short", firstBytes(bmp(), bmp().size() - 1)},
        {"bmp 8-bit", bmp(8)},
        {"bmp compressed", bmp()},
        {"bmp top-down", bmp()},
        {"bmp pixels past the end", bmp()},
        {"bmp header cut", firstBytes(bmp(), 30)},
    };
    cases[4].data[0] = 200;
    put32(cases[9].data, 30, 1);
    put32(cases[10].data, 22, uint32_t(-3));
    put32(cases[11].data, 10, 0xFFFFFFF0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(decodeImage(c.data).empty());
    }
}

TEST(ImageDecodeTest, Dxt1Colours) {
    // Colour 0 (pure red, 0xF800) above colour 1 (pure blue, 0x001F): two opaque blends between.
    // Indices per row: 0, 1, 2, 3.
    const uint32_t rowOf0123 = 0b11100100;
    const uint32_t indices = rowOf0123 | rowOf0123 << 8 | rowOf0123 << 16 | rowOf0123 << 24;
    const bitmap_c fourColours = decodeImage(dxt1(4, 4, dxt1Block(0xF800, 0x001F, indices)));
    ASSERT_EQ(fourColours.bitsPerPixel(), 32u);
    EXPECT_EQ(pixelAt(fourColours, 0, 0), (Bgra{0, 0, 248, 255}));
    EXPECT_EQ(pixelAt(fourColours, 1, 0), (Bgra{248, 0, 0, 255}));
    EXPECT_EQ(pixelAt(fourColours, 2, 3), (Bgra{83, 0, 165, 255}));  // red (2 * 248 + 0 + 1) / 3
    EXPECT_EQ(pixelAt(fourColours, 3, 3), (Bgra{165, 0, 83, 255}));

    // Colour 0 not above colour 1: the third is the plain average, the fourth transparent black.
    // Green 0x07E0 widens to 252 (63 << 2), not 255.
    const bitmap_c threeColours = decodeImage(dxt1(4, 4, dxt1Block(0x07E0, 0xFFFF, indices)));
    EXPECT_EQ(pixelAt(threeColours, 0, 0), (Bgra{0, 252, 0, 255}));
    EXPECT_EQ(pixelAt(threeColours, 1, 0), (Bgra{248, 252, 248, 255}));
    EXPECT_EQ(pixelAt(threeColours, 2, 1), (Bgra{124, 252, 124, 255}));
    EXPECT_EQ(pixelAt(threeColours, 3, 2), (Bgra{0, 0, 0, 0}));
}

// A 5 x 2 picture takes two blocks across; the second block's pixels beyond x = 4 and y = 1 are
// dropped, not written past the rows.
TEST(ImageDecodeTest, Dxt1PicturesThatAreNotWholeBlocks) {
    Bytes blocks = dxt1Block(0xF800, 0xF800, 0);
    const Bytes second = dxt1Block(0x001F, 0x001F, 0);
    blocks.insert(blocks.end(), second.begin(), second.end());
    const bitmap_c bitmap = decodeImage(dxt1(5, 2, blocks));
    ASSERT_EQ(bitmap.width(), 5u);
    ASSERT_EQ(bitmap.height(), 2u);
    EXPECT_EQ(pixelAt(bitmap, 3, 1), (Bgra{0, 0, 248, 255}));
    EXPECT_EQ(pixelAt(bitmap, 4, 0), (Bgra{248, 0, 0, 255}));
    EXPECT_EQ(pixelAt(bitmap, 4, 1), (Bgra{248, 0, 0, 255}));
}

TEST(ImageDecodeTest, DdsUncompressedChannelsFollowTheMasks) {
    // Masks for bytes stored R, G, B, A.
    Bytes data = ddsHeader(2, 1, 0x41, "\0\0\0\0", 32);
    put32(data, 92, 0x000000FF);
    put32(data, 96, 0x0000FF00);
    put32(data, 100, 0x00FF0000);
    put32(data, 104, 0xFF000000);
    data.insert(data.end(), {1, 2, 3, 4, 5, 6, 7, 8});
    const bitmap_c bitmap = decodeImage(data);
    ASSERT_EQ(bitmap.bitsPerPixel(), 32u);
    EXPECT_EQ(pixelsOf(bitmap), (Bytes{3, 2, 1, 4, 7, 6, 5, 8}));
}

// Data that starts like a DDS file but is not one ends as no picture, never as a half-made one,
// and the other readers still get their turn.
TEST(ImageDecodeTest, BrokenDdsGivesNoPicture) {
    struct Case {
        std::string name;
        Bytes data;
    };
    const std::vector<Case> cases = {
        {"magic only", {'D', 'D', 'S', ' '}},
        {"header cut short", firstBytes(ddsHeader(4, 4, 0x4, "DXT1"), 100)},
        {"DXT5",
         [] {
             Bytes d = ddsHeader(4, 4, 0x4, "DXT5");
             d.resize(d.size() + 16);
             return d;
         }()},
        {"DXT1 blocks missing", dxt1(8, 4, dxt1Block(1, 2, 0))},
        {"DXT1 of 100000 x 100000 in one block", dxt1(100000, 100000, dxt1Block(1, 2, 0))},
        {"24-bit uncompressed",
         [] {
             Bytes d = ddsHeader(1, 1, 0x40, "\0\0\0\0", 24);
             d.resize(d.size() + 3);
             return d;
         }()},
        {"32-bit pixels missing",
         [] {
             Bytes d = ddsHeader(2, 2, 0x40, "\0\0\0\0", 32);
             d.resize(d.size() + 15);
             return d;
         }()},
        {"zero width", dxt1(0, 4, dxt1Block(1, 2, 0))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(decodeImage(c.data).empty());
    }
}
