#pragma once
// Choosing and downloading the patches of an update: one torrent per version step (and, for
// several steps, the target's full-version torrent), per changed file either its chain of step
// files or the whole new file when the chain costs more than 256 KiB above the file, exactly
// those files fetched by the torrent loop, and the journal written that the installation reads.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <libtorrent/fwd.hpp>

#include "engine/patchJournal.h"
#include "engine/updateInfo.h"

namespace launcher {

struct EngineContext;
class HttpConnection;

// A chain of step files costs at most this much above the whole file before the whole file
// is taken instead.
inline constexpr std::uint64_t wholeFileAllowance = 262144;

// A torrent's files by library index: the path within the torrent (root folder stripped,
// `\` separators; empty for a pad file) and the size.
struct TorrentFiles {
    std::vector<std::string> paths;
    std::vector<std::uint64_t> sizes;
};

[[nodiscard]] TorrentFiles torrentFiles(const lt::torrent_info& torrent);

// The several-step choice. `steps[t]` is the torrent of step t, `full` the target's full
// torrent. Fills the changed files in first-seen order and one priority list per torrent
// (steps, then full): 1 for every file to download.
void selectPatchFiles(std::span<const TorrentFiles> steps, const TorrentFiles& full,
                      std::vector<PatchedFile>& patchedFiles,
                      std::vector<std::vector<std::uint8_t>>& priorities);

enum class PatchDownloadResult {
    downloaded,  // the journal is written; `payload` holds it unpacked
    failed,      // already shown through failAndClose
    stopped,     // shutdown during the download: nothing written
};

// After the chain walk (the connection to the update server still open): fetches the torrents,
// chooses, closes the connection (the download may take hours), downloads and writes
// "patches/install_patches_info".
[[nodiscard]] PatchDownloadResult downloadPatches(HttpConnection& connection, const VersionChain& chain,
                                                  EngineContext& engine, std::vector<std::uint8_t>& payload);

}  // namespace launcher
