#pragma once
// How one torrent is handed to the session: where its files land, which of them are wanted and
// which HTTP seeds serve them.
#include <libtorrent/add_torrent_params.hpp>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace launcher {

// The web seeds added to every downloaded torrent: identical entries give as many parallel
// HTTP connections to the update server.
inline constexpr int kWebSeedCount = 10;

// Parameters holding a private copy of `torrent` (the web seeds are changed on it). A
// multi-file torrent's paths begin with its name; that root folder is stripped, so every file
// lands at savePath + its path within the torrent.
[[nodiscard]] lt::add_torrent_params makeAddTorrentParams(
    const std::shared_ptr<const lt::torrent_info>& torrent, const std::string& savePath);

// Adds `count` seeds "http://" + baseAddress (the torrent base address ends in '/'), then makes
// every web seed end in '/' and appends the torrent's name and '/'. The library asks such a
// seed for URL + name + '/' + path, so the server holds the files at NAME/NAME/path below
// the base address.
void addWebSeeds(lt::torrent_info& torrent, std::string_view baseAddress, int count);

// 1 = download, anything else = skip; a file without a byte is skipped too. Pad files are
// never wanted.
void setFilePriorities(lt::add_torrent_params& params, std::span<const uint8_t> priorities);

// Cuts every wanted file already on disk that is longer than the torrent gives it to that size.
// The library only writes pieces: over an earlier version's longer file it would leave that
// file's tail in place, and the file would never match. Call before the torrent is added.
void cutOversizedFiles(const lt::add_torrent_params& params);

}  // namespace launcher
