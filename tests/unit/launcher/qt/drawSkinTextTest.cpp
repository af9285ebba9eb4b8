// Text drawing checked by the pixels it leaves: outlined captions at a fixed size, the shadow's
// darkness, and one line ending in an ellipsis.
#include "launcher/qt/drawSkinText.h"
#include "launcher/qt/skinFonts.h"

#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace {

constexpr int kMargin = 4;

struct Canvas {
    QImage image;
    QRgb background;
};

Canvas render(int width, int height, QRgb background, const QFont& font, const QString& text, uint32_t colour,
              float opacity, const QString& family = {}) {
    Canvas canvas{QImage(width, height, QImage::Format_ARGB32_Premultiplied), background};
    canvas.image.fill(background);
    QPainter painter(&canvas.image);
    // A margin on the left leaves room for the shadow of the first glyph.
    App::drawSkinText(painter, font, text, QRectF(kMargin, 0, width - kMargin, height), colour, opacity,
                      App::TextAlign::near, family);
    return canvas;
}

bool ink(const Canvas& canvas, int x, int y) {
    return canvas.image.pixel(x, y) != canvas.background;
}

// The rows and columns that hold anything drawn.
QRect inkBounds(const Canvas& canvas) {
    QRect bounds;
    for (int y = 0; y < canvas.image.height(); ++y)
        for (int x = 0; x < canvas.image.width(); ++x)
            if (ink(canvas, x, y))
                bounds = bounds.united(QRect(x, y, 1, 1));
    return bounds;
}

// The bounding boxes of the pieces of ink, pixels joined through their four neighbours.
std::vector<QRect> inkBlobs(const Canvas& canvas) {
    const int width = canvas.image.width();
    const int height = canvas.image.height();
    std::vector<bool> seen(static_cast<size_t>(width) * height);
    std::vector<QRect> blobs;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            if (seen[static_cast<size_t>(y) * width + x] || !ink(canvas, x, y))
                continue;
            QRect box;
            std::vector<QPoint> stack{{x, y}};
            seen[static_cast<size_t>(y) * width + x] = true;
            while (!stack.empty()) {
                const QPoint p = stack.back();
                stack.pop_back();
                box = box.united(QRect(p, QSize(1, 1)));
                for (const QPoint next :
                     {p + QPoint(1, 0), p - QPoint(1, 0), p + QPoint(0, 1), p - QPoint(0, 1)}) {
                    if (next.x() < 0 || next.y() < 0 || next.x() >= width || next.y() >= height)
                        continue;
                    const size_t index = static_cast<size_t>(next.y()) * width + next.x();
                    if (!seen[index] && ink(canvas, next.x(), next.y())) {
                        seen[index] = true;
                        stack.push_back(next);
                    }
                }
            }
            blobs.push_back(box);
        }
    return blobs;
}

class DrawSkinText : public ::testing::Test {
protected:
    static void SetUpTestSuite() { fonts_ = App::SkinFonts::load(); }
    static std::optional<App::SkinFonts> fonts_;
};
std::optional<App::SkinFonts> DrawSkinText::fonts_;

TEST_F(DrawSkinText, OutlinedTextIsFourteenPixelsWhateverTheFont) {
    const QString& family = fonts_->displayFontFamily;
    ASSERT_FALSE(family.isEmpty());
    const QString text = QStringLiteral("(Hg)");
    const Canvas small = render(120, 40, 0xFFFFFFFF, fonts_->fontRegular11, text, 0xFFD78D4B, 0.39f, family);
    const Canvas large = render(120, 40, 0xFFFFFFFF, fonts_->fontBold16, text, 0xFFD78D4B, 0.39f, family);
    EXPECT_EQ(small.image, large.image);

    QFont fourteen(family);
    fourteen.setPixelSize(14);
    QPainterPath path;
    path.addText(0, 0, fourteen, text);
    // Parentheses span the whole line. The outer stroke (5.5 px wide) reaches half its width beyond the
    // glyphs.
    const double expected = path.boundingRect().height() + 5.5;
    // Anti-aliased edges may add up to a pixel; 12 or 16 px text falls outside.
    const int height = inkBounds(small).height();
    EXPECT_GE(height, expected - 0.5);
    EXPECT_LE(height, expected + 1.5);
}

TEST_F(DrawSkinText, ShadowDarknessFollowsTheOpacityNotTheColoursAlpha) {
    struct Case {
        float opacity;
        uint32_t colour;
    };
    const Case cases[] = {{0.39215687f, 0xFFFF0000},
                          {0.39215687f, 0x00FF0000},
                          {0.7f, 0x80FF0000},
                          {1.0f, 0x00FF0000},
                          {0.0f, 0xFFFF0000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "opacity " << c.opacity << " colour " << std::hex << c.colour);
        const Canvas canvas =
            render(60, 30, 0xFFFFFFFF, fonts_->fontBold16, QStringLiteral("H"), c.colour, c.opacity);
        // Along the middle row: the first red pixel is the glyph, the one left of it its shadow.
        const int y = 15;
        int glyph = -1;
        for (int x = 0; x < 60 && glyph < 0; ++x)
            if (canvas.image.pixel(x, y) == 0xFFFF0000)
                glyph = x;
        ASSERT_GT(glyph, 0);
        const int grey = 255 - static_cast<int>(std::lround(255 * c.opacity));
        const QRgb shadow = canvas.image.pixel(glyph - 1, y);
        EXPECT_NEAR(qRed(shadow), grey, 1);
        EXPECT_EQ(qRed(shadow), qGreen(shadow));
        EXPECT_EQ(qGreen(shadow), qBlue(shadow));
        // Nothing but the tinted glyph and its shadow: no anti-aliased edge pixels.
        for (int x = 0; x < 60; ++x) {
            const QRgb pixel = canvas.image.pixel(x, y);
            EXPECT_TRUE(pixel == 0xFFFF0000 ||
                        (qRed(pixel) == qGreen(pixel) && qGreen(pixel) == qBlue(pixel)))
                << "x " << x;
        }
    }
}

TEST_F(DrawSkinText, ALongTextEndsInAnEllipsisOnOneLine) {
    const QFont& font = fonts_->fontRegular12;
    // Tall enough for three lines: a wrapped text would use them.
    const Canvas canvas =
        render(90, 60, 0x00000000, font, QStringLiteral("The realm awaits every brave adventurer tonight"),
               0xFFFFFFFF, 0.0f);
    const QRect bounds = inkBounds(canvas);
    ASSERT_FALSE(bounds.isEmpty());
    EXPECT_LE(bounds.height(), QFontMetricsF(font).height());
    EXPECT_LE(bounds.right(), 89);

    // The three rightmost blobs of ink are the ellipsis' dots: small, on the same rows.
    std::vector<QRect> blobs = inkBlobs(canvas);
    ASSERT_GT(blobs.size(), 4u);
    std::sort(blobs.begin(), blobs.end(), [](const QRect& a, const QRect& b) { return a.left() < b.left(); });
    const auto dot = blobs.size() - 3;
    for (size_t i = dot; i < blobs.size(); ++i) {
        EXPECT_LE(blobs[i].width(), 2) << "blob " << i;
        EXPECT_LE(blobs[i].height(), 2) << "blob " << i;
        EXPECT_EQ(blobs[i].top(), blobs[dot].top());
    }
    // The dots sit on the baseline: letters before them reach higher.
    EXPECT_LT(bounds.top(), blobs[dot].top() - 4);
}

}  // namespace
