/*
 * Keeps a picture's pixels and the QImage that shows them in step, and paints them. Assigning
 * takes over a bitmap and builds the view on its memory. An update decodes into a separate picture
 * and then overwrites that same memory, so the view stays as it is. The first half of an update
 * only reads this image; the second changes it and relies on the checks of the first.
 */
#include "launcher/qt/image.h"

#include "kernel/logs.h"

#include <QPainter>

#include <cstring>

namespace App {

void Image::assign(DecodedPicture&& picture, bool blended) {
    clear();
    bitmap_ = std::move(picture.bitmap);
    if (blended) {
        servlib::premultiplyAlpha(bitmap_);
    } else {
        const std::span<uint8_t> pixels = bitmap_.mutablePixels();
        // Byte 3 of each pixel is its alpha. At 255 premultiplied and plain colours are equal, so
        // nothing has to be multiplied.
        for (size_t i = 3; i < pixels.size(); i += 4)
            pixels[i] = 255;
    }
    width_ = static_cast<int>(bitmap_.width());
    height_ = static_cast<int>(bitmap_.height());
    alpha_ = blended;
    // The view copies nothing: it is valid only as long as the bitmap keeps this memory.
    view_ = QImage(bitmap_.mutablePixels().data(), width_, height_, static_cast<qsizetype>(bitmap_.stride()),
                   QImage::Format_ARGB32_Premultiplied);
}

void Image::clear() {
    // The view goes first because it points into the bitmap. The sizes keep their last values, so
    // absent() is what tells that there is no picture.
    view_ = QImage();
    bitmap_.clear();
}

bool Image::updateBitmap(std::span<const uint8_t> bytes) {
    DecodedPicture picture;
    if (!prepareUpdate(bytes, picture))
        return false;
    applyUpdate(picture);
    return true;
}

namespace {

// A failed update is logged as the update's, also when the picture was prepared on another thread.
template <typename... Values>
void logUpdateFailure(const char* format, Values... values) {
    if (!LogSystem::wouldLog(LL_ERROR))
        return;
    const LogRecord record{__FILE__, __LINE__, "App::Image::updateBitmap", "", LL_ERROR};
    LogSystem::print(record, format, values...);
}

}  // namespace

bool Image::prepareUpdate(std::span<const uint8_t> bytes, DecodedPicture& picture) const {
    // An opaque or absent image refuses without a log entry.
    if (!alpha_ || absent())
        return false;
    if (bytes.empty() || !decodePicture(bytes, picture)) {
        logUpdateFailure("Can't set image: file is not PNG");
        return false;
    }
    // applyUpdate copies the whole buffer without comparing sizes again, so both sides must match
    // here.
    if (picture.width() != width_ || picture.height() != height_) {
        logUpdateFailure("Can't set image: image size mismatch (%d x %d expected, %d x %d found)", width_,
                         height_, picture.width(), picture.height());
        return false;
    }
    // Premultiplying here leaves nothing but the copy for the painting thread.
    servlib::premultiplyAlpha(picture.bitmap);
    return true;
}

void Image::applyUpdate(const DecodedPicture& picture) {
    const std::span<const uint8_t> source = picture.bitmap.pixels();
    // This image is the bitmap's only holder: the copy lands in the memory being painted from.
    std::memcpy(bitmap_.mutablePixels().data(), source.data(), source.size());
}

void drawImage(const Image& image, QPainter& target, int x, int y, int width) {
    if (image.absent())
        return;
    if (width < 0)
        width = image.width();
    const QPainter::CompositionMode previous = target.compositionMode();
    // The mode is the caller's painter state, so it is put back after drawing.
    target.setCompositionMode(image.alpha() ? QPainter::CompositionMode_SourceOver
                                            : QPainter::CompositionMode_Source);
    if (width == image.width())
        target.drawImage(QPoint(x, y), image.pixels());
    else
        target.drawImage(QRect(x, y, width, image.height()), image.pixels());
    target.setCompositionMode(previous);
}

}  // namespace App
