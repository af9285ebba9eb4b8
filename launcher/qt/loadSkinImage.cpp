/*
 * Turns encoded pictures into ready images along one path: read the resource, decode it, take the
 * outline if wanted, hand over the pixels. A preloaded picture replaces that whole path. When
 * reading or decoding fails, the functions return early and do not touch the image or the region.
 */
#include "launcher/qt/loadSkinImage.h"

#include "launcher/qt/regionFromAlpha.h"
#include "launcher/qt/skinPreload.h"

#include <vector>

namespace App {

namespace {

void takePicture(Image& image, DecodedPicture&& picture, bool wantRegion, QRegion* region) {
    // The window background is loaded with its region and is drawn opaquely: its outline is
    // the region alone.
    const bool blended = picture.hasAlpha && !wantRegion;
    // The outline must be read before assign, which moves the pixels away and, for an opaque
    // picture, overwrites the alpha it is taken from.
    if (wantRegion && region != nullptr)
        *region = regionFromAlpha(picture);
    image.assign(std::move(picture), blended);
}

}  // namespace

void loadSkinImage(Image& image, ResourceId id, bool wantRegion, QRegion* region) {
    if (!takePreloadedImage(id, wantRegion, image, region))
        decodeSkinImage(image, id, wantRegion, region);
}

void decodeSkinImage(Image& image, ResourceId id, bool wantRegion, QRegion* region) {
    std::vector<uint8_t> bytes;
    if (!loadOwnResource(id, bytes))
        return;
    loadSkinImage(image, bytes, wantRegion, region);
}

void loadSkinImage(Image& image, std::span<const uint8_t> bytes, bool wantRegion, QRegion* region) {
    DecodedPicture picture;
    if (bytes.empty() || !decodePicture(bytes, picture))
        return;
    takePicture(image, std::move(picture), wantRegion, region);
}

}  // namespace App
