/*
 * Converts a SignatureFile to its text and back, with the same header and prefixes for both
 * directions. Parsing takes lines off the front of a shrinking view in a fixed order, and the
 * caller's struct is assigned only once both hex values have been decoded, so a failed parse
 * leaves it unchanged.
 */
#include "signature/signatureFile.h"

#include <string_view>

#include "contract/hexText.h"

namespace signature {

using contract::bytesFromHex;
using contract::hexOf;

namespace {

constexpr std::string_view header = "velmora-signature ed25519";
constexpr std::string_view keyPrefix = "key ";
constexpr std::string_view signaturePrefix = "signature ";

// Takes the next line off `text`; false when there is none. The last line may lack its end.
bool nextLine(std::string_view& text, std::string_view& line) {
    if (text.empty())
        return false;
    const std::size_t end = text.find('\n');
    line = text.substr(0, end);
    // Without a line break `end` is npos, and npos + 1 wraps to 0: nothing would be removed and
    // the same line would come back again.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    return true;
}

bool field(std::string_view& text, std::string_view prefix, std::string_view& value) {
    std::string_view line;
    if (!nextLine(text, line) || !line.starts_with(prefix))
        return false;
    value = line.substr(prefix.size());
    return true;
}

}  // namespace

bool parseSignatureFile(std::span<const std::uint8_t> bytes, SignatureFile& out) {
    if (bytes.size() > maxSignatureFileBytes)
        return false;
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    std::string_view line, keyHex, signatureHex;
    // The text must be used up after the third line, so even one extra blank line is refused.
    if (!nextLine(text, line) || line != header || !field(text, keyPrefix, keyHex) ||
        !field(text, signaturePrefix, signatureHex) || !text.empty())
        return false;
    SignatureFile parsed;
    if (!bytesFromHex(keyHex, parsed.key.bytes) || !bytesFromHex(signatureHex, parsed.signature))
        return false;
    out = parsed;
    return true;
}

std::string signatureFileText(const SignatureFile& file) {
    return std::string(header) + "\n" + std::string(keyPrefix) + file.key.toHex() + "\n" +
           std::string(signaturePrefix) + hexOf(file.signature) + "\n";
}

}  // namespace signature
