#include "unit/archive/referenceX86Filter.h"

#include <lzma.h>

namespace archive_test {
namespace {

// Runs a whole buffer through a raw liblzma coder already set up in stream.
bool runRaw(lzma_stream& stream, std::span<const uint8_t> in, std::vector<uint8_t>& out) {
    uint8_t empty = 0;  // liblzma refuses a null input pointer
    stream.next_in = in.empty() ? &empty : in.data();
    stream.avail_in = in.size();
    lzma_ret result = LZMA_OK;
    while (result == LZMA_OK) {
        const size_t done = out.size();
        out.resize(done + 65536);
        stream.next_out = out.data() + done;
        stream.avail_out = 65536;
        result = lzma_code(&stream, LZMA_FINISH);
        out.resize(out.size() - stream.avail_out);
    }
    return result == LZMA_STREAM_END;
}

}  // namespace

bool liblzmaX86Encode(std::span<const uint8_t> bytes, uint32_t startOffset, std::vector<uint8_t>& converted) {
    // liblzma never ends a chain with a branch converter: the bytes go through [x86, LZMA2] and
    // come back out of LZMA2 alone, as the x86 filter left them.
    lzma_options_bcj bcj{};
    bcj.start_offset = startOffset;
    lzma_options_lzma lzma2;
    if (lzma_lzma_preset(&lzma2, 0))
        return false;
    const lzma_filter encodeChain[] = {
        {LZMA_FILTER_X86, &bcj}, {LZMA_FILTER_LZMA2, &lzma2}, {LZMA_VLI_UNKNOWN, nullptr}};
    const lzma_filter decodeChain[] = {{LZMA_FILTER_LZMA2, &lzma2}, {LZMA_VLI_UNKNOWN, nullptr}};

    std::vector<uint8_t> packed;
    lzma_stream encoder = LZMA_STREAM_INIT;
    const bool encoded = lzma_raw_encoder(&encoder, encodeChain) == LZMA_OK && runRaw(encoder, bytes, packed);
    lzma_end(&encoder);
    if (!encoded)
        return false;
    converted.clear();
    lzma_stream decoder = LZMA_STREAM_INIT;
    const bool decoded =
        lzma_raw_decoder(&decoder, decodeChain) == LZMA_OK && runRaw(decoder, packed, converted);
    lzma_end(&decoder);
    return decoded && converted.size() == bytes.size();
}

}  // namespace archive_test
