#include "engine/torrent/torrentSessionSettings.h"

#include <libtorrent/session.hpp>

#include <algorithm>
#include <limits>

#include "config/launcherSettings.h"

namespace launcher {
namespace {

// A range asked of a web seed is fetched to its end even when other players deliver the same
// pieces meanwhile, so long ranges make the server send much twice once a swarm forms (16 MiB by
// default). The library never asks for less than a piece.
constexpr int kWebSeedRequestBytes = 256 * 1024;
// The library connects a new torrent's web seeds on its tick (500 ms by default), which was most
// of the time before the first piece of a fast download; a shorter tick also hands out bandwidth
// quota in finer steps.
constexpr int kTickMilliseconds = 100;

int bytesPerSecond(int32_t kibPerSecond) {
    if (kibPerSecond <= 0)
        return 0;
    const int64_t bytes = int64_t{kibPerSecond} * 1024;
    return static_cast<int>(std::min<int64_t>(bytes, std::numeric_limits<int>::max()));
}

}  // namespace

TorrentLimits torrentLimitsOf(const LauncherSettings& settings) {
    return {settings.downloadLimit.load(), settings.uploadLimit.load(), settings.connectionsLimit.load()};
}

lt::settings_pack makeSessionSettings(const TorrentLimits& limits) {
    const lt::settings_pack defaults = lt::default_settings();
    const int64_t defaultSpeed = defaults.get_int(lt::settings_pack::connection_speed);
    const int64_t defaultLimit = defaults.get_int(lt::settings_pack::connections_limit);
    int64_t speed = defaultLimit > 0 ? defaultSpeed * limits.connectionsLimit / defaultLimit : 0;
    if (limits.connectionsLimit > 0)
        speed = std::max<int64_t>(speed, 1);
    speed = std::clamp<int64_t>(speed, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());

    lt::settings_pack pack;
    pack.set_str(lt::settings_pack::user_agent, kTorrentUserAgent);
    pack.set_str(lt::settings_pack::peer_fingerprint, kTorrentPeerFingerprint);
    pack.set_int(lt::settings_pack::download_rate_limit, bytesPerSecond(limits.downloadLimit));
    pack.set_int(lt::settings_pack::upload_rate_limit, bytesPerSecond(limits.uploadLimit));
    pack.set_int(lt::settings_pack::connections_limit, limits.connectionsLimit);
    pack.set_int(lt::settings_pack::connection_speed, static_cast<int>(speed));
    pack.set_int(lt::settings_pack::urlseed_max_request_bytes, kWebSeedRequestBytes);
    pack.set_int(lt::settings_pack::tick_interval, kTickMilliseconds);
    return pack;
}

void applySessionSettings(lt::session& session, const LauncherSettings& settings) {
    session.apply_settings(makeSessionSettings(torrentLimitsOf(settings)));
}

}  // namespace launcher
