#include "launcher/qt/image.h"

#include "kernel/logs.h"

#include <QPainter>

#include <cstring>

namespace App {

void premultiplyPixels(std::span<uint8_t> bgra) {
    for (size_t i = 0; i + 3 < bgra.size(); i += 4) {
        const unsigned a = bgra[i + 3];
        if (a == 255)
            continue;
        for (size_t c = 0; c < 3; ++c)
            bgra[i + c] = static_cast<uint8_t>(a == 0 ? 0 : (bgra[i + c] * a + 127) / 255);
    }
}

void Image::assign(const DecodedPicture& picture, bool blended) {
    clear();
    const size_t size = picture.pixels.size();
    bits_ = std::make_unique<uint8_t[]>(size);
    std::memcpy(bits_.get(), picture.pixels.data(), size);
    std::span<uint8_t> pixels(bits_.get(), size);
    if (blended) {
        premultiplyPixels(pixels);
    } else {
        for (size_t i = 3; i < size; i += 4)
            pixels[i] = 255;
    }
    width_ = picture.width;
    height_ = picture.height;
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
    if (picture.width != width_ || picture.height != height_) {
        LOG(LL_ERROR, "Can't set image: image size mismatch (%d x %d expected, %d x %d found)", width_,
            height_, picture.width, picture.height);
        return false;
    }
    premultiplyPixels(picture.pixels);
    std::memcpy(bits_.get(), picture.pixels.data(), picture.pixels.size());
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
