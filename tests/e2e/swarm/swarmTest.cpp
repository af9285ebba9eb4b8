// Many players: web seeds on mirrors, a tracker that lets launchers find each other, and a seed
// of another BitTorrent implementation. Every launcher installs a small sample release in forced
// mode and must end with the published version's digest.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "support/childProcess.h"
#include "support/fileContent.h"
#include "support/freePort.h"
#include "support/nginxServer.h"
#include "support/openTracker.h"
#include "support/privateNetwork.h"
#include "support/swarmRelease.h"
#include "support/tempFolder.h"
#include "support/transmissionSeed.h"

namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::ChildProcess;
using testsupport::SwarmRelease;

constexpr const char* kSampleSize = "1M";

// One private network for the whole process, when the test may make one: the launchers' mutexes
// then never meet those of launchers running elsewhere on the machine.
bool isolated(std::string& why) {
    // Both statics are set by the first call, and later calls repeat its result and reason.
    // `reason` must be declared before `done`, whose initializer fills it in.
    static std::string reason;
    static const bool done = testsupport::enterPrivateNetwork(reason);
    why = reason;
    return done;
}

// A player's folder holding the launcher files, as downloaded.
fs::path playerFolder(const testsupport::TempFolder& work, const SwarmRelease& release,
                      const std::string& name) {
    const fs::path folder = work.path() / name;
    fs::create_directories(folder);
    // The target folder already exists, so the recursive copy puts the contents of launcherFiles
    // straight into it, with no extra folder level.
    fs::copy(release.launcherFiles, folder, fs::copy_options::recursive);
    return folder;
}

// Checks both what the launcher reported and what is on disk. These are EXPECT checks, so a
// failure is recorded and the calling test goes on.
void expectInstalled(const fs::path& folder, const SwarmRelease& release, const std::string& output) {
    EXPECT_NE(output.find("Ready: version 1.0.0"), std::string::npos) << output;
    EXPECT_TRUE(testsupport::reachedVersion(folder, release)) << folder;
}

bool waitForSeeder(const testsupport::OpenTracker& tracker, const std::string& infoHash) {
    // 300 polls with 100 ms between them give the seed about 30 seconds to appear at the tracker.
    for (int i = 0; i < 300; ++i) {
        if (tracker.seeders(infoHash) > 0)
            return true;
        std::this_thread::sleep_for(100ms);
    }
    return false;
}

// Publishes a release with two mirrors, the first of which refuses connections, and proves from
// the access log of the second that the files came from there.
TEST(Mirrors, OneStoppedTheOtherCarriesTheWholeDownload) {
    std::string why;
    (void)isolated(why);  // on loopback otherwise: the test's resource lock keeps launchers apart
    testsupport::TempFolder work("velmora-swarm");
    // The update server gives out torrents but none of their files: only a mirror can serve them.
    fs::create_directories(work.path() / "tree");
    // nginx is started on this folder while it is still empty. The mirror's address is needed for
    // publishing, and there is nothing to mirror until publishing is done.
    fs::create_directories(work.path() / "mirror");
    testsupport::NginxServer server(work.path() / "tree", testsupport::kNoTorrentData);
    testsupport::NginxServer mirror(work.path() / "mirror");
    ASSERT_TRUE(server.running() && mirror.running()) << server.errorLog() << mirror.errorLog();
    // Nothing listens on this port, so the mirror named first is unreachable from the start.
    const std::string stopped =
        "http://127.0.0.1:" + std::to_string(testsupport::findFreeLoopbackPort()) + "/";

    SwarmRelease release;
    std::string error;
    ASSERT_TRUE(testsupport::publishSwarmRelease(
        work.path(), kSampleSize, server.address(),
        {"--mirror", stopped, "--mirror", "http://" + mirror.address()}, release, error))
        << error;
    // Copies the published tree, torrent data included, into the running mirror. This has to come
    // after publishing and before the launcher starts.
    fs::copy(release.tree, mirror.root(), fs::copy_options::recursive);

    const fs::path player = playerFolder(work, release, "player");
    std::string output;
    ASSERT_EQ(testsupport::runToEnd(player / "roreravuru.exe", {"/forceupdate"}, player, output), 0)
        << output;
    expectInstalled(player, release, output);
    // Each log line adds 1 when it names a file of the torrent and contains " 20", as the statuses
    // 200 and 206 do. A 404 for the same path adds 0, so failed requests cannot satisfy the check.
    size_t fromMirror = 0;
    for (const std::string& line : mirror.accessLog())
        fromMirror += line.find(" 20") != std::string::npos &&
                      line.find("GET /torrents/_1.0.0/_1.0.0/") != std::string::npos;
    EXPECT_GT(fromMirror, 0u);
}

