// The progress bar's pixels for the fractions that matter: the 9-pixel minimum, the full bar,
// the percentage cut rather than rounded, and a short fill where the caps slide left.
#include "windowTestSupport.h"

#include "launcher/qt/drawSkinText.h"
#include "launcher/qt/loadSkinImage.h"
#include "launcher/qt/progressBarControl.h"
#include "launcher/qt/skinFonts.h"

#include <gtest/gtest.h>

#include <QPainter>

namespace {

using App::ProgressBarControl;

// Row 11 of the mask is transparent from column 2 to 568: the bar shows there.
constexpr int kRow = 11;
constexpr int kFirstOpen = 2;
constexpr int kLastOpen = 568;

class ProgressBarTest : public ::testing::Test {
protected:
    ProgressBarTest() {
        App::loadSkinImage(background_, 104, true);
        App::loadSkinImage(leftCap_, 1900, false);
        App::loadSkinImage(rightCap_, 1902, false);
        fonts_ = App::SkinFonts::load();
        face_ = background_.pixels().copy(ProgressBarControl::kX, ProgressBarControl::kY,
                                          ProgressBarControl::kWidth, 23);
    }

    QImage render(float fraction) {
        ProgressBarControl bar(background_, fonts_, nullptr);
        bar.setFraction(fraction);
        return bar.render().convertToFormat(QImage::Format_ARGB32);
    }

    // What the percentage area must hold: the face with `text` drawn as the bar draws it.
    QImage expectedPercent(const QString& text) {
        QImage expected = face_.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&expected);
        App::drawSkinText(painter, fonts_.fontBold16, text, QRectF(574, 0, 60, 23), 0xFFCD0414, 0.5f,
                          App::TextAlign::near);
        painter.end();
        return expected.convertToFormat(QImage::Format_ARGB32);
    }

    // The face at (column, kRow) with `cap`'s column `capColumn` blended over it.
    QRgb capOverFace(const App::Image& cap, int capColumn, int column) {
        QImage pixel = face_.copy(column, kRow, 1, 1).convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&pixel);
        painter.drawImage(QPoint(0, 0), cap.pixels(), QRect(capColumn, kRow, 1, 1));
        painter.end();
        return pixel.convertToFormat(QImage::Format_ARGB32).pixel(0, 0);
    }

    App::Image background_;
    App::Image leftCap_;
    App::Image rightCap_;
    App::SkinFonts fonts_;
    QImage face_;
};

TEST_F(ProgressBarTest, FillsFromNinePixelsToTheWholeBarAndShowsTheCutPercentage) {
    struct Case {
        float fraction;
        int filled;
        const char* percent;
    };
    for (const Case& c :
         {Case{0.0f, 9, "0%"}, Case{0.999f, 570, "99%"}, Case{1.0f, 571, "100%"}, Case{-0.5f, 9, "0%"}}) {
        SCOPED_TRACE(c.fraction);
        EXPECT_EQ(ProgressBarControl::filledLength(c.fraction), c.filled);
        const QImage bar = render(c.fraction);
        const QImage face = face_.convertToFormat(QImage::Format_ARGB32);
        for (int column = kFirstOpen; column <= kLastOpen; ++column) {
            const bool filled = column < c.filled;
            EXPECT_EQ(bar.pixel(column, kRow) != face.pixel(column, kRow), filled) << "column " << column;
        }
        const QRect percentArea(574, 0, 57, 23);
        EXPECT_EQ(
            windowtest::differingPixels(bar, expectedPercent(QString::fromLatin1(c.percent)), percentArea),
            0);
        EXPECT_GT(windowtest::differingPixels(bar, face, percentArea), 0) << "no percentage drawn";
    }
}

TEST_F(ProgressBarTest, AShortFillSlidesTheCapsLeftInsteadOfOverlappingThem) {
    // 60 pixels: more than the right cap (54), less than both caps (65). The right cap starts at
    // 6 and the left cap at -5, drawn over it.
    const float fraction = 51.0f / 562.0f;
    ASSERT_EQ(ProgressBarControl::filledLength(fraction), 60);
    const QImage bar = render(fraction);
    for (int column = kFirstOpen; column < 6; ++column)
        EXPECT_EQ(bar.pixel(column, kRow), capOverFace(leftCap_, column + 5, column)) << "column " << column;
    for (int column = 6; column < 60; ++column)
        EXPECT_EQ(bar.pixel(column, kRow), capOverFace(rightCap_, column - 6, column)) << "column " << column;
    const QImage face = face_.convertToFormat(QImage::Format_ARGB32);
    for (int column = 60; column <= kLastOpen; ++column)
        EXPECT_EQ(bar.pixel(column, kRow), face.pixel(column, kRow)) << "column " << column;
}

}  // namespace
