/*
 * Converts keys to and from text with the contract helpers, and keeps a short list of distinct
 * keys.
 */
#include "signature/publicKey.h"

#include <algorithm>

#include "contract/hexText.h"

namespace signature {

using contract::bytesFromHex;
using contract::hexOf;

std::string PublicKey::toHex() const {
    return hexOf(bytes);
}

std::optional<PublicKey> PublicKey::fromHex(std::string_view text) {
    const auto blank = [](char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n';
    };
    // Trimming narrows only the view; a blank between digits stays and makes the parse fail.
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    PublicKey key;
    if (!bytesFromHex(text, key.bytes))
        return std::nullopt;
    return key;
}

bool TrustedKeys::add(const PublicKey& key) {
    if (keys_.size() >= maxTrustedKeys || contains(key))
        return false;
    keys_.push_back(key);
    return true;
}

bool TrustedKeys::contains(const PublicKey& key) const {
    // Keys compare by all their bytes, and a linear search is enough because add caps the list at
    // maxTrustedKeys.
    return std::find(keys_.begin(), keys_.end(), key) != keys_.end();
}

}  // namespace signature
