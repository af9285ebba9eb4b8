/*
 * Joins names into paths below kTorrentFolder without touching the disk, and converts between a
 * name with its digest and the version text through the contract functions.
 */
#include "publish/serverTree.h"

#include "contract/torrentNames.h"
#include "contract/versionText.h"

namespace publish {
namespace fs = std::filesystem;

fs::path torrentFilePath(const fs::path& tree, std::string_view name) {
    return tree / kTorrentFolder / contract::torrentFileName(name);
}

fs::path seedBase(const fs::path& tree, std::string_view name) {
    return tree / kTorrentFolder / std::string(name);
}

fs::path seedContent(const fs::path& tree, std::string_view name) {
    return seedBase(tree, name) / std::string(name);
}

std::string versionText(std::string_view name, const Md5Digest& digest) {
    return contract::versionText(name, digest.bytes);
}

bool parseVersionText(std::string_view text, std::string& name, Md5Digest& digest) {
    const contract::ParsedVersionText parsed = contract::parseVersionText(text);
    // Both checks come before the outputs are assigned, so on false the caller's name and digest
    // keep their values.
    if (parsed.result != contract::ParsedVersionText::Result::complete || !parsed.digestIsHex)
        return false;
    name = std::string(parsed.name);
    digest.bytes = parsed.digest;
    return true;
}

}  // namespace publish
