#pragma once
// The player's transfer limits as torrent session settings.
#include <libtorrent/fwd.hpp>
#include <libtorrent/settings_pack.hpp>

#include <cstdint>

struct LauncherSettings;

namespace launcher {

inline constexpr const char* kTorrentUserAgent = "libtorrent/1.0.0.0";
// Client "LT" version 1.0.0.0 in the peer id.
inline constexpr const char* kTorrentPeerFingerprint = "-LT1000-";

struct TorrentLimits {
    int32_t downloadLimit = 0;  // KiB/s, 0 = unlimited
    int32_t uploadLimit = 0;    // KiB/s, 0 = unlimited
    int32_t connectionsLimit = 200;
};

[[nodiscard]] TorrentLimits torrentLimitsOf(const LauncherSettings& settings);

// Only the fields the limits decide (plus user agent and fingerprint), so applying the pack to
// a running session leaves everything else of it alone:
// - rate limits in bytes/s (KiB × 1024; a negative value means unlimited);
// - the connections limit;
// - new connection attempts per second = the library's default × limit ÷ its default limit,
//   at least 1 for a positive limit, because the library reads 0 as "never connect out".
[[nodiscard]] lt::settings_pack makeSessionSettings(const TorrentLimits& limits);

// Thread-safe: the session applies the pack on its own thread.
void applySessionSettings(lt::session& session, const LauncherSettings& settings);

}  // namespace launcher
