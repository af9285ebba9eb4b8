/*
 * Draws a horizontal progress bar from skin images, with the whole percentage written after it.
 * The constructor loads the images and prepares, once, a copy of the face cut to the mask's shape.
 * setFraction stores a value and requests a repaint. Screen painting and render both go through
 * paint, which layers face, fill, cut and text off-screen before copying them to the target.
 */
#include "launcher/qt/progressBarControl.h"

#include "launcher/qt/drawSkinText.h"
#include "launcher/qt/loadSkinImage.h"
#include "launcher/qt/offscreenBuffer.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace App {

namespace {

constexpr ResourceId kLeftCap = 1900;
constexpr ResourceId kMiddle = 1901;
constexpr ResourceId kRightCap = 1902;
constexpr ResourceId kMask = 1904;
constexpr uint32_t kPercentColour = 0xFFCD0414;

// NaN has to be caught first: std::clamp would hand it back, and converting it to an integer has
// no defined result.
float clamped(float fraction) {
    return std::isnan(fraction) ? 0.0f : std::clamp(fraction, 0.0f, 1.0f);
}

// The mask's alpha over the face's colours beneath the bar, premultiplied with integer
// arithmetic (rounded down) so it restores the face exactly where it is opaque.
QImage cutFromFace(const Image& mask, const Image& background) {
    if (mask.absent())
        return {};
    const QImage source = mask.pixels().convertToFormat(QImage::Format_ARGB32);
    QImage cut(source.size(), QImage::Format_ARGB32_Premultiplied);
    for (int row = 0; row < source.height(); ++row) {
        const auto* in = reinterpret_cast<const QRgb*>(source.constScanLine(row));
        auto* out = reinterpret_cast<QRgb*>(cut.scanLine(row));
        for (int column = 0; column < source.width(); ++column) {
            const int alpha = qAlpha(in[column]);
            const QRgb face = background.absent() ? 0u
                                                  : background.pixels().pixel(ProgressBarControl::kX + column,
                                                                              ProgressBarControl::kY + row);
            // At alpha 128 a face value of 200 becomes 200 * 128 / 255 = 100; at 255 it is
            // unchanged.
            out[column] =
                qRgba(qRed(face) * alpha / 255, qGreen(face) * alpha / 255, qBlue(face) * alpha / 255, alpha);
        }
    }
    return cut;
}

}  // namespace

ProgressBarControl::ProgressBarControl(const Image& background, const SkinFonts& fonts, QWidget* parent)
    : QWidget(parent), background_(background), fonts_(fonts) {
    loadSkinImage(leftCap_, kLeftCap, false);
    loadSkinImage(middle_, kMiddle, false);
    loadSkinImage(rightCap_, kRightCap, false);
    Image mask;
    loadSkinImage(mask, kMask, false);
    faceCut_ = cutFromFace(mask, background);
    // The height is the middle image's, so that image must be loaded before this.
    setGeometry(kX, kY, kWidth, middle_.height());
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ProgressBarControl::setFraction(float fraction) {
    // An unchanged value costs no repaint; NaN never compares equal, so setting it again does
    // repaint.
    if (fraction == fraction_)
        return;
    fraction_ = fraction;
    update();
}

int ProgressBarControl::filledLength(float fraction) {
    // Only the part above the minimum scales, so 0 still shows kMinimumFill and 1 gives exactly
    // kBarLength.
    return static_cast<int>(std::lround((kBarLength - kMinimumFill) * clamped(fraction))) + kMinimumFill;
}

void ProgressBarControl::paint(QPainter& target) const {
    const int height = middle_.height();
    OffscreenBuffer buffer(target, kWidth, height);
    QPainter& painter = buffer.painter();
    // Source mode copies the face with its alpha; the layers after it are blended on top.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(0, 0, background_.pixels(), kX, kY, kWidth, height);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);

    const int filled = filledLength(fraction_);
    const int left = leftCap_.width();
    const int right = rightCap_.width();
    painter.setClipRect(0, 0, filled, height);
    // A short fill slides the caps left out of the clip rather than overlapping them.
    drawImage(rightCap_, painter, filled - right, 0);
    // If both caps were 10 wide, a fill of 50 would put the right cap at 40, the middle from 10 to
    // 40 and the left cap at 0. A fill of 15 would put the right cap at 5, draw no middle and
    // start the left cap at -5.
    if (filled > right) {
        if (filled > left + right)
            drawImage(middle_, painter, left, 0, filled - left - right);
        drawImage(leftCap_, painter, std::min(0, filled - left - right), 0);
    }
    painter.setClipping(false);
    // Covers the fill with the face again wherever the mask is opaque, which gives the bar its
    // shape; the clip must be off so that this reaches the full width.
    painter.drawImage(0, 0, faceCut_);

    // Truncated rather than rounded: 0.999 shows 99%.
    const int percent = static_cast<int>(clamped(fraction_) * 100.0f);
    drawSkinText(painter, fonts_.fontBold16, QString::number(percent) + u'%',
                 QRectF(kBarLength + 3, 0, kWidth - kBarLength, height), kPercentColour, 0.5f,
                 TextAlign::near);
    buffer.end();
}

QImage ProgressBarControl::render() const {
    QImage out(size(), QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter painter(&out);
    paint(painter);
    return out;
}

void ProgressBarControl::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint(painter);
}

}  // namespace App
