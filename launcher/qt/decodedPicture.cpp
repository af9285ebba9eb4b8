/*
 * Decodes picture bytes and brings the result to 32 bits per pixel, whether it came as colour or
 * grey, refusing what cannot be converted.
 */
#include "launcher/qt/decodedPicture.h"

#include "servlib/imageDecode.h"

namespace App {

namespace {

// Grey pictures become opaque grey B, G, R, A; expandTo32 takes only 24-bit ones.
bool greyTo32(servlib::bitmap_c& bitmap) {
    // Filled apart from the source, which stays unchanged if the allocation fails.
    servlib::bitmap_c wide;
    if (!wide.create(bitmap.width(), bitmap.height(), 32))
        return false;
    for (uint32_t y = 0; y < bitmap.height(); ++y) {
        const uint8_t* in = bitmap.row(y);
        uint8_t* out = wide.mutableRow(y);
        for (uint32_t x = 0; x < bitmap.width(); ++x) {
            // A grey of 128 becomes 128, 128, 128, 255.
            out[x * 4] = out[x * 4 + 1] = out[x * 4 + 2] = in[x];
            out[x * 4 + 3] = 255;
        }
    }
    bitmap = std::move(wide);
    return true;
}

}  // namespace

bool decodePicture(std::span<const uint8_t> bytes, DecodedPicture& picture) {
    picture = {};
    if (bytes.empty())
        return false;
    servlib::bitmap_c bitmap = servlib::decodeImage(bytes);
    if (bitmap.empty())
        return false;
    // Taken before the expansion, after which a 24-bit source could no longer be told from one
    // with alpha.
    picture.hasAlpha = bitmap.bytesPerPixel() == 4;
    servlib::expandTo32(bitmap);
    if (bitmap.bytesPerPixel() == 1 && !greyTo32(bitmap))
        return false;
    if (bitmap.bytesPerPixel() != 4)
        return false;
    picture.bitmap = std::move(bitmap);
    return true;
}

}  // namespace App
