#include "engine/torrent/torrentStallWatch.h"

namespace launcher {

TorrentStallWatch::TorrentStallWatch(const TorrentStallRules& rules, bool automatic, int64_t now)
    : rules_(rules), automatic_(automatic), lastRestart_(now) {}

bool TorrentStallWatch::observe(int64_t now, int64_t rate, int64_t bestRate, bool downloading,
                                bool sessionPaused) {
    // A clock that went backwards counts as "not yet"; the wait then runs from the new time
    // instead of from a moment that may lie far in the future.
    if (now < lastRestart_)
        lastRestart_ = now;
    if (!automatic_ || !downloading)
        return false;
    if (sessionPaused) {
        // The player paused: that is no stall, and the wait starts again on resume.
        lastRestart_ = now;
        slowPasses_ = 0;
        return false;
    }
    const bool slow =
        (rules_.bestRateDivisor > 0 && rate < bestRate / rules_.bestRateDivisor) || rate < rules_.slowRate;
    if (!slow) {
        slowPasses_ = 0;
        return false;
    }
    ++slowPasses_;
    return slowPasses_ >= rules_.slowPassesBeforeRestart &&
           now - lastRestart_ >= rules_.minSecondsBetweenRestarts;
}

void TorrentStallWatch::restarted(int64_t now) {
    lastRestart_ = now;
}

}  // namespace launcher
