#pragma once
// One torrent to download: its parsed description and the files wanted from it.
#include <libtorrent/fwd.hpp>

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace launcher {

struct TorrentEntry {
    std::shared_ptr<const lt::torrent_info> torrent;
    // One byte per file of the torrent, 1 = download, 0 = skip; empty = every file.
    std::vector<uint8_t> filePriorities;
};

enum class TorrentFileError {
    none,
    unparsable,  // not a torrent file the library accepts
    unsafePath,  // a file would land outside the save folder, or is a link
};

// Parses the bytes of a ".torrent" file. Both errors make the torrent unusable; the caller
// reports them as wrong update information.
[[nodiscard]] TorrentFileError parseTorrentFile(std::span<const char> bytes,
                                                std::shared_ptr<const lt::torrent_info>& out);

// True when the entry wants no file at all: priorities given and none of them is 1.
[[nodiscard]] bool wantsNothing(const TorrentEntry& entry);

// A parsed description's own file list checked again: every path inside the save folder once
// the root folder is stripped, and no links (a link's target could point anywhere).
[[nodiscard]] bool torrentPathsAreSafe(const lt::torrent_info& torrent);

}  // namespace launcher
