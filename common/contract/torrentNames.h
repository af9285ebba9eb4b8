#pragma once
// Names of the torrents below the torrent base, and of their folders below "patches/".

#include <string>
#include <string_view>

namespace contract {

// "_V": the full-version torrent of V.
[[nodiscard]] std::string fullTorrentName(std::string_view version);
// "F-T": the patch torrent of the step from F to T.
[[nodiscard]] std::string stepTorrentName(std::string_view from, std::string_view to);
// NAME + ".torrent": the resource that holds the torrent NAME.
[[nodiscard]] std::string torrentFileName(std::string_view torrentName);

}  // namespace contract
