#include "publish/serverTree.h"

#include <cctype>

namespace publish {
namespace fs = std::filesystem;

std::string fullTorrentName(std::string_view version) {
    return "_" + std::string(version);
}

std::string stepTorrentName(std::string_view from, std::string_view to) {
    return std::string(from) + "-" + std::string(to);
}

fs::path torrentFilePath(const fs::path& tree, std::string_view name) {
    return tree / kTorrentFolder / (std::string(name) + ".torrent");
}

fs::path seedBase(const fs::path& tree, std::string_view name) {
    return tree / kTorrentFolder / std::string(name);
}

fs::path seedContent(const fs::path& tree, std::string_view name) {
    return seedBase(tree, name) / std::string(name);
}

std::string versionText(std::string_view name, const Md5Digest& digest) {
    std::string hex = digest.toHex();
    for (char& c : hex)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return std::string(name) + "\r\n" + hex;
}

bool parseVersionText(std::string_view text, std::string& name, Md5Digest& digest) {
    const size_t lineBreak = text.find_first_of("\r\n");
    if (lineBreak == std::string_view::npos)
        return false;
    name = std::string(text.substr(0, lineBreak));
    size_t digits = text.find_first_not_of("\r\n", lineBreak);
    if (digits == std::string_view::npos || text.size() - digits < 32)
        return false;
    return Md5Digest::fromHex(text.substr(digits, 32), digest);
}

}  // namespace publish
