#pragma once
// Skin pictures from the resources embedded in the program.
#include "launcher/qt/image.h"

#include "config/resourceTable.h"

#include <QRegion>

#include <cstdint>
#include <span>

namespace App {

// Fills `image` from the picture in the embedded resource `id`; a missing, empty or
// undecodable resource leaves the image absent. With `wantRegion` the picture is drawn as an
// opaque copy and `region` (when given) receives its outline from the alpha channel. A picture
// the start-up preloaded is taken over instead of decoded again.
void loadSkinImage(Image& image, ResourceId id, bool wantRegion, QRegion* region = nullptr);

// The same, always decoding the resource.
void decodeSkinImage(Image& image, ResourceId id, bool wantRegion, QRegion* region = nullptr);

// The same from encoded picture bytes.
void loadSkinImage(Image& image, std::span<const uint8_t> bytes, bool wantRegion, QRegion* region = nullptr);

}  // namespace App
