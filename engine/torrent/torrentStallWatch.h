#pragma once
// When a torrent download counts as stalled and gets restarted. Driven once per loop pass
// with the time and the session's rates, so tests can run it on their own clock.
#include <cstdint>

namespace launcher {

struct TorrentStallRules {
    int slowPassesBeforeRestart = 10;
    int64_t minSecondsBetweenRestarts = 180;
    int64_t slowRate = 2048;       // bytes/s; below it a pass is slow
    int64_t bestRateDivisor = 10;  // below best ÷ this a pass is slow too
};

class TorrentStallWatch {
public:
    // `automatic` false: never asks for a restart (restarts only by hand).
    TorrentStallWatch(const TorrentStallRules& rules, bool automatic, int64_t now);

    // One pass: `rate` and `bestRate` in bytes/s, whether some torrent is downloading and
    // whether the session is paused. True when the downloads should be restarted now; the
    // caller then restarts and calls restarted(). Slow passes go on counting across a restart, so
    // a download that stays slow is restarted again as soon as the interval has passed.
    [[nodiscard]] bool observe(int64_t now, int64_t rate, int64_t bestRate, bool downloading,
                               bool sessionPaused);
    void restarted(int64_t now);

    [[nodiscard]] int slowPasses() const { return slowPasses_; }

private:
    TorrentStallRules rules_;
    bool automatic_;
    int64_t lastRestart_;
    int slowPasses_ = 0;
};

}  // namespace launcher
