#include "launcher/qt/decodedPicture.h"

#include <QImage>

#include <cstring>

namespace App {

bool decodePicture(std::span<const uint8_t> bytes, DecodedPicture& picture) {
    picture = {};
    if (bytes.empty())
        return false;
    QImage image;
    if (!image.loadFromData(bytes.data(), static_cast<int>(bytes.size())) || image.isNull())
        return false;
    picture.hasAlpha = image.hasAlphaChannel();
    image = image.convertToFormat(QImage::Format_ARGB32);
    picture.width = image.width();
    picture.height = image.height();
    const size_t stride = static_cast<size_t>(picture.width) * 4;
    picture.pixels.resize(stride * static_cast<size_t>(picture.height));
    for (int y = 0; y < picture.height; ++y)
        std::memcpy(picture.pixels.data() + stride * static_cast<size_t>(y), image.constScanLine(y), stride);
    return true;
}

}  // namespace App
