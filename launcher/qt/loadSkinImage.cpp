#include "launcher/qt/loadSkinImage.h"

#include "launcher/qt/regionFromAlpha.h"

#include <vector>

namespace App {

void loadSkinImage(Image& image, ResourceId id, bool wantRegion, QRegion* region) {
    std::vector<uint8_t> bytes;
    if (!loadOwnResource(id, bytes))
        return;
    loadSkinImage(image, bytes, wantRegion, region);
}

void loadSkinImage(Image& image, std::span<const uint8_t> bytes, bool wantRegion, QRegion* region) {
    DecodedPicture picture;
    if (bytes.empty() || !decodePicture(bytes, picture))
        return;
    // The window background is loaded with its region and is drawn opaquely: its outline is
    // the region alone.
    const bool blended = picture.hasAlpha && !wantRegion;
    if (wantRegion && region != nullptr)
        *region = regionFromAlpha(picture);
    image.assign(std::move(picture), blended);
}

}  // namespace App
