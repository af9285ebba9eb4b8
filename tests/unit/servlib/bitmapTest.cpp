/*
 * Checks the bitmap class and the functions that change a bitmap in place: adding an alpha
 * channel, premultiplying by it and turning the rows upside down. Bitmaps share their pixel buffer
 * when copied, so several tests keep a second holder and check that it stays as it was. Pixels are
 * compared as plain bytes, row after row, with colours in the order B, G, R, A.
 */
#include <png.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "servlib/imageDecode.h"
#include "support/pngEncoder.h"

using servlib::bitmap_c;
using Bytes = std::vector<uint8_t>;

namespace {

// Rows have no padding, so the bytes can be copied in one piece. The caller must pass no more than
// width * height * bits / 8 of them, because the copy takes its length from the list and not from
// the bitmap.
bitmap_c bitmapOf(uint32_t width, uint32_t height, uint32_t bits, const Bytes& pixels) {
    bitmap_c bitmap;
    EXPECT_TRUE(bitmap.create(width, height, bits));
    std::memcpy(bitmap.mutablePixels().data(), pixels.data(), pixels.size());
    return bitmap;
}

Bytes pixelsOf(const bitmap_c& bitmap) {
    return Bytes(bitmap.pixels().begin(), bitmap.pixels().end());
}

}  // namespace

TEST(BitmapTest, CreateGivesZeroedRowsWithoutPadding) {
    bitmap_c bitmap;
    ASSERT_TRUE(bitmap.create(3, 2, 24));
    // 3 pixels of 3 bytes make 9, not rounded up to 12 as in a BMP file.
    EXPECT_EQ(bitmap.stride(), 9u);
    EXPECT_EQ(bitmap.bytesPerPixel(), 3u);
    EXPECT_EQ(pixelsOf(bitmap), Bytes(18, 0));

    // Zero width, zero height and an unsupported depth are refused. The bitmap still holds the 3 x
    // 2 picture on the first round, so a failed create must also drop the old pixels.
    for (auto [width, height, bits] : {std::array<uint32_t, 3>{0, 2, 32}, {2, 0, 32}, {2, 2, 12}}) {
        EXPECT_FALSE(bitmap.create(width, height, bits));
        EXPECT_TRUE(bitmap.empty());
    }
}

// Copies share one buffer until one of them changes its pixels.
TEST(BitmapTest, CopiesShareUntilWritten) {
    bitmap_c original = bitmapOf(1, 2, 32, {1, 2, 3, 4, 5, 6, 7, 8});
    bitmap_c copy = original;
    EXPECT_TRUE(copy.sharesBufferWith(original));

    servlib::flipRows(copy);
    EXPECT_FALSE(copy.sharesBufferWith(original));
    EXPECT_EQ(pixelsOf(original), (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(pixelsOf(copy), (Bytes{5, 6, 7, 8, 1, 2, 3, 4}));

    // A sole holder writes in place.
    const uint8_t* before = copy.pixels().data();
    copy.mutableRow(1)[0] = 9;
    EXPECT_EQ(copy.pixels().data(), before);

    bitmap_c moved = std::move(copy);
    EXPECT_TRUE(copy.empty());
    // With 4 bytes to a row, byte 4 is the first of row 1, the one set to 9 above.
    EXPECT_EQ(moved.pixels()[4], 9);
}

TEST(BitmapTest, ExpandTo32AddsOpaqueAlpha) {
    const Bytes rgb = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    // The PNG holds R, G, B and the decoder gives B, G, R, so the first pixel 1, 2, 3 becomes 3,
    // 2, 1 and then gains 255.
    const bitmap_c decoded =
        servlib::decodeImage(testsupport::encodePng({2, 2, PNG_COLOR_TYPE_RGB, 8, false, rgb, {}}));
    bitmap_c expanded = decoded;
    servlib::expandTo32(expanded);
    EXPECT_EQ(expanded.bitsPerPixel(), 32u);
    EXPECT_EQ(expanded.stride(), 8u);
    EXPECT_EQ(pixelsOf(expanded), (Bytes{3, 2, 1, 255, 6, 5, 4, 255, 9, 8, 7, 255, 12, 11, 10, 255}));
    EXPECT_EQ(decoded.bitsPerPixel(), 24u);

    // An 8-bit picture is left as it is, not turned into 32-bit grey.
    bitmap_c grey = bitmapOf(2, 1, 8, {5, 6});
    servlib::expandTo32(grey);
    EXPECT_EQ(grey.bitsPerPixel(), 8u);
}

TEST(BitmapTest, PremultiplyAlpha) {
    struct Case {
        Bytes pixel, premultiplied;  // B, G, R, A
    };
    // Each colour becomes colour * alpha / 255 and alpha itself stays. Rounding matters for small
    // values: 1 * 128 / 255 is 0.502 and must give 1, where cutting off would give 0.
    const std::vector<Case> cases = {
        {{10, 20, 30, 255}, {10, 20, 30, 255}},
        {{200, 100, 255, 0}, {0, 0, 0, 0}},
        {{0, 0, 255, 128}, {0, 0, 128, 128}},
        {{128, 200, 1, 128}, {64, 100, 1, 128}},  // 64.25, 100.39, 0.502 rounded to nearest
        {{255, 254, 2, 1}, {1, 1, 0, 1}},         // 1.00, 0.996, 0.008
        {{255, 255, 255, 254}, {254, 254, 254, 254}},
    };
    for (const Case& c : cases) {
        bitmap_c bitmap = bitmapOf(1, 1, 32, c.pixel);
        servlib::premultiplyAlpha(bitmap);
        EXPECT_EQ(pixelsOf(bitmap), c.premultiplied) << int(c.pixel[0]) << "," << int(c.pixel[3]);
    }

    // Without an alpha channel there is nothing to multiply by, so a 24-bit picture keeps its
    // bytes.
    bitmap_c rgb = bitmapOf(1, 1, 24, {200, 100, 0});
    servlib::premultiplyAlpha(rgb);
    EXPECT_EQ(pixelsOf(rgb), (Bytes{200, 100, 0}));
}

TEST(BitmapTest, FlipRowsKeepsTheMiddleRow) {
    // With three rows of 2 bytes the outer two change places, while 3, 4 in the middle has no
    // partner.
    bitmap_c bitmap = bitmapOf(2, 3, 8, {1, 2, 3, 4, 5, 6});
    servlib::flipRows(bitmap);
    EXPECT_EQ(pixelsOf(bitmap), (Bytes{5, 6, 3, 4, 1, 2}));
}
