/*
 * Manages pixel buffers that several bitmap handles can share, and converts pictures in place. The
 * header and the pixels of a buffer lie in one allocation made by newCore and freed by releaseCore
 * when the last handle lets go. Writers go through mutablePixels, which first gives a shared
 * handle a copy of its own. The free functions at the end build on that, so they change only the
 * handle they are given.
 */
#include "servlib/bitmap.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

#include "servlib/library.h"

namespace servlib {

namespace {

using Core = bitmap_c::bmpcore_normal_s;

uint8_t* pixelsOf(Core* core) {
    return reinterpret_cast<uint8_t*>(core + 1);
}

Core* newCore(uint32_t width, uint32_t height, uint32_t bytesPerPixel, uint32_t bitsPerPixel) {
    // Sizes are computed in 64 bits so that an overflow is seen rather than wrapped. A width of
    // 1,073,741,824 at 4 bytes gives 4,294,967,296, one more than the 32-bit stride can hold, and
    // is refused.
    const uint64_t stride = uint64_t{width} * bytesPerPixel;
    if (stride > std::numeric_limits<uint32_t>::max())
        return nullptr;
    const uint64_t pixelBytes = stride * height;
    if (pixelBytes > std::numeric_limits<size_t>::max() / 2 - sizeof(Core))
        return nullptr;
    void* memory = memAllocate(sizeof(Core) + static_cast<size_t>(pixelBytes));
    if (memory == nullptr)
        return nullptr;
    // The count starts at 1, which stands for the handle that receives the buffer.
    Core* core = new (memory) Core{{1}, width, height, bytesPerPixel, bitsPerPixel, uint32_t(stride), 0};
    std::memset(pixelsOf(core), 0, static_cast<size_t>(pixelBytes));
    return core;
}

void releaseCore(Core* core) {
    // fetch_sub returns the count before the decrement, so 1 means this was the last holder. The
    // acquire-release order makes the other holders' earlier accesses complete before the memory
    // is freed.
    if (core != nullptr && core->refCount.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        core->~Core();
        memRelease(core);
    }
}

// 15-bit pixels still occupy two whole bytes. The 0 for an unknown depth makes create fail.
uint32_t bytesFor(uint32_t bitsPerPixel) {
    switch (bitsPerPixel) {
        case 8:
            return 1;
        case 15:
        case 16:
            return 2;
        case 24:
            return 3;
        case 32:
            return 4;
        default:
            return 0;
    }
}

}  // namespace

bitmap_c::bitmap_c(const bitmap_c& other) noexcept : core_(other.core_) {
    if (core_ != nullptr)
        core_->refCount.fetch_add(1, std::memory_order_relaxed);
}

bitmap_c& bitmap_c::operator=(const bitmap_c& other) noexcept {
    // Taking the new reference before dropping the old one keeps self-assignment from freeing the
    // buffer; the old one goes when the copy leaves scope.
    bitmap_c copy(other);
    std::swap(core_, copy.core_);
    return *this;
}

bitmap_c& bitmap_c::operator=(bitmap_c&& other) noexcept {
    // Without this test a self-move would clear the picture.
    if (this != &other) {
        clear();
        std::swap(core_, other.core_);
    }
    return *this;
}

bool bitmap_c::create(uint32_t width, uint32_t height, uint32_t bitsPerPixel) {
    clear();
    const uint32_t bytesPerPixel = bytesFor(bitsPerPixel);
    if (width == 0 || height == 0 || bytesPerPixel == 0)
        return false;
    core_ = newCore(width, height, bytesPerPixel, bitsPerPixel);
    return core_ != nullptr;
}

void bitmap_c::clear() noexcept {
    releaseCore(core_);
    core_ = nullptr;
}

uint8_t* bitmap_c::pixelData() const {
    return core_ == nullptr ? nullptr : pixelsOf(core_);
}

std::span<uint8_t> bitmap_c::mutablePixels() {
    // A failed copy returns an empty span and leaves the handle on the shared buffer, so callers
    // must check the span before writing.
    if (core_ != nullptr && core_->refCount.load(std::memory_order_acquire) > 1) {
        Core* copy = newCore(core_->width, core_->height, core_->bytesPerPixel, core_->bitsPerPixel);
        if (copy == nullptr)
            return {};
        std::memcpy(pixelsOf(copy), pixelsOf(core_), byteCount());
        releaseCore(core_);
        core_ = copy;
    }
    return {pixelData(), byteCount()};
}

void expandTo32(bitmap_c& bitmap) {
    if (bitmap.bitsPerPixel() != 24)
        return;
    bitmap_c wide;
    // If the wider buffer cannot be made, the bitmap stays 24-bit.
    if (!wide.create(bitmap.width(), bitmap.height(), 32))
        return;
    const std::span<const uint8_t> from = bitmap.pixels();
    const std::span<uint8_t> to = wide.mutablePixels();
    for (size_t i = 0, o = 0; i < from.size(); i += 3, o += 4) {
        to[o] = from[i];
        to[o + 1] = from[i + 1];
        to[o + 2] = from[i + 2];
        to[o + 3] = 255;
    }
    bitmap = std::move(wide);
}

void premultiplyAlpha(bitmap_c& bitmap) {
    if (bitmap.bitsPerPixel() != 32)
        return;
    // If no private copy can be made, the span is empty and the loop does nothing. For channel 100
    // and alpha 130 the formula gives (26000 + 255) / 510 = 51, the exact value being 50.98.
    const std::span<uint8_t> pixels = bitmap.mutablePixels();
    for (size_t i = 0; i + 4 <= pixels.size(); i += 4) {
        const uint32_t alpha = pixels[i + 3];
        // The formula would return the same values for an opaque pixel, so it is skipped.
        if (alpha == 255)
            continue;
        // channel * alpha / 255 rounded to nearest; with 255 odd there is never a tie.
        for (size_t c = 0; c < 3; ++c)
            pixels[i + c] = static_cast<uint8_t>((2 * pixels[i + c] * alpha + 255) / 510);
    }
}

void flipRows(bitmap_c& bitmap) {
    const uint32_t height = bitmap.height();
    const size_t stride = bitmap.stride();
    // The mutablePixels call makes the buffer private up front, so the row pointers in the loop
    // all refer to one buffer. Heights 0 and 1 have nothing to swap, and 0 would make height - 1
    // wrap around. With five rows, 0 and 4 then 1 and 3 are swapped, and row 2 stays.
    if (height < 2 || bitmap.mutablePixels().empty())
        return;
    for (uint32_t top = 0, bottom = height - 1; top < bottom; ++top, --bottom)
        std::swap_ranges(bitmap.mutableRow(top), bitmap.mutableRow(top) + stride, bitmap.mutableRow(bottom));
}

}  // namespace servlib
