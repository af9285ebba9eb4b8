#include "contract/checksumText.h"

namespace contract {

namespace {

// -1 for a character that is no hex digit.
int hexValue(char digit) {
    if (digit >= '0' && digit <= '9')
        return digit - '0';
    if (digit >= 'A' && digit <= 'F')
        return digit - 'A' + 10;
    if (digit >= 'a' && digit <= 'f')
        return digit - 'a' + 10;
    return -1;
}

}  // namespace

DigestText decodeDigestText(std::string_view text) {
    DigestText decoded;
    for (std::size_t i = 0; i < decoded.digest.size(); ++i) {
        const int high = hexValue(text[2 * i]);
        const int low = hexValue(text[2 * i + 1]);
        if (high < 0 || low < 0)
            decoded.allHex = false;
        decoded.digest[i] = static_cast<std::uint8_t>((high < 0 ? 0 : high) << 4 | (low < 0 ? 0 : low));
    }
    return decoded;
}

}  // namespace contract
