/*
 * Writes and reads the version text; what versionText produces, parseVersionText reads back, as
 * long as the name holds no line break.
 */
#include "contract/versionText.h"

#include "contract/checksumText.h"

namespace contract {

std::string versionText(std::string_view name, const DigestBytes& digest) {
    static constexpr char hexDigits[] = "0123456789ABCDEF";
    std::string text(name);
    text += "\r\n";
    for (const std::uint8_t byte : digest) {
        text += hexDigits[byte >> 4];
        text += hexDigits[byte & 0x0F];
    }
    return text;
}

ParsedVersionText parseVersionText(std::string_view text) {
    ParsedVersionText parsed;
    const std::size_t lineBreak = text.find_first_of("\r\n");
    if (lineBreak == std::string_view::npos)
        return parsed;
    // Set before the digest is checked, so a shortDigest result still carries the name. A text
    // starting with a line break gives an empty name.
    parsed.name = text.substr(0, lineBreak);
    const std::size_t digits = text.find_first_not_of("\r\n", lineBreak);
    // For "1.2", CR LF and 32 digits: break at 3, digits at 5, 37 - 5 = 32, just enough. This
    // check meets decodeDigestText's length requirement.
    if (digits == std::string_view::npos || text.size() - digits < checksumDigits) {
        parsed.result = ParsedVersionText::Result::shortDigest;
        return parsed;
    }
    const DigestText decoded = decodeDigestText(text.substr(digits));
    parsed.digest = decoded.digest;
    parsed.digestIsHex = decoded.allHex;
    parsed.result = ParsedVersionText::Result::complete;
    return parsed;
}

}  // namespace contract
