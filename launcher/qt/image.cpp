#include "launcher/qt/image.h"

#include "kernel/logs.h"

#include <QPainter>

#include <cstring>

namespace App {

void Image::assign(const DecodedPicture& picture, bool blended) {
    clear();
    servlib::bitmap_c bitmap = picture.bitmap;
    if (blended)
        servlib::premultiplyAlpha(bitmap);
    const std::span<const uint8_t> source = bitmap.pixels();
    bits_ = std::make_unique<uint8_t[]>(source.size());
    std::memcpy(bits_.get(), source.data(), source.size());
    if (!blended) {
        for (size_t i = 3; i < source.size(); i += 4)
            bits_[i] = 255;
    }
    width_ = picture.width();
    height_ = picture.height();
    alpha_ = blended;
    view_ = QImage(bits_.get(), width_, height_, width_ * 4, QImage::Format_ARGB32_Premultiplied);
}

void Image::clear() {
    view_ = QImage();
    bits_.reset();
}

bool Image::updateBitmap(std::span<const uint8_t> bytes) {
    if (!alpha_ || absent())
        return false;
    DecodedPicture picture;
    if (bytes.empty() || !decodePicture(bytes, picture)) {
        LOG(LL_ERROR, "Can't set image: file is not PNG");
        return false;
    }
    if (picture.width() != width_ || picture.height() != height_) {
        LOG(LL_ERROR, "Can't set image: image size mismatch (%d x %d expected, %d x %d found)", width_,
            height_, picture.width(), picture.height());
        return false;
    }
    servlib::premultiplyAlpha(picture.bitmap);
    const std::span<const uint8_t> source = picture.bitmap.pixels();
    std::memcpy(bits_.get(), source.data(), source.size());
    return true;
}

void drawImage(const Image& image, QPainter& target, int x, int y, int width) {
    if (image.absent())
        return;
    if (width < 0)
        width = image.width();
    const QPainter::CompositionMode previous = target.compositionMode();
    target.setCompositionMode(image.alpha() ? QPainter::CompositionMode_SourceOver
                                            : QPainter::CompositionMode_Source);
    if (width == image.width())
        target.drawImage(QPoint(x, y), image.pixels());
    else
        target.drawImage(QRect(x, y, width, image.height()), image.pixels());
    target.setCompositionMode(previous);
}

}  // namespace App
