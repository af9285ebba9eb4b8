#include "engine/torrent/torrentStallWatch.h"

#include <gtest/gtest.h>

#include <vector>

namespace launcher {
namespace {

// One pass per second from time 1000 on, all with the same rates; returns the passes (0-based)
// at which a restart was asked for. The caller restarts at once, as the loop does.
std::vector<int> restartsOver(int passes, int64_t rate, int64_t best, bool downloading = true,
                              bool paused = false, bool automatic = true) {
    TorrentStallWatch watch({}, automatic, 1000);
    std::vector<int> restarts;
    for (int pass = 0; pass < passes; ++pass) {
        const int64_t now = 1000 + pass;
        if (watch.observe(now, rate, best, downloading, paused)) {
            restarts.push_back(pass);
            watch.restarted(now);
        }
    }
    return restarts;
}

TEST(TorrentStallWatch, SlowDownloadsRestartAfterTheIntervalThenAtMostEvery180Seconds) {
    // Ten slow passes are reached early, but the first restart waits for 180 s after the start.
    EXPECT_EQ(restartsOver(400, 2047, 0), (std::vector<int>{180, 360}));
    // Below a tenth of the best rate counts as slow even when above 2048 B/s.
    EXPECT_EQ(restartsOver(200, 99'999, 1'000'000), (std::vector<int>{180}));
    // At the thresholds a pass is not slow.
    EXPECT_TRUE(restartsOver(400, 2048, 0).empty());
    EXPECT_TRUE(restartsOver(400, 100'000, 1'000'000).empty());
    // Not downloading (checking, seeding), paused, or automatic restarts off: never.
    EXPECT_TRUE(restartsOver(400, 0, 0, false).empty());
    EXPECT_TRUE(restartsOver(400, 0, 0, true, true).empty());
    EXPECT_TRUE(restartsOver(400, 0, 0, true, false, false).empty());
}

TEST(TorrentStallWatch, NeedsTenConsecutiveSlowPasses) {
    TorrentStallWatch watch({}, true, 0);
    int64_t now = 1000;
    for (int i = 0; i < 9; ++i)
        EXPECT_FALSE(watch.observe(now++, 0, 0, true, false));
    EXPECT_FALSE(watch.observe(now++, 5000, 0, true, false));  // one good pass starts over
    EXPECT_EQ(watch.slowPasses(), 0);
    for (int i = 0; i < 9; ++i)
        EXPECT_FALSE(watch.observe(now++, 0, 0, true, false));
    EXPECT_TRUE(watch.observe(now++, 0, 0, true, false));
}

TEST(TorrentStallWatch, PauseRestartsTheWait) {
    TorrentStallWatch watch({}, true, 0);
    for (int64_t t = 0; t < 170; ++t)
        EXPECT_FALSE(watch.observe(t, 0, 0, true, false));
    EXPECT_FALSE(watch.observe(170, 0, 0, true, true));
    EXPECT_EQ(watch.slowPasses(), 0);
    for (int64_t t = 171; t < 350; ++t)
        EXPECT_FALSE(watch.observe(t, 0, 0, true, false)) << t;
    EXPECT_TRUE(watch.observe(350, 0, 0, true, false));
}

TEST(TorrentStallWatch, ClockGoingBackwardsDelaysButDoesNotDisableRestarts) {
    TorrentStallWatch watch({}, true, 1'000'000);
    for (int i = 0; i < 20; ++i)
        EXPECT_FALSE(watch.observe(1'000'000 + i, 0, 0, true, false));
    // The clock jumps back a day: no restart at once, and one 180 s after the jump.
    const int64_t back = 1'000'000 - 86'400;
    for (int64_t t = back; t < back + 180; ++t)
        EXPECT_FALSE(watch.observe(t, 0, 0, true, false));
    EXPECT_TRUE(watch.observe(back + 180, 0, 0, true, false));
}

TEST(TorrentStallWatch, ShortRulesForTests) {
    const TorrentStallRules rules{2, 3, 2048, 10};
    TorrentStallWatch watch(rules, true, 0);
    EXPECT_FALSE(watch.observe(1, 0, 0, true, false));
    EXPECT_FALSE(watch.observe(2, 0, 0, true, false));
    EXPECT_TRUE(watch.observe(3, 0, 0, true, false));
}

}  // namespace
}  // namespace launcher