// No mirror is named and the update server withholds the torrent data, which leaves the
// transmission seed as the one source of the files.
TEST(Interoperability, TransmissionSeedAloneServesALauncher) {
    std::string why;
    (void)isolated(why);
    testsupport::TempFolder work("velmora-swarm");
    fs::create_directories(work.path() / "tree");
    testsupport::NginxServer server(work.path() / "tree", testsupport::kNoTorrentData);
    ASSERT_TRUE(server.running()) << server.errorLog();
    // The tracker object comes first because its announce URL goes into publishing, but it starts
    // later: the info hash it is given exists only once the torrent has been made.
    testsupport::OpenTracker tracker("127.0.0.1");

    SwarmRelease release;
    std::string error;
    ASSERT_TRUE(testsupport::publishSwarmRelease(work.path(), kSampleSize, server.address(),
                                                 {"--tracker", tracker.announceUrl()}, release, error))
        << error;
    const std::string hash = testsupport::infoHashOf(release.fullTorrent());
    ASSERT_TRUE(tracker.start({hash})) << tracker.output();
    testsupport::TransmissionSeed seed(release.fullTorrent(), release.seedFolder(), "127.0.0.1");
    // The launcher starts only after the tracker counts the seed. Otherwise its first announce
    // could come back without a peer.
    ASSERT_TRUE(waitForSeeder(tracker, hash)) << seed.log();

    const fs::path player = playerFolder(work, release, "player");
    std::string output;
    ASSERT_EQ(testsupport::runToEnd(player / "roreravuru.exe", {"/forceupdate"}, player, output), 0)
        << output << seed.log();
    expectInstalled(player, release, output);
}

TEST(Swarm, EightLaunchersWithOneWebSeedAndATracker) {
    std::string why;
    // This test cannot fall back to loopback as the ones above do, since each launcher runs on a
    // bridge host of its own inside the private network.
    if (!isolated(why))
        GTEST_SKIP() << why;
    testsupport::HostBridge hosts;
    constexpr int kLaunchers = 8;
    ASSERT_TRUE(hosts.start(kLaunchers, why)) << why;
    testsupport::TempFolder work("velmora-swarm");
    fs::create_directories(work.path() / "tree");
    // With an empty extra configuration in place of kNoTorrentData, this server also hands out the
    // torrent data and acts as the web seed.
    testsupport::NginxServer server(work.path() / "tree", {}, testsupport::HostBridge::kHubAddress);
    ASSERT_TRUE(server.running()) << server.errorLog();
    testsupport::OpenTracker tracker(testsupport::HostBridge::kHubAddress);

    SwarmRelease release;
    std::string error;
    ASSERT_TRUE(testsupport::publishSwarmRelease(work.path(), kSampleSize, server.address(),
                                                 {"--tracker", tracker.announceUrl()}, release, error))
        << error;
    ASSERT_TRUE(tracker.start({testsupport::infoHashOf(release.fullTorrent())})) << tracker.output();

    // Held by pointer, so that a growing vector moves pointers and not the objects of running
    // processes.
    std::vector<std::unique_ptr<ChildProcess>> launchers;
    for (int i = 0; i < kLaunchers; ++i) {
        const fs::path player = playerFolder(work, release, "player" + std::to_string(i));
        launchers.push_back(std::make_unique<ChildProcess>(
            testsupport::HostBridge::program(),
            hosts.arguments(i, player / "roreravuru.exe", {"/forceupdate"}), player));
        // The starts are staggered: the eighth launcher begins about 3.5 seconds after the first,
        // when earlier ones have had time to announce themselves.
        std::this_thread::sleep_for(500ms);
    }
    for (int i = 0; i < kLaunchers; ++i) {
        SCOPED_TRACE("launcher " + std::to_string(i));
        // The launchers run side by side while they are waited for one by one, so the 150 seconds
        // count from each one's turn. A failure here does not keep the rest from being checked.
        EXPECT_EQ(launchers[i]->wait(150s), 0) << launchers[i]->output();
        expectInstalled(work.path() / ("player" + std::to_string(i)), release, launchers[i]->output());
    }
    // These figures go into the test report without a limit being checked. If all eight launchers
    // took everything from the web seed, the first would be around eight times the second; sharing
    // between players lowers it.
    RecordProperty("web_seed_bytes", std::to_string(server.bytesSent()));
    RecordProperty("data_bytes", std::to_string(release.dataBytes));
}

