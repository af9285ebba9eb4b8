#include "launcher/qt/regionFromAlpha.h"

#include <QRect>

#include <vector>

namespace App {

namespace {

constexpr uint8_t kOpaqueFrom = 128;

}  // namespace

QRegion regionFromAlpha(const DecodedPicture& picture) {
    QRegion result;
    std::vector<QRect> batch;
    batch.reserve(kRegionBatch);
    // Rows of one-pixel-high runs, top to bottom and left to right, are already in the banded
    // order QRegion::setRects wants, so a batch becomes a region without sorting.
    const auto flush = [&] {
        if (batch.empty())
            return;
        QRegion part;
        part.setRects(batch.data(), static_cast<int>(batch.size()));
        result = result.isEmpty() ? part : result.united(part);
        batch.clear();
    };
    const int width = picture.width();
    for (int y = 0; y < picture.height(); ++y) {
        const uint8_t* row = picture.bitmap.row(static_cast<uint32_t>(y));
        int x = 0;
        while (x < width) {
            if (row[x * 4 + 3] < kOpaqueFrom) {
                ++x;
                continue;
            }
            const int start = x;
            while (x < width && row[x * 4 + 3] >= kOpaqueFrom)
                ++x;
            batch.emplace_back(start, y, x - start, 1);
            if (static_cast<int>(batch.size()) == kRegionBatch)
                flush();
        }
    }
    flush();
    return result;
}

}  // namespace App
