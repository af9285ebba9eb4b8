#pragma once
// Makes the ".torrent" file of one folder of files laid out for HTTP seeding: the torrent named
// NAME lists NAME/path for every file below base/NAME, so the launcher's web seed
// "http://TORRENT_BASE/NAME/" finds each file at TORRENT_BASE/NAME/NAME/path.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace publish {

struct TorrentOptions {
    std::vector<std::string> trackers;
    // Update bases of hosts serving a copy of the tree ("http://host/path/"); each becomes the
    // web seed BASE/torrents/ of the torrent. The launcher appends NAME/ to every web seed it
    // finds, so that entry reaches the same NAME/NAME/path layout as its own seed.
    std::vector<std::string> mirrors;
    int pieceSize = 0;  // 0: the library's choice for the total size
};

// Files are listed in path order; the torrent is v1 only (no pad files) and carries no
// creation date, so the same files always give the same torrent.
// The web seed a torrent carries for the mirror whose copy of the tree is at `updateBase`.
std::string mirrorWebSeed(std::string_view updateBase);

[[nodiscard]] bool makeTorrent(const std::filesystem::path& base, const std::string& name,
                               const TorrentOptions& options, std::vector<char>& torrentFile,
                               std::string& error);

}  // namespace publish
