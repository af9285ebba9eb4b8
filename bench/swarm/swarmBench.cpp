// Launchers installing the same version at once in forced mode, each in its own folder and
// network namespace, from one nginx web seed and from each other through opentracker. Starts are
// staggered as players' are. Prints what the web seed sent against launchers x the data (the
// players should trade most of it) and the slowest install's time.
//   VELMORA_BENCH_SWARM_SIZE       the sample game's size as velmora-publish sample takes it
//                                  (default 64M: about 40 MB of game data)
//   VELMORA_BENCH_SWARM_LAUNCHERS  launchers (default 8)
//   VELMORA_BENCH_SWARM_STAGGER    milliseconds between two starts (default 1000)
//   VELMORA_BENCH_SWARM_RATE       the web seed's bytes per second per connection (default 128K,
//                                  1.25 MiB/s for a launcher's ten connections; 1G is unlimited in
//                                  effect). Unlimited on loopback, every launcher takes all from
//                                  the server before a peer has a piece; a studio's line is shared.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/benchEnv.h"
#include "support/childProcess.h"
#include "support/nginxServer.h"
#include "support/openTracker.h"
#include "support/privateNetwork.h"
#include "support/swarmRelease.h"
#include "support/tempFolder.h"

namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr auto kInstallLimit = std::chrono::minutes(9);

}  // namespace

int main() {
    uint64_t size = 0;
    uint64_t launchers = 0;
    uint64_t stagger = 0;
    uint64_t rate = 0;
    if (!benchsupport::byteCountFromEnv("VELMORA_BENCH_SWARM_SIZE", 64u << 20, size) ||
        !benchsupport::countFromEnv("VELMORA_BENCH_SWARM_LAUNCHERS", 8, launchers) ||
        !benchsupport::countFromEnv("VELMORA_BENCH_SWARM_STAGGER", 1000, stagger, 0) ||
        !benchsupport::byteCountFromEnv("VELMORA_BENCH_SWARM_RATE", 128u << 10, rate))
        return 2;
    std::string error;
    if (!testsupport::enterPrivateNetwork(error)) {
        std::printf("swarm: skipped: %s\n", error.c_str());
        return 0;
    }
    testsupport::HostBridge hosts;
    if (!hosts.start(static_cast<int>(launchers), error)) {
        std::fprintf(stderr, "swarm: %s\n", error.c_str());
        return 1;
    }
    testsupport::TempFolder work("velmora-swarm-bench");
    fs::create_directories(work.path() / "tree");
    const std::string limit = "limit_rate " + std::to_string(rate) + ";";
    testsupport::NginxServer server(work.path() / "tree", limit, testsupport::HostBridge::kHubAddress);
    testsupport::OpenTracker tracker(testsupport::HostBridge::kHubAddress);
    testsupport::SwarmRelease release;
    if (!server.running() ||
        !testsupport::publishSwarmRelease(work.path(), std::to_string(size), server.address(),
                                          {"--tracker", tracker.announceUrl()}, release, error) ||
        !tracker.start({testsupport::infoHashOf(release.fullTorrent())})) {
        std::fprintf(stderr, "swarm: cannot set up: %s%s%s\n", error.c_str(), server.errorLog().c_str(),
                     tracker.output().c_str());
        return 1;
    }
    const uint64_t seedBytesBefore = server.bytesSent();

    struct Player {
        fs::path folder;
        std::unique_ptr<testsupport::ChildProcess> process;
        Clock::time_point start;
        double seconds = 0;
        int status = -1;
    };
    std::vector<Player> players(launchers);
    for (size_t i = 0; i < players.size(); ++i) {
        Player& player = players[i];
        player.folder = work.path() / ("player" + std::to_string(i));
        fs::create_directories(player.folder);
        fs::copy(release.launcherFiles, player.folder, fs::copy_options::recursive);
        player.start = Clock::now();
        player.process = std::make_unique<testsupport::ChildProcess>(
            testsupport::HostBridge::program(),
            hosts.arguments(static_cast<int>(i), player.folder / "roreravuru.exe", {"/forceupdate"}),
            player.folder);
        std::this_thread::sleep_for(std::chrono::milliseconds(stagger));
    }
    const auto deadline = Clock::now() + kInstallLimit;
    for (size_t done = 0; done < players.size() && Clock::now() < deadline;) {
        done = 0;
        for (Player& player : players) {
            if (player.status < 0 && !player.process->running()) {
                player.status = player.process->wait(std::chrono::seconds(1));
                player.seconds = std::chrono::duration<double>(Clock::now() - player.start).count();
            }
            done += player.status >= 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }

    int installed = 0;
    double slowest = 0;
    for (Player& player : players) {
        if (player.status == 0 && testsupport::reachedVersion(player.folder, release))
            ++installed;
        slowest = std::max(slowest, player.status >= 0 ? player.seconds : kInstallLimit.count() * 60.0);
    }
    const double data = static_cast<double>(release.dataBytes);
    const double sent = static_cast<double>(server.bytesSent() - seedBytesBefore);
    std::printf(
        "swarm: %llu launchers, %.1f MB of game data, stagger %llu ms, web seed %llu KiB/s per connection\n",
        static_cast<unsigned long long>(launchers), data / 1e6, static_cast<unsigned long long>(stagger),
        static_cast<unsigned long long>(rate / 1024));
    std::printf("  installed with the version's digest  %d of %llu\n", installed,
                static_cast<unsigned long long>(launchers));
    std::printf(
        "  web seed sent  %.1f MB = %.2f x the data (launchers x data = %.1f MB; target at most 3 x)\n",
        sent / 1e6, sent / data, data * static_cast<double>(launchers) / 1e6);
    std::printf("  slowest install  %.1f s\n", slowest);
    return installed == static_cast<int>(launchers) ? 0 : 1;
}
