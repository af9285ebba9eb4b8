/*
 * Tries each picture reader in turn, clearing whatever a failed one left before the next starts.
 */
#include "servlib/imageDecode.h"

#include "servlib/imageReaders.h"

namespace servlib {

bitmap_c decodeImage(std::span<const uint8_t> data) {
    bitmap_c bitmap;
    for (auto* reader : {readDds, readPng, readBmp, readTga}) {
        if (reader(data, bitmap) && !bitmap.empty())
            return bitmap;
        bitmap.clear();
    }
    return bitmap;
}

}  // namespace servlib
