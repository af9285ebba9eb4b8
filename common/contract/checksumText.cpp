/*
 * Decodes a fixed 32 characters into 16 bytes without checking the length, which is the caller's
 * duty.
 */
#include "contract/checksumText.h"

#include "contract/hexText.h"

namespace contract {

DigestText decodeDigestText(std::string_view text) {
    DigestText decoded;
    for (std::size_t i = 0; i < decoded.digest.size(); ++i) {
        const int high = hexDigitValue(text[2 * i]);
        const int low = hexDigitValue(text[2 * i + 1]);
        if (high < 0 || low < 0)
            decoded.allHex = false;
        // "4g" gives 0x40 and clears allHex; decoding goes on.
        decoded.digest[i] = static_cast<std::uint8_t>((high < 0 ? 0 : high) << 4 | (low < 0 ? 0 : low));
    }
    return decoded;
}

}  // namespace contract
