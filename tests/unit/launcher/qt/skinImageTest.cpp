// Skin pictures: premultiplication on load, the opaque window background with its outline,
// replacing a banner's pixels, and drawing.
#include "launcher/qt/image.h"
#include "launcher/qt/loadSkinImage.h"

#include "qtTestSupport.h"
#include "support/logCapture.h"

#include <gtest/gtest.h>

#include <QPainter>

#include <string>

namespace {

using qttest::filled;
using qttest::pngBytes;

// Encodes the picture as PNG and loads it through the overload that takes bytes, so tests need no
// embedded resource. It checks nothing itself: a failed load comes back as an absent image.
App::Image loaded(const QImage& picture, bool wantRegion = false, QRegion* region = nullptr) {
    App::Image image;
    App::loadSkinImage(image, pngBytes(picture), wantRegion, region);
    return image;
}

// Each colour channel becomes channel * alpha / 255. For 0x40FFFFFF that is 255 * 64 / 255 = 64,
// so every channel ends as 0x40, and with alpha 1 white shrinks to 0x01.
TEST(LoadSkinImage, PremultipliesEachPixelByItsAlpha) {
    struct Case {
        QRgb straight;
        QRgb premultiplied;
    };
    const Case cases[] = {
        {0x00FF8040, 0x00000000},  // fully transparent ends all zero, whatever its colour
        {0x80FF0000, 0x80800000},  // alpha 128, red 255 -> red 128
        {0xFF123456, 0xFF123456},  // opaque: unchanged
        {0x40FFFFFF, 0x40404040}, {0x01FFFFFF, 0x01010101},
    };
    // One pixel per case in a single row, so the column number is also the case number in both
    // loops.
    QImage picture(std::size(cases), 1, QImage::Format_ARGB32);
    for (int i = 0; i < static_cast<int>(std::size(cases)); ++i)
        picture.setPixel(i, 0, cases[i].straight);
    const App::Image image = loaded(picture);
    ASSERT_FALSE(image.absent());
    EXPECT_TRUE(image.alpha());
    // The format matters as much as the values: Qt would multiply by alpha again if the same bytes
    // were labelled plain ARGB32.
    EXPECT_EQ(image.pixels().format(), QImage::Format_ARGB32_Premultiplied);
    for (int i = 0; i < static_cast<int>(std::size(cases)); ++i)
        EXPECT_EQ(image.pixels().pixel(i, 0), cases[i].premultiplied) << "pixel " << i;
}

// The pixels are all pure red and differ only in alpha, so the image must come out as opaque red
// everywhere, even where alpha was 0. The colour is therefore kept unmultiplied in this mode.
TEST(LoadSkinImage, WithRegionTheImageIsAnOpaqueCopyAndTheRegionFollowsAlpha) {
    QImage picture(3, 2, QImage::Format_ARGB32);
    // Alphas 255, 0 and 200 here and 100, 128 and 255 below. Of these, 128 and above belong to the
    // region and 100 and below do not, so the cutoff lies somewhere above 100 and no higher than
    // 128.
    const QRgb row0[] = {0xFFFF0000, 0x00FF0000, 0xC8FF0000};
    const QRgb row1[] = {0x64FF0000, 0x80FF0000, 0xFFFF0000};
    for (int x = 0; x < 3; ++x) {
        picture.setPixel(x, 0, row0[x]);
        picture.setPixel(x, 1, row1[x]);
    }
    QRegion region;
    const App::Image image = loaded(picture, true, &region);
    ASSERT_FALSE(image.absent());
    EXPECT_FALSE(image.alpha());
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(image.pixels().pixel(x, y), 0xFFFF0000u) << x << "," << y;
    // Row 0 keeps columns 0 and 2, row 1 keeps columns 1 and 2. QRegion compares the covered area,
    // so the order in which the rectangles are united does not matter.
    EXPECT_EQ(region, QRegion(0, 0, 1, 1).united(QRect(2, 0, 1, 1)).united(QRect(1, 1, 2, 1)));
}

// Three kinds of failure: an unknown resource id, bytes that are no picture, and an empty span.
// The same image object goes through all of them, and each has to leave it absent without
// throwing.
TEST(LoadSkinImage, MissingOrUnreadablePicturesLeaveTheImageAbsent) {
    App::Image image;
    App::loadSkinImage(image, ResourceId{9999}, false);
    EXPECT_TRUE(image.absent());
    const std::string junk = "this is not a picture";
    App::loadSkinImage(image, std::span(reinterpret_cast<const uint8_t*>(junk.data()), junk.size()), false);
    EXPECT_TRUE(image.absent());
    App::loadSkinImage(image, std::span<const uint8_t>(), false);
    EXPECT_TRUE(image.absent());
}

// A refused update must leave the old pixels whole, and an accepted one must write into the
// existing buffer instead of swapping in a new one.
TEST(UpdateBitmap, ReplacesPixelsInPlaceOnlyWithAPictureOfTheSameSize) {
    QImage translucent = filled(8, 4, 0xFF0000FF);
    // Only the first pixel is translucent. It should arrive premultiplied, 0x80FF0000 becoming
    // 0x80800000, while the last pixel stays opaque blue, so the two checked corners tell a full
    // copy from a partial one.
    translucent.setPixel(0, 0, 0x80FF0000);
    // This format has no alpha channel, so the update has to supply alpha 255 itself.
    QImage rgb(8, 4, QImage::Format_RGB888);
    rgb.fill(QColor(0, 255, 0));
    const std::string junk = "GIF89a, not a PNG";
    const std::vector<uint8_t> junkBytes(junk.begin(), junk.end());
    const std::string mismatch = "Can't set image: image size mismatch (8 x 4 expected, 8 x 5 found)";
    const std::string notPng = "Can't set image: file is not PNG";

    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool ok;
        std::string logged;  // empty: nothing logged
        QRgb firstPixel;     // premultiplied, after the call
        QRgb lastPixel;
    };
    const Case cases[] = {
        {"same size", pngBytes(translucent), true, "", 0x80800000, 0xFF0000FF},
        {"one pixel too tall", pngBytes(filled(8, 5, 0xFF00FF00)), false, mismatch, 0xFF112233, 0xFF112233},
        {"24-bit becomes opaque", pngBytes(rgb), true, "", 0xFF00FF00, 0xFF00FF00},
        {"not a picture", junkBytes, false, notPng, 0xFF112233, 0xFF112233},
        {"no bytes", {}, false, notPng, 0xFF112233, 0xFF112233},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new image for each case, filled with 0xFF112233, which no replacement picture uses.
        // Finding that colour afterwards proves that the pixels were left alone.
        App::Image image = loaded(filled(8, 4, 0xFF112233));
        // constBits() does not detach, so taking the address does not itself move the pixels. An
        // equal address after the call shows that the buffer was kept.
        const uchar* memory = image.pixels().constBits();
        // Created after the image is loaded, so that the count of lines covers the update alone.
        testsupport::LogCapture log;
        EXPECT_EQ(image.updateBitmap(c.bytes), c.ok);
        EXPECT_EQ(image.pixels().constBits(), memory);
        EXPECT_EQ(image.pixels().pixel(0, 0), c.firstPixel);
        EXPECT_EQ(image.pixels().pixel(7, 3), c.lastPixel);
        const auto lines = log.lines();
        if (c.logged.empty()) {
            EXPECT_TRUE(lines.empty());
        } else {
            // Must be an ASSERT, since lines[0] is read next.
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0].text, c.logged);
            EXPECT_EQ(lines[0].level, LL_ERROR);
            EXPECT_EQ(lines[0].function, "App::Image::updateBitmap");
        }
    }
}

