#pragma once
// One skin picture ready for painting: premultiplied B, G, R, A pixels (QImage's
// Format_ARGB32_Premultiplied on little-endian) in a decoded bitmap that only this image holds,
// so a new picture of the same size can be copied over them in place while the window keeps
// painting from them.
#include "launcher/qt/decodedPicture.h"

#include <QImage>

#include <cstdint>
#include <span>

class QPainter;

namespace App {

class Image {
public:
    Image() = default;
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;
    // The view moves with the pixel memory it shows.
    Image(Image&&) noexcept = default;
    Image& operator=(Image&&) noexcept = default;

    // Takes over a decoded picture's pixels. With `blended` they are premultiplied and drawn with
    // per-pixel alpha; without it they are made opaque and drawn as a copy.
    void assign(DecodedPicture&& picture, bool blended);
    void clear();

    [[nodiscard]] bool absent() const { return bitmap_.empty(); }
    [[nodiscard]] int width() const { return width_; }
    [[nodiscard]] int height() const { return height_; }
    [[nodiscard]] bool alpha() const { return alpha_; }
    // A view of the pixels; null while absent.
    [[nodiscard]] const QImage& pixels() const { return view_; }

    // Replaces the pixels with a picture of exactly the same size; only images drawn with
    // per-pixel alpha (the banners) take a new picture. Safe beside a paint on the GUI thread
    // in the sense that memory stays valid: a paint during the copy may mix old and new pixels.
    [[nodiscard]] bool updateBitmap(std::span<const uint8_t> bytes);
    // updateBitmap in two halves, so that the decoding can run on another thread and only the
    // copy on the thread that paints: the picture decoded and checked (logged when refused),
    // ready to be copied; and the copy.
    [[nodiscard]] bool prepareUpdate(std::span<const uint8_t> bytes, DecodedPicture& picture) const;
    void applyUpdate(const DecodedPicture& picture);

private:
    int width_ = 0;
    int height_ = 0;
    bool alpha_ = false;
    servlib::bitmap_c bitmap_;
    QImage view_;
};

// Draws the whole image with its top-left corner at (x, y), stretched to `width` (-1: the
// image's own width); the height is never scaled. Blended images are drawn source-over, the
// others copied. An absent image draws nothing.
void drawImage(const Image& image, QPainter& target, int x, int y, int width = -1);

}  // namespace App
