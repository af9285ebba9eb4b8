#include "archive/x86Filter.h"

#include <cstddef>

namespace {

// The high byte of a plausible near-branch displacement is 0x00 or 0xFF.
inline bool looksLikeDisplacementTop(uint8_t b) {
    return b == 0x00 || b == 0xFF;
}

// Indexed by the three-bit history of E8/E9 bytes seen just before a candidate: whether the
// candidate may still be a real instruction, and which displacement byte to re-test after
// conversion (a converted value whose byte there looks like a displacement top is converted
// again, so that decoding can tell the two cases apart).
constexpr bool kHistoryAllows[8] = {true, true, true, false, true, false, false, false};
constexpr uint32_t kHistoryByte[8] = {0, 1, 2, 2, 3, 3, 3, 3};

void convert(std::span<uint8_t> data, uint32_t startOffset, bool encoding) {
    const size_t size = data.size();
    if (size < 5)
        return;
    uint8_t* const bytes = data.data();
    uint32_t history = 0;
    uint32_t previousOpcode = startOffset - 5;
    size_t position = 0;
    while (position + 5 <= size) {
        if ((bytes[position] & 0xFE) != 0xE8) {
            ++position;
            continue;
        }
        const uint32_t here = startOffset + static_cast<uint32_t>(position);
        const uint32_t gap = here - previousOpcode;
        previousOpcode = here;
        if (gap > 5) {
            history = 0;
        } else {
            for (uint32_t step = 0; step < gap; ++step)
                history = (history & 0x77) << 1;
        }
        const uint8_t top = bytes[position + 4];
        if (looksLikeDisplacementTop(top) && kHistoryAllows[(history >> 1) & 7] && (history >> 1) < 0x10) {
            uint32_t value =
                static_cast<uint32_t>(bytes[position + 1]) | static_cast<uint32_t>(bytes[position + 2]) << 8 |
                static_cast<uint32_t>(bytes[position + 3]) << 16 | static_cast<uint32_t>(top) << 24;
            const uint32_t next = here + 5;
            uint32_t converted = 0;
            for (;;) {
                converted = encoding ? value + next : value - next;
                if (history == 0)
                    break;
                const uint32_t byteIndex = kHistoryByte[(history >> 1) & 7];
                if (!looksLikeDisplacementTop(static_cast<uint8_t>(converted >> (24 - byteIndex * 8))))
                    break;
                value = converted ^ ((1u << (32 - byteIndex * 8)) - 1);
            }
            bytes[position + 1] = static_cast<uint8_t>(converted);
            bytes[position + 2] = static_cast<uint8_t>(converted >> 8);
            bytes[position + 3] = static_cast<uint8_t>(converted >> 16);
            bytes[position + 4] = (converted >> 24 & 1) ? 0xFF : 0x00;
            position += 5;
            history = 0;
        } else {
            ++position;
            history |= 1;
            if (looksLikeDisplacementTop(top))
                history |= 0x10;
        }
    }
}

}  // namespace

void x86Decode(std::span<uint8_t> data, uint32_t startOffset) {
    convert(data, startOffset, false);
}

void x86Encode(std::span<uint8_t> data, uint32_t startOffset) {
    convert(data, startOffset, true);
}