// The new picture has the right size and format, so the refusal comes from the image being a
// background loaded with a region request. Unlike the other refusals, this one logs nothing. The
// region pointer stays null here, which the loader accepts.
TEST(UpdateBitmap, TheWindowBackgroundCannotBeUpdated) {
    App::Image background = loaded(filled(8, 4, 0xFF112233), true);
    testsupport::LogCapture log;
    EXPECT_FALSE(background.updateBitmap(pngBytes(filled(8, 4, 0xFF00FF00))));
    EXPECT_EQ(background.pixels().pixel(0, 0), 0xFF112233u);
    EXPECT_TRUE(log.lines().empty());
}

// White at alpha 128 over black gives 128 in each channel, hence 0xFF808080 in the stretched area.
TEST(DrawImage, BlendsTranslucentImagesCopiesOpaqueOnesAndStretchesOnlyTheWidth) {
    QImage target(8, 4, QImage::Format_ARGB32_Premultiplied);
    target.fill(0xFF000000);
    const App::Image translucent = loaded(filled(2, 2, 0x80FFFFFF));
    // Loading as a background turns alpha 16 into an opaque white pixel.
    const App::Image background = loaded(filled(1, 1, 0x10FFFFFF), true);
    {
        // The painter lives in its own block so that it has finished before the target's pixels
        // are read.
        QPainter painter(&target);
        // Drawn at (1, 1) with the width 5 in place of its own 2, so it covers columns 1 to 5 and
        // rows 1 to 2.
        App::drawImage(translucent, painter, 1, 1, 5);
        App::drawImage(background, painter, 7, 0);
    }
    for (int x = 1; x <= 5; ++x)
        for (int y = 1; y <= 2; ++y)
            EXPECT_EQ(target.pixel(x, y), 0xFF808080u) << x << "," << y;
    EXPECT_EQ(target.pixel(6, 1), 0xFF000000u);  // stretched to 5, no further
    EXPECT_EQ(target.pixel(3, 3), 0xFF000000u);  // the height is never scaled
    EXPECT_EQ(target.pixel(7, 0), 0xFFFFFFFFu);  // copied, not blended by its alpha of 16
}

}  // namespace
