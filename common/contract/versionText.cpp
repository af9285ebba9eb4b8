#include "contract/versionText.h"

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
    parsed.name = text.substr(0, lineBreak);
    const std::size_t digits = text.find_first_not_of("\r\n", lineBreak);
    if (digits == std::string_view::npos || text.size() - digits < checksumDigits) {
        parsed.result = ParsedVersionText::Result::shortDigest;
        return parsed;
    }
    parsed.digestIsHex = true;
    for (std::size_t i = 0; i < parsed.digest.size(); ++i) {
        const int high = hexValue(text[digits + 2 * i]);
        const int low = hexValue(text[digits + 2 * i + 1]);
        if (high < 0 || low < 0)
            parsed.digestIsHex = false;
        parsed.digest[i] = static_cast<std::uint8_t>((high < 0 ? 0 : high) << 4 | (low < 0 ? 0 : low));
    }
    parsed.result = ParsedVersionText::Result::complete;
    return parsed;
}

}  // namespace contract
