/*
 * Builds torrent names by plain joining, without checking the versions: "1.1" and "1.2" give
 * "1.1-1.2", then "1.1-1.2.torrent".
 */
#include "contract/torrentNames.h"

namespace contract {

std::string fullTorrentName(std::string_view version) {
    return "_" + std::string(version);
}

std::string stepTorrentName(std::string_view from, std::string_view to) {
    std::string name(from);
    name += '-';
    name += to;
    return name;
}

std::string torrentFileName(std::string_view torrentName) {
    return std::string(torrentName) + ".torrent";
}

}  // namespace contract
