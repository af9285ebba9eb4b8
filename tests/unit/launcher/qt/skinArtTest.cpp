// The default skin embedded in the program: every picture with its size and alpha, the window's
// outline, the transparent link pictures, the icon and the display font.
#include "launcher/qt/loadSkinImage.h"
#include "launcher/qt/skinFonts.h"

#include "config/skinResources.h"

#include <gtest/gtest.h>

#include <QImage>

namespace {

// The checks on size and alpha run only after ASSERT_FALSE has shown that the picture loaded. That
// assertion leaves the whole test, so the first missing picture ends the loop, while a wrong size
// or alpha is reported and the loop goes on.
TEST(SkinArt, EveryPictureIsEmbeddedWithItsSizeAndAlpha) {
    for (const SkinPicture& skin : kSkinPictures) {
        SCOPED_TRACE(testing::Message() << "resource " << skin.id);
        App::Image image;
        App::loadSkinImage(image, skin.id, false);
        ASSERT_FALSE(image.absent());
        EXPECT_EQ(image.width(), skin.width);
        EXPECT_EQ(image.height(), skin.height);
        EXPECT_TRUE(image.alpha());
    }
}

// With a region asked for, the picture's alpha goes into the outline and the image itself ends
// opaque, so alpha() is false here although the same pictures report true when loaded without a
// region.
TEST(SkinArt, TheBackgroundsAlphaShapesTheWindow) {
    App::Image background;
    QRegion outline;
    App::loadSkinImage(background, ResourceId{104}, true, &outline);
    ASSERT_FALSE(background.absent());
    EXPECT_FALSE(background.alpha());
    struct Point {
        QPoint at;
        bool inside;
    };
    const Point points[] = {
        {{0, 0}, false},    {{945, 667}, false}, {{5, 300}, false},  {{940, 300}, false},  // margins
        {{250, 20}, false}, {{700, 15}, false},                                            // top edge
        {{473, 5}, true},   {{150, 24}, true},                                             // crest, spire
        {{473, 334}, true}, {{20, 300}, true},   {{925, 300}, true}, {{473, 655}, true},
        {{885, 60}, true},  {{910, 60}, true},  // top buttons
    };
    // EXPECT rather than ASSERT, so one run lists every point on the wrong side of the outline.
    for (const Point& p : points)
        EXPECT_EQ(outline.contains(p.at), p.inside) << p.at.x() << "," << p.at.y();
}

TEST(SkinArt, CaptionOnlyLinksAreFullyTransparent) {
    for (const ResourceId id : {2070u, 2075u, 2080u}) {
        App::Image image;
        App::loadSkinImage(image, id, false);
        ASSERT_FALSE(image.absent()) << id;
        const QImage& pixels = image.pixels();
        // A pixel of 0 has no alpha and no colour, so blending it leaves the target as it was.
        // Checking alpha alone would miss leftover colour, which premultiplied blending would add
        // to the target.
        for (int y = 0; y < pixels.height(); ++y)
            for (int x = 0; x < pixels.width(); ++x)
                ASSERT_EQ(pixels.pixel(x, y), 0u) << id << " at " << x << "," << y;
    }
}

TEST(SkinArt, IconAndDisplayFontAreEmbedded) {
    std::vector<uint8_t> icon;
    // The bytes are decoded on the next line, so a missing resource must stop the test here.
    ASSERT_TRUE(loadOwnResource(kWindowIconResource, icon));
    EXPECT_FALSE(QImage::fromData(icon.data(), static_cast<int>(icon.size()), "ICO").isNull());
    EXPECT_FALSE(App::loadDisplayFont().isEmpty());
}

}  // namespace
