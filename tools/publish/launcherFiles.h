#pragma once
// The files that travel beside the torrents: the launcher, the updater and the companion files,
// each published with NAME.md5 (32 hexadecimal digits). The launcher's checksum may end in the
// marker '@' (servers closed, play disabled) or '#' (players seed after starting the game).
#include <filesystem>
#include <optional>
#include <string>

namespace publish {

enum class LauncherMarker { none, serversClosed, seed };

// Parses "none", "@" or "#".
[[nodiscard]] bool parseLauncherMarker(std::string_view text, LauncherMarker& marker);

// Copies every launcher file from folder into tree with its ".md5". All of them are required:
// a companion file the server does not publish makes every player's quick check fail.
[[nodiscard]] bool publishLauncherFiles(const std::filesystem::path& folder,
                                        const std::filesystem::path& tree, LauncherMarker marker,
                                        std::string& error);

// Writes tree/roreravuru.exe.md5 for the given launcher file, with the marker.
[[nodiscard]] bool writeLauncherChecksum(const std::filesystem::path& launcher,
                                         const std::filesystem::path& tree, LauncherMarker marker,
                                         std::string& error);

}  // namespace publish
