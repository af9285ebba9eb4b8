#pragma once
// Paths inside a torrent come from the update server. A path that would leave the folder the
// torrent is saved in makes the whole torrent unusable: the torrent library quietly rewrites
// such names, so the check runs on the raw torrent file before the library sees it.
#include <span>
#include <string_view>

namespace libtorrent {
struct bdecode_node;
}

namespace launcher {

// A relative path that stays inside its base folder: not empty, no leading '/' or '\', no drive
// letter ("C:"), no ".." element. Both '/' and '\' separate elements.
[[nodiscard]] bool isSafeTorrentPath(std::string_view path);

// Every name of a decoded torrent file: the torrent name, the v1 file list ("path" and
// "path.utf-8", element by element and joined) and the v2 file tree. False when any would
// leave the save folder, or when the structure holding them is malformed.
[[nodiscard]] bool torrentFilePathsAreSafe(const libtorrent::bdecode_node& torrentFile);

}  // namespace launcher
