#pragma once
// Downloads a set of torrents with the chosen files, from peers and the update server as HTTP
// seed, reporting progress every second and restarting stalled downloads. The session stays
// in torrentSession() afterwards, so finished torrents go on seeding.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "engine/torrent/torrentEntry.h"
#include "engine/torrent/torrentStallWatch.h"

struct LauncherSettings;

namespace launcher {

class LauncherUi;
class ProgressState;

enum class TorrentLoopResult {
    complete,   // every wanted byte of every torrent is downloaded and verified
    stopped,    // shutdown was requested first
    unusable,   // an entry cannot be used (a path outside the save folder, or the library refused
                // it); nothing was added, nothing written
    fileError,  // a file error stayed: nothing was downloaded for `fileErrorLimit` after it
};

struct TorrentLoopContext {
    ProgressState& progress;
    const LauncherSettings& settings;
    // The base torrent address without scheme, ending in '/', e.g. "updates.example:80/torrents/".
    std::string torrentBaseAddress;
    // Receives file errors for its update-error list; may be null.
    LauncherUi* ui;
    // True while the player holds Ctrl, Alt, R and D; a headless run leaves it empty.
    std::function<bool()> restartKeysHeld;

    // Tests shorten these; the launcher keeps the defaults.
    TorrentStallRules stallRules{};
    std::chrono::milliseconds passInterval{1000};
    // Seconds on a clock that only the differences matter of.
    std::function<int64_t()> now;

    // Unset, a file error only reaches the update-error window and the loop waits for the
    // player, who can free space and restart. Set (a run nobody watches), the loop ends with
    // `fileError` once a file error was reported and nothing was downloaded for this long.
    std::optional<std::chrono::seconds> fileErrorLimit{};
    // Receives the file error that ended the loop; may be null.
    std::string* endingFileError = nullptr;
};

// Files land at savePath + their path within the torrent; with an empty savePath at
// "patches/" + torrent name + '/' + path.
[[nodiscard]] TorrentLoopResult TorrentsDownloadLoop(const std::string& savePath,
                                                     std::span<const TorrentEntry> entries,
                                                     const TorrentLoopContext& context);

// The largest payload download rate seen by any loop of the process, in bytes/s.
[[nodiscard]] int64_t largestTorrentDownloadRate();

}  // namespace launcher