// The first player installs, then seeds while its game runs, and a second player must complete the
// install from it.
TEST(Swarm, PlayerSeedingWhileTheGameRunsServesANewcomer) {
    std::string why;
    if (!isolated(why))
        GTEST_SKIP() << why;
    testsupport::HostBridge hosts;
    // Host 0 is used by the first player for both installing and playing, host 1 by the newcomer.
    ASSERT_TRUE(hosts.start(2, why)) << why;
    testsupport::TempFolder work("velmora-swarm");
    fs::create_directories(work.path() / "tree");
    // No web seed serves data: the first player installs from transmission, the newcomer from
    // the first player alone.
    testsupport::NginxServer server(work.path() / "tree", testsupport::kNoTorrentData,
                                    testsupport::HostBridge::kHubAddress);
    ASSERT_TRUE(server.running()) << server.errorLog();
    testsupport::OpenTracker tracker(testsupport::HostBridge::kHubAddress);
    SwarmRelease release;
    std::string error;
    ASSERT_TRUE(testsupport::publishSwarmRelease(work.path(), kSampleSize, server.address(),
                                                 {"--tracker", tracker.announceUrl(), "--marker", "#"},
                                                 release, error))
        << error;
    const std::string hash = testsupport::infoHashOf(release.fullTorrent());
    ASSERT_TRUE(tracker.start({hash})) << tracker.output();

    const fs::path first = playerFolder(work, release, "first");
    {
        // The seed lives only inside this block. Its destructor runs at the closing brace, so
        // transmission is gone before the newcomer starts.
        testsupport::TransmissionSeed seed(release.fullTorrent(), release.seedFolder(),
                                           testsupport::HostBridge::kHubAddress);
        ASSERT_TRUE(waitForSeeder(tracker, hash)) << seed.log();
        ChildProcess install(testsupport::HostBridge::program(),
                             hosts.arguments(0, first / "roreravuru.exe", {"/forceupdate"}), first);
        // Stops the test on failure, because a player without an installed version would have
        // nothing to seed later.
        ASSERT_EQ(install.wait(150s), 0) << install.output() << seed.log();
        expectInstalled(first, release, install.output());
    }
    // A tracker that never saw transmission: the only seeder it learns of is the player.
    ASSERT_TRUE(tracker.start({hash})) << tracker.output();
    // Started without /forceupdate, so this launcher takes its command from standard input. It can
    // reuse host 0 because the install there has ended.
    ChildProcess playing(testsupport::HostBridge::program(), hosts.arguments(0, first / "roreravuru.exe", {}),
                         first);
    playing.send("play");
    // A seeder on the restarted tracker shows that the player has announced itself, and the
    // newcomer may start.
    ASSERT_TRUE(waitForSeeder(tracker, hash)) << playing.output();

    const fs::path newcomer = playerFolder(work, release, "newcomer");
    ChildProcess install(testsupport::HostBridge::program(),
                         hosts.arguments(1, newcomer / "roreravuru.exe", {"/forceupdate"}), newcomer);
    EXPECT_EQ(install.wait(150s), 0) << install.output();
    expectInstalled(newcomer, release, install.output());

    // The seeding launcher ends with the game.
    EXPECT_TRUE(playing.running()) << playing.output();
    // Written only after the newcomer is done and the launcher was seen running. Creating it
    // earlier could end the seeding during the download.
    testsupport::writeFile(first / "vodaza.exit", "");
    EXPECT_EQ(playing.wait(60s), 0) << playing.output();
}

}  // namespace
