// The window outline: rows of runs of pixels with alpha >= 128, gathered in batches.
#include "launcher/qt/regionFromAlpha.h"

#include <gtest/gtest.h>

#include <QRect>

#include <algorithm>
#include <initializer_list>
#include <vector>

namespace {

// Writes one alpha per pixel, row after row: byte 3 of each four is the alpha, so pixel 2 has it
// at byte 11. alphas must not hold more than width times height values.
App::DecodedPicture pictureOf(int width, int height, const std::vector<uint8_t>& alphas) {
    App::DecodedPicture picture;
    picture.hasAlpha = true;
    EXPECT_TRUE(picture.bitmap.create(width, height, 32));
    const std::span<uint8_t> pixels = picture.bitmap.mutablePixels();
    // 0x77 is 119, below the limit of 128, so a colour byte taken for alpha would not count as
    // inside.
    std::fill(pixels.begin(), pixels.end(), 0x77);
    for (size_t i = 0; i < alphas.size(); ++i)
        pixels[i * 4 + 3] = alphas[i];
    return picture;
}

QRegion unionOf(std::initializer_list<QRect> rects) {
    QRegion region;
    for (const QRect& rect : rects)
        region = region.united(rect);
    return region;
}

TEST(RegionFromAlpha, RunsOfOneRow) {
    struct Case {
        const char* name;
        std::vector<uint8_t> alphas;
        QRegion expected;
        int rectangles;
    };
    // In the second case, 127 at x 0 and x 3 stays out, while 128 and 255 join into one run from x
    // 1, two pixels wide.
    const Case cases[] = {
        {"alternating pixels give one rectangle each",
         {255, 0, 255, 0, 255},
         unionOf({QRect(0, 0, 1, 1), QRect(2, 0, 1, 1), QRect(4, 0, 1, 1)}),
         3},
        {"128 is inside, 127 outside", {127, 128, 255, 127}, QRegion(1, 0, 2, 1), 1},
        {"a run reaching the right edge", {0, 0, 200, 200}, QRegion(2, 0, 2, 1), 1},
        {"nothing opaque gives an empty region", {0, 127, 50, 0}, QRegion(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QRegion region =
            App::regionFromAlpha(pictureOf(static_cast<int>(c.alphas.size()), 1, c.alphas));
        EXPECT_EQ(region, c.expected);
        EXPECT_EQ(region.rectCount(), c.rectangles);
    }
}

TEST(RegionFromAlpha, ManyBatchesGiveTheRegionOfOneBatch) {
    // A checkerboard of 101 x 50: 2525 runs, so a batch ends in the middle of a row.
    const int width = 101;
    const int height = 50;
    std::vector<uint8_t> alphas(static_cast<size_t>(width) * height);
    std::vector<QRect> runs;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if ((x + y) % 2 == 0) {
                alphas[static_cast<size_t>(y) * width + x] = 255;
                runs.emplace_back(x, y, 1, 1);
            }
    // With fewer runs a single batch would do, and the test would prove nothing about joining
    // batches.
    ASSERT_GT(runs.size(), static_cast<size_t>(App::kRegionBatch));
    QRegion oneBatch;
    // setRects needs rectangles sorted by row and then by column, without touching sideways; the
    // loops above deliver them so.
    oneBatch.setRects(runs.data(), static_cast<int>(runs.size()));

    const QRegion region = App::regionFromAlpha(pictureOf(width, height, alphas));
    EXPECT_EQ(region, oneBatch);
    EXPECT_EQ(region.rectCount(), static_cast<int>(runs.size()));
    EXPECT_TRUE(region.contains(QPoint(100, 0)));
    EXPECT_FALSE(region.contains(QPoint(99, 0)));
    // 99 + 49 is even, so this is the last run of the last row; it would be missing if the final
    // batch were dropped.
    EXPECT_TRUE(region.contains(QPoint(99, 49)));
}

}  // namespace
