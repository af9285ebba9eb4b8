#pragma once
// The version text of "kvver.txt", "kv.version", "latest.version" and the per-version update
// information: the name, one or more CR/LF bytes, 32 hex digits (anything after them is
// ignored). An empty name says that no version follows.

#include <string>
#include <string_view>

#include "contract/checksumText.h"

namespace contract {

// Name, CR LF, 32 upper-case hex digits, no line break after them.
[[nodiscard]] std::string versionText(std::string_view name, const DigestBytes& digest);

struct ParsedVersionText {
    enum class Result {
        complete,
        noLineBreak,  // nothing is known, not even the name
        shortDigest,  // fewer than 32 bytes after the line breaks; the name is known
    };
    Result result = Result::noLineBreak;
    std::string_view name;  // a view into the parsed text
    // A non-hex character counts as the nibble 0; `digestIsHex` tells whether there was one.
    DigestBytes digest{};
    bool digestIsHex = false;
};

[[nodiscard]] ParsedVersionText parseVersionText(std::string_view text);

}  // namespace contract
