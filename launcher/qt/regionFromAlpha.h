#pragma once
// A window outline from a picture's alpha channel.
#include "launcher/qt/decodedPicture.h"

#include <QRegion>

namespace App {

// The union of the picture's horizontal runs of pixels with alpha >= 128, row 0 at y 0. Runs are
// gathered in batches of kRegionBatch rectangles, each batch joined into the result at once.
[[nodiscard]] QRegion regionFromAlpha(const DecodedPicture& picture);

inline constexpr int kRegionBatch = 2000;

}  // namespace App
