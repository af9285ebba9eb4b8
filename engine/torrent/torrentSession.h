#pragma once
// The process's one torrent session. The update worker creates it for a download and leaves it
// seeding; the main thread pauses, resumes and re-limits it, and start-up may create one to
// seed the installed version while the game runs. Every call here is safe from any thread.
#include <libtorrent/alert.hpp>
#include <libtorrent/fwd.hpp>

#include <memory>
#include <string>

#include "engine/torrent/torrentSessionSettings.h"

struct LauncherSettings;

namespace launcher {

// The current session (shared ownership), or empty.
[[nodiscard]] std::shared_ptr<lt::session> torrentSession();
// Replaces the current session. The previous one ends when its last holder lets go; ending a
// session waits for its threads, so that happens outside the lock.
void setTorrentSession(std::shared_ptr<lt::session> session);
void releaseTorrentSession();

// A new session with fingerprint "LT" 1.0.0.0, the library's default extensions and
// services, listening on the first free port of 6881-6889, with `limits` applied and only the
// alert categories of `alertMask`. Empty when the library could not start one.
[[nodiscard]] std::shared_ptr<lt::session> createTorrentSession(const TorrentLimits& limits,
                                                                lt::alert_category_t alertMask);

// On the current session; false when there is none.
bool pauseTorrentSession();
bool resumeTorrentSession();
bool applyTorrentSessionSettings(const LauncherSettings& settings);

// Creates a session seeding one torrent whose data is taken as complete without a hash check
// (files at savePath + path within the torrent), applies `settings` and makes it the current
// session. False when the torrent's paths are unsafe or the library refused.
[[nodiscard]] bool startSeedingSession(const std::shared_ptr<const lt::torrent_info>& torrent,
                                       const std::string& savePath, const LauncherSettings& settings);

}  // namespace launcher
