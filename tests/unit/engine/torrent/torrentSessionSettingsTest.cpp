#include "engine/torrent/torrentSessionSettings.h"

#include <gtest/gtest.h>
#include <libtorrent/session.hpp>

#include <climits>

namespace launcher {
namespace {

TEST(TorrentSessionSettings, LimitsAndConnectionSpeedFollowTheLibraryDefaults) {
    using sp = lt::settings_pack;
    // The speeds below are worked out by hand from this library's defaults: 30 connection
    // attempts per second at 200 connections.
    const lt::settings_pack defaults = lt::default_settings();
    ASSERT_EQ(defaults.get_int(sp::connection_speed), 30);
    ASSERT_EQ(defaults.get_int(sp::connections_limit), 200);

    struct Case {
        TorrentLimits limits;
        int download, upload, connections, speed;
    };
    const Case cases[] = {
        {{0, 0, 200}, 0, 0, 200, 30},
        {{100, 50, 120}, 102400, 51200, 120, 18},
        {{1, 2, 400}, 1024, 2048, 400, 60},
        // Integer arithmetic: 30 × 15 ÷ 200 = 2.25 and 30 × 7 ÷ 200 = 1.05.
        {{0, 0, 15}, 0, 0, 15, 2},
        {{0, 0, 7}, 0, 0, 7, 1},
        // The library reads a speed of 0 as "never connect out": a small limit keeps 1.
        {{0, 0, 1}, 0, 0, 1, 1},
        // Huge limits stay in range (30 × limit overflows 32 bits), negative ones mean unlimited.
        {{INT32_MAX, -5, 200}, INT_MAX, 0, 200, 30},
        {{0, 0, INT32_MAX}, 0, 0, INT32_MAX, 322122547},
        {{0, 0, 0}, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const lt::settings_pack pack = makeSessionSettings(c.limits);
        EXPECT_EQ(pack.get_int(sp::download_rate_limit), c.download);
        EXPECT_EQ(pack.get_int(sp::upload_rate_limit), c.upload);
        EXPECT_EQ(pack.get_int(sp::connections_limit), c.connections);
        EXPECT_EQ(pack.get_int(sp::connection_speed), c.speed) << c.limits.connectionsLimit;
        EXPECT_EQ(pack.get_str(sp::user_agent), "libtorrent/1.0.0.0");
        EXPECT_EQ(pack.get_str(sp::peer_fingerprint), "-LT1000-");
        // Only these fields: applying the pack leaves the rest of a running session alone.
        EXPECT_FALSE(pack.has_val(sp::listen_interfaces));
        EXPECT_FALSE(pack.has_val(sp::alert_mask));
    }
}

}  // namespace
}  // namespace launcher
