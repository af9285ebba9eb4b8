#pragma once
// The skin pictures and the window icon decoded on a helper thread while start-up waits on the
// network, so that building the main window only takes them over. Nothing here touches a
// window or a pixmap; the pictures are handed to the GUI thread whole.
#include "launcher/qt/image.h"

#include "config/resourceTable.h"

#include <QImage>
#include <QRegion>

#include <vector>

namespace App {

// Starts decoding every skin picture and the icon once; later calls do nothing until
// finishSkinPreload().
void preloadSkinPictures();

// Moves the preloaded picture `id` into `image` (and its outline into `region` when it was
// loaded for one), waiting for it while it is being decoded. False when it was not preloaded
// in the form asked for (no preload, taken already, or `wantRegion` differs): the caller
// decodes it itself.
[[nodiscard]] bool takePreloadedImage(ResourceId id, bool wantRegion, Image& image, QRegion* region);

// Every size of the window icon, waiting for them; false as above.
[[nodiscard]] bool takePreloadedIcon(std::vector<QImage>& sizes);

// Reads every size an icon file holds.
[[nodiscard]] std::vector<QImage> readIconSizes(ResourceId id);

// Waits for the helper thread and drops what nobody took.
void finishSkinPreload();

}  // namespace App
