#pragma once
// A picture's pixels: a handle on a shared, reference-counted buffer that is copied on write.
// Rows are width * bytesPerPixel bytes without padding, top row first; 24-bit pixels are B, G, R
// and 32-bit pixels B, G, R, A. An empty handle (0 x 0, no pixels) stands for no picture.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>

namespace servlib {

class bitmap_c {
public:
    // The shared buffer; the pixel bytes follow it directly.
    struct bmpcore_normal_s {
        std::atomic<uint32_t> refCount;
        uint32_t width;
        uint32_t height;
        uint32_t bytesPerPixel;
        uint32_t bitsPerPixel;
        uint32_t stride;
        uint32_t reserved;
    };

    bitmap_c() = default;
    bitmap_c(const bitmap_c& other) noexcept;
    bitmap_c(bitmap_c&& other) noexcept : core_(other.core_) { other.core_ = nullptr; }
    bitmap_c& operator=(const bitmap_c& other) noexcept;
    bitmap_c& operator=(bitmap_c&& other) noexcept;
    ~bitmap_c() { clear(); }

    // A fresh zero-filled private buffer. Bits per pixel: 8, 15, 16, 24 or 32. Fails, leaving the
    // handle empty, for a zero width or height, other depths, or a size the heap refuses.
    [[nodiscard]] bool create(uint32_t width, uint32_t height, uint32_t bitsPerPixel);
    // Back to no picture.
    void clear() noexcept;

    bool empty() const { return core_ == nullptr; }
    uint32_t width() const { return core_ ? core_->width : 0; }
    uint32_t height() const { return core_ ? core_->height : 0; }
    uint32_t bytesPerPixel() const { return core_ ? core_->bytesPerPixel : 0; }
    uint32_t bitsPerPixel() const { return core_ ? core_->bitsPerPixel : 0; }
    uint32_t stride() const { return core_ ? core_->stride : 0; }
    size_t byteCount() const { return size_t{stride()} * height(); }

    std::span<const uint8_t> pixels() const { return {pixelData(), byteCount()}; }
    const uint8_t* row(uint32_t y) const { return pixelData() + size_t{y} * stride(); }
    // Writable pixels: a buffer with other holders is copied first.
    std::span<uint8_t> mutablePixels();
    uint8_t* mutableRow(uint32_t y) { return mutablePixels().data() + size_t{y} * stride(); }

    bool sharesBufferWith(const bitmap_c& other) const { return core_ != nullptr && core_ == other.core_; }

private:
    uint8_t* pixelData() const;

    bmpcore_normal_s* core_ = nullptr;
};

// A 24-bit bitmap becomes 32-bit with alpha 255; other formats are left alone.
void expandTo32(bitmap_c& bitmap);
// 32-bit bitmaps only: colour channels scaled by alpha, rounded to nearest; alpha 0 clears the pixel.
void premultiplyAlpha(bitmap_c& bitmap);
// Turns the picture upside down.
void flipRows(bitmap_c& bitmap);

}  // namespace servlib
