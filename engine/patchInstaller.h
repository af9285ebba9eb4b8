#pragma once
// Installing downloaded patches as the journal describes them: a write-access pre-check over
// every file to be changed, then file by file (a single step straight from its torrent's
// files, several steps through each file's chain of deltas in memory), then the finish:
// "kvver.txt", the table of contents and its digest compared with the target's.
//
// Every file is replaced in one step (written beside it and renamed over it), so a process
// ended at any moment leaves each file old or new. Files already brought to the target are
// recognised (by the target identity or MD5 a delta promises), so an interrupted installation
// resumes without applying anything twice. A shutdown between two files parks the journal.

#include <cstdint>
#include <span>
#include <string_view>

#include "platform/files.h"

namespace launcher {

struct EngineContext;

enum class InstallResult {
    installed,  // installedVersion = target, update state finishing
    parked,     // shutdown: the journal moved to "patches/install_patches_info_paused"
    failed,     // already shown through failAndClose; the journal stays for the next start
};

// State 5: installs what the (unpacked) journal payload describes.
[[nodiscard]] InstallResult installPatches(std::span<const std::uint8_t> payload, EngineContext& engine);

// Installs one file of a single-step update: `path` is the torrent's path (`\` separators,
// maybe ending in ".delta" or ".deleted") and `sourceFolder` the folder the torrent's files are
// in. `deleted` tells whether the file was removed. False when the file could not be installed;
// `systemError` (optional) then receives the system's error when a file operation gave one, else 0.
[[nodiscard]] bool installPatchFile(const EngineContext& engine, std::string_view path, bool& deleted,
                                    const platform::Path& sourceFolder, int* systemError = nullptr);

}  // namespace launcher
