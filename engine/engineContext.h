#pragma once
// What the update worker and the patch download and installation work with: the installation
// folder, the server addresses, the shared progress state, the version records and the game
// file list. The launcher fills one record at start-up; tests fill their own.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/clientVersionInfo.h"
#include "engine/fileDownload.h"
#include "engine/updateServer.h"
#include "engine/torrent/torrentStallWatch.h"
#include "engine/torrent/torrentsDownloadLoop.h"
#include "platform/files.h"

struct LauncherSettings;

namespace launcher {

class LaunchArguments;
class ProgressState;

struct EngineContext {
    // The installation folder. The torrent loop and the version and companion files work
    // relative to the current folder, so it must also be the current folder.
    platform::Path root;
    // The update base with the proxy; the torrent base (no scheme, ending in '/') is reached
    // through the same proxy.
    UpdateServer updates;
    std::string torrentsAddress;

    ProgressState& progress;
    const LaunchArguments& arguments;
    const LauncherSettings& settings;
    ClientVersionInfo& installedVersion;
    ClientVersionInfo& serverVersion;
    // Paths relative to the installation folder with `\` separators.
    std::vector<std::u16string>& gameFiles;

    // Torrent loop: the Ctrl+Alt+R+D test (empty headless), stall rules and pass length.
    std::function<bool()> restartKeysHeld{};
    TorrentStallRules stallRules{};
    std::chrono::milliseconds torrentPassInterval{1000};
    // Set by a run nobody watches: how long a file error may hold the torrent loop (see
    // TorrentLoopContext::fileErrorLimit).
    std::optional<std::chrono::seconds> torrentFileErrorLimit{};

    // `endingFileError` receives the file error that ended the loop, if one does.
    [[nodiscard]] TorrentLoopContext torrentLoop(std::string* endingFileError = nullptr) const;
    // root / game path, or empty when the path would leave the installation folder.
    [[nodiscard]] platform::Path resolve(std::string_view gamePath) const;
};

}  // namespace launcher
