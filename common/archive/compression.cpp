#include "archive/compression.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <lzma.h>
#include <zlib.h>

namespace {

// deflate cannot expand a byte of input into more than 1032 bytes of output.
constexpr size_t kDeflateMaxRatio = 1032;

// The smallest dictionary size a property byte can express (2^n or 3 * 2^(n-1)) that holds
// size bytes, between the format's minimum and the 16 MiB the writer uses. Matches never reach
// further back than the input is long, so a larger dictionary only costs setup time and memory
// (allocating and clearing the match finder per entry), and tells decoders to reserve more.
uint32_t dictionaryFor(size_t size) {
    if (size >= kLzma2DictionarySize)
        return kLzma2DictionarySize;
    uint32_t dictionary = LZMA_DICT_SIZE_MIN;
    while (dictionary < size) {
        const uint32_t threeQuarters = dictionary / 2 * 3;  // dictionary is a power of two here
        if (threeQuarters >= size)
            return threeQuarters;
        dictionary *= 2;
    }
    return dictionary;
}

// One raw LZMA2 encoder per thread, kept between blocks: re-initialising it with the same sizes
// reuses its buffers instead of allocating (and faulting in) new ones for every entry.
class Lzma2Encoder {
public:
    ~Lzma2Encoder() { lzma_end(&stream_); }
    lzma_stream* prepare(const lzma_filter* filters) {
        return lzma_raw_encoder(&stream_, filters) == LZMA_OK ? &stream_ : nullptr;
    }

private:
    lzma_stream stream_ = LZMA_STREAM_INIT;
};

bool compressLzma2(int level, std::span<const uint8_t> source, std::span<uint8_t> destination,
                   size_t& written) {
    if (destination.empty())
        return false;
    lzma_options_lzma options;
    const uint32_t preset = static_cast<uint32_t>(std::clamp(level < 0 ? 6 : level, 0, 9));
    if (lzma_lzma_preset(&options, preset))
        return false;
    options.dict_size = dictionaryFor(source.size());
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    uint32_t propertySize = 0;
    if (lzma_properties_size(&propertySize, &filters[0]) != LZMA_OK || propertySize != 1)
        return false;
    if (lzma_properties_encode(&filters[0], destination.data()) != LZMA_OK)
        return false;
    thread_local Lzma2Encoder encoder;
    lzma_stream* stream = encoder.prepare(filters);
    if (stream == nullptr)
        return false;
    uint8_t empty = 0;  // liblzma refuses a null input pointer even for an empty block
    stream->next_in = source.empty() ? &empty : source.data();
    stream->avail_in = source.size();
    stream->next_out = destination.data() + 1;
    stream->avail_out = destination.size() - 1;
    lzma_ret result = LZMA_OK;
    while (result == LZMA_OK)
        result = lzma_code(stream, LZMA_FINISH);
    if (result != LZMA_STREAM_END)
        return false;
    written = 1 + static_cast<size_t>(stream->total_out);
    return true;
}

bool decompressLzma2(std::span<const uint8_t> source, std::span<uint8_t> destination) {
    if (source.empty())
        return false;
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA2, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
    if (lzma_properties_decode(&filters[0], nullptr, source.data(), 1) != LZMA_OK)
        return false;
    auto* options = static_cast<lzma_options_lzma*>(filters[0].options);
    // The whole output stays in memory, so no match can reach further back than its size: a
    // dictionary larger than that (a hostile property byte asks for up to 4 GiB) is never needed.
    options->dict_size =
        std::clamp<uint32_t>(options->dict_size, LZMA_DICT_SIZE_MIN,
                             static_cast<uint32_t>(std::max<size_t>(destination.size(), LZMA_DICT_SIZE_MIN)));
    size_t inPosition = 1;
    size_t outPosition = 0;
    uint8_t empty = 0;  // liblzma refuses a null output pointer even for an empty result
    const lzma_ret result = lzma_raw_buffer_decode(
        filters, nullptr, source.data(), &inPosition, source.size(),
        destination.empty() ? &empty : destination.data(), &outPosition, destination.size());
    std::free(options);
    return result == LZMA_OK && outPosition == destination.size();
}

}  // namespace

bool isUsableKind(uint32_t kind) {
    return kind == kKindStored || kind == kKindZlib || kind == kKindLzma2;
}

bool compressionBound(uint32_t kind, size_t n, size_t& bound) {
    switch (kind) {
        case kKindStored:
            bound = n;
            return true;
        case kKindZlib:
            bound = compressBound(static_cast<uLong>(n));
            return true;
        case kKindLzma2:
            bound = n / 20 * 21 + 65536;
            return true;
        default:
            return false;
    }
}

bool compressBlock(uint32_t kind, int level, std::span<const uint8_t> source, std::span<uint8_t> destination,
                   size_t& written) {
    switch (kind) {
        case kKindStored:
            if (source.size() > destination.size())
                return false;
            if (!source.empty())
                std::memcpy(destination.data(), source.data(), source.size());
            written = source.size();
            return true;
        case kKindZlib: {
            uLongf length = static_cast<uLongf>(destination.size());
            const int zlibLevel = std::clamp(level, -1, 9);
            if (compress2(destination.data(), &length, source.data(), static_cast<uLong>(source.size()),
                          zlibLevel) != Z_OK) {
                return false;
            }
            written = length;
            return true;
        }
        case kKindLzma2:
            return compressLzma2(level, source, destination, written);
        default:
            return false;
    }
}

bool decompressBlock(uint32_t kind, std::span<const uint8_t> source, std::span<uint8_t> destination) {
    switch (kind) {
        case kKindStored:
            if (source.size() != destination.size())
                return false;
            if (!source.empty())
                std::memcpy(destination.data(), source.data(), source.size());
            return true;
        case kKindZlib: {
            uLongf length = static_cast<uLongf>(destination.size());
            // zlib refuses a null output pointer even for an empty result.
            uint8_t empty = 0;
            uint8_t* out = destination.empty() ? &empty : destination.data();
            if (uncompress(out, &length, source.data(), static_cast<uLong>(source.size())) != Z_OK) {
                return false;
            }
            return length == destination.size();
        }
        case kKindLzma2:
            return decompressLzma2(source, destination);
        default:
            return false;
    }
}

bool plausibleRawSize(uint32_t kind, size_t storedSize, size_t rawSize) {
    switch (kind) {
        case kKindStored:
            return storedSize == rawSize;
        case kKindZlib:
            return rawSize / kDeflateMaxRatio <= storedSize;
        case kKindLzma2:
            return storedSize >= 1;
        default:
            return false;
    }
}
