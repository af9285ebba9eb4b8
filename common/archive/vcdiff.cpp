/*
 * Wraps xdelta3's in-memory calls and stream interface behind spans, with lengths narrowed to the
 * library's usize_t only after a range check. Decoding either fills one caller buffer or drives
 * the stream state machine by hand and passes each finished window to a callback. Encoding guesses
 * an output size and retries with a larger buffer when the library reports that it ran out of
 * room. The calls share no state, and the decoders return the library's own codes alongside errno
 * values.
 */
#include "archive/vcdiff.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <limits>

// The library is C without C++ guards in its header.
extern "C" {
#include "xdelta3.h"
}

namespace {

constexpr size_t kMaxUsize = std::numeric_limits<usize_t>::max();
// VCDIFF magic, version 0, no header indicator bits.
constexpr uint8_t kHeaderOnly[] = {0xD6, 0xC3, 0xC4, 0x00, 0x00};

}  // namespace

int vcdiffDecode(std::span<const uint8_t> delta, std::span<const uint8_t> source, std::span<uint8_t> output,
                 size_t& produced) {
    // Cleared first, so every failing return reports zero bytes.
    produced = 0;
    if (delta.size() > kMaxUsize || source.size() > kMaxUsize)
        return EFBIG;
    // An oversized output area is merely used in part, whereas shortening delta or source would
    // change the data, so those are refused above.
    const usize_t available = static_cast<usize_t>(output.size() < kMaxUsize ? output.size() : kMaxUsize);
    usize_t written = 0;
    // A pointer is needed even for an empty output area.
    static uint8_t noOutput;
    const int result =
        xd3_decode_memory(delta.data(), static_cast<usize_t>(delta.size()),
                          source.empty() ? nullptr : source.data(), static_cast<usize_t>(source.size()),
                          output.empty() ? &noOutput : output.data(), &written, available, 0);
    if (result == 0)
        produced = written;
    return result;
}

int vcdiffDecodeWindows(std::span<const uint8_t> delta, std::span<const uint8_t> source,
                        const std::function<bool(std::span<const uint8_t>)>& sink) {
    if (delta.size() > kMaxUsize || source.size() > kMaxUsize)
        return EFBIG;
    // The library's in-memory decoder, with the output handed over per window instead of being
    // collected into one buffer.
    xd3_stream stream;
    xd3_config config;
    xd3_source block;
    // Zeroed before configuration, so that freeing the stream at the end is valid even if
    // configuring it fails.
    std::memset(&stream, 0, sizeof stream);
    std::memset(&block, 0, sizeof block);
    xd3_init_config(&config, XD3_ADLER32_NOVER);
    int result = xd3_config_stream(&stream, &config);
    if (result == 0 && !source.empty()) {
        // The whole source as one block, so the decoder never asks for more.
        block.blksize = static_cast<usize_t>(source.size());
        block.onblk = block.blksize;
        block.curblk = source.data();
        block.curblkno = 0;
        block.max_winsize = block.blksize;
        result = xd3_set_source_and_size(&stream, &block, source.size());
    }
    size_t position = 0;
    static const uint8_t noInput = 0;
    // Hands over the next piece of at most winsize bytes and returns its length. Position never
    // passes delta.size(), so the subtraction cannot wrap, and zero means that the delta is used
    // up.
    auto feed = [&] {
        const size_t count = std::min<size_t>(stream.winsize, delta.size() - position);
        xd3_avail_input(&stream, delta.empty() ? &noInput : delta.data() + position,
                        static_cast<usize_t>(count));
        position += count;
        return count;
    };
    if (result == 0) {
        stream.flags |= XD3_FLUSH;
        feed();
        for (;;) {
            const int step = xd3_decode_input(&stream);
            if (step == XD3_OUTPUT) {
                // The window lies in the stream's own buffer, so the sink must finish with it
                // before xd3_consume_output releases it for reuse.
                if (!sink({stream.next_out, stream.avail_out})) {
                    result = ENOSPC;
                    break;
                }
                xd3_consume_output(&stream);
            } else if (step == XD3_INPUT) {
                if (feed() == 0) {
                    // Input has run out. Closing tells a delta that ended between windows from one
                    // cut off inside a window, which gives an error.
                    result = xd3_close_stream(&stream);
                    break;
                }
            } else if (step == XD3_GOTHEADER || step == XD3_WINSTART || step == XD3_WINFINISH) {
                continue;
            } else {
                // XD3_GETSRCBLK cannot happen with a single-block source; 0 is never returned.
                result = step == XD3_GETSRCBLK || step == 0 ? XD3_INTERNAL : step;
                break;
            }
        }
    }
    xd3_free_stream(&stream);
    return result;
}

bool vcdiffEncode(std::span<const uint8_t> target, std::span<const uint8_t> source,
                  std::vector<uint8_t>& delta, int flags) {
    if (target.empty()) {
        // The encoder refuses empty input; an empty target is a header without windows.
        delta.assign(std::begin(kHeaderOnly), std::end(kHeaderOnly));
        return true;
    }
    if (target.size() > kMaxUsize / 2 || source.size() > kMaxUsize)
        return false;
    // An allowance for data that does not compress: a target of 8000 bytes starts with 8000 + 1000
    // + 4096 = 13096, then tries 26192 and 52384.
    size_t capacity = target.size() + target.size() / 8 + 4096;
    for (int attempt = 0; attempt < 3; ++attempt) {
        delta.resize(capacity);
        usize_t written = 0;
        const int result =
            xd3_encode_memory(target.data(), static_cast<usize_t>(target.size()),
                              source.empty() ? nullptr : source.data(), static_cast<usize_t>(source.size()),
                              delta.data(), &written, static_cast<usize_t>(capacity), flags);
        if (result == 0) {
            delta.resize(written);
            return true;
        }
        // Only a lack of room is worth another attempt; other errors would recur with a bigger
        // buffer.
        if (result != ENOSPC)
            break;
        capacity *= 2;
    }
    // Drops the partly written buffer, so a failed encoding leaves no bytes behind.
    delta.clear();
    return false;
}
