/*
 * Decides whether a version name can serve as a single file-name component.
 */
#include "contract/versionName.h"

#include <algorithm>

namespace contract {

namespace {

bool isForbiddenInFileName(unsigned char c) {
    return c < 0x20 || c == 0x7F ||
           std::string_view("<>:\"/\\|?*").find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

bool isSafeVersionName(std::string_view name) {
    // Must come first: back() below needs at least one character.
    if (name.empty())
        return true;
    if (std::any_of(name.begin(), name.end(),
                    [](char c) { return isForbiddenInFileName(static_cast<unsigned char>(c)); }))
        return false;
    // Refused anywhere in the name: "1..2" fails, "1.2" passes.
    if (name.find("..") != std::string_view::npos)
        return false;
    const char last = name.back();
    return last != '.' && last != ' ';
}

}  // namespace contract
