#pragma once
// Shared by the window tests: one QApplication on the X display for the whole program (the
// tables loaded from the embedded resources), and pixel helpers.
#include <QImage>
#include <QRect>

namespace windowtest {

// The pixels of `image` inside `rect` that differ from `reference` at the same place.
[[nodiscard]] int differingPixels(const QImage& image, const QImage& reference, const QRect& rect);
// The smallest rectangle around the pixels that differ; empty when none does.
[[nodiscard]] QRect differenceBounds(const QImage& image, const QImage& reference);

}  // namespace windowtest
