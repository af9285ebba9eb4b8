#pragma once
// Small torrents made on the spot from generated files, laid out as the update server serves
// them for HTTP seeding.
#include <libtorrent/create_torrent.hpp>
#include <libtorrent/fwd.hpp>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace torrenttest {

struct SampleFile {
    std::string path;  // within the torrent, '/' separated
    std::string data;
};

struct SampleTorrent {
    std::string name;
    std::vector<SampleFile> files;
    std::vector<char> bytes;  // the ".torrent" file
    std::shared_ptr<const lt::torrent_info> info;

    // Index of a file in the torrent's own list (pad files included), -1 when absent.
    [[nodiscard]] int fileIndex(const std::string& path) const;
    // One priority byte per file of the torrent: 1 for the given paths.
    [[nodiscard]] std::vector<uint8_t> priorities(const std::vector<std::string>& wanted) const;
};

// Writes the files below work/NAME and makes the torrent from them. One file without a folder
// in its path makes a single-file torrent named after it. Hybrid (v1 + v2) torrents carry pad
// files.
[[nodiscard]] SampleTorrent makeSampleTorrent(const std::filesystem::path& work, const std::string& name,
                                              std::vector<SampleFile> files, int pieceSize = 16384,
                                              lt::create_flags_t flags = {});

// Places the files where a web seed "http://BASE/NAME/" finds them: root/NAME/NAME/path (a
// single-file torrent: root/NAME/NAME).
void layOutForWebSeed(const SampleTorrent& torrent, const std::filesystem::path& root);

}  // namespace torrenttest
