#include <cstddef>
#include <cstdint>
#include <span>

#include "servlib/imageDecode.h"

// Whatever decodes also goes through the operations the skin applies to it, on a copy that still
// shares its buffer with the decoded picture.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    servlib::bitmap_c bitmap = servlib::decodeImage(std::span(data, size));
    if (bitmap.empty())
        return 0;
    const servlib::bitmap_c decoded = bitmap;
    servlib::expandTo32(bitmap);
    servlib::premultiplyAlpha(bitmap);
    servlib::flipRows(bitmap);
    return 0;
}
