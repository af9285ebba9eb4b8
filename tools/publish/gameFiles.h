#pragma once
// Which files of a version folder are game data. Game data travels in the torrents and is what a
// version's digest covers; the launcher's own files (the launcher, the updater, the companion
// files, the version files and the launcher's state) never do: they travel as launcher files
// with their ".md5" resources, or stay on the player's machine.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "archive/md5.h"

namespace publish {

struct GameFile {
    std::string path;  // relative, '/' separated, as a torrent lists it
    std::filesystem::path source;
    uint64_t size = 0;
    bool archive = false;  // ends in ".af": patched with archive deltas
};

struct GameFileSet {
    std::vector<GameFile> files;             // sorted by path
    std::vector<std::string> launcherFiles;  // launcher-owned paths found and left out

    const GameFile* find(std::string_view path) const;
};

inline constexpr std::string_view kStartupArchive = "data/startup.af";
inline constexpr std::string_view kPcacheArchive = "data/pcache.af";

// True for a path (relative, '/' separated) that belongs to the launcher, not to the game data.
bool isLauncherOwned(std::string_view path);

// Every regular file below folder that is game data, checked: names Windows and the formats can
// hold, no ".delta"/".deleted" endings (they mean something else in a patch), both required
// archives present. False with a message naming the problem.
[[nodiscard]] bool collectGameFiles(const std::filesystem::path& folder, GameFileSet& out,
                                    std::string& error);

// The data identity BuildTOC computes over these files as an installation holds them.
[[nodiscard]] bool computeDigest(const GameFileSet& files, const std::filesystem::path& folder,
                                 Md5Digest& digest, std::string& error);

}  // namespace publish
