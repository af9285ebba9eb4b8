/*
 * Runs the real download loop against a local nginx acting as web seed, or against a second
 * libtorrent session as peer, and checks the result code, the files on disk, the progress counters
 * and the errors shown. A test publishes a sample torrent, starts the server if it needs one,
 * takes a `context()`, adjusts it and calls `run()`, on a second thread where it has to act during
 * the download. `progress_` is shared between the test, the loop and the watchdog, and setting its
 * `shutdownRequested` is how each of them stops a download. The torrent session stays alive after
 * most results, so it is released after each test.
 */
#include "engine/torrent/torrentsDownloadLoop.h"

#include <gtest/gtest.h>
#include <libtorrent/create_torrent.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/session_params.hpp>
#include <libtorrent/torrent_handle.hpp>
#include <libtorrent/torrent_info.hpp>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <set>
#include <thread>
#include <unistd.h>

#include "config/launcherSettings.h"
#include "integration/engine/torrent/sampleTorrent.h"
#include "launcher/headless/headlessUi.h"
#include "engine/progressState.h"
#include "engine/torrent/torrentSession.h"
#include "support/fileContent.h"
#include "support/generatedData.h"
#include "support/logCapture.h"
#include "support/nginxServer.h"
#include "support/tempFolder.h"

namespace launcher {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::readFile;
using torrenttest::makeSampleTorrent;
using torrenttest::SampleTorrent;

// Four of BitTorrent's usual 16 KiB blocks. The default sample of 450,003 bytes takes seven such
// pieces as a v1 torrent.
constexpr int kPieceSize = 64 * 1024;

// Sets shutdownRequested when a test runs too long, so a broken download fails instead of
// hanging.
class Watchdog {
public:
    // The thread sleeps on the condition variable until the destructor sets `stop_` or the limit
    // passes; only the second makes `wait_for` return false. The progress object must outlive the
    // watchdog.
    Watchdog(ProgressState& progress, std::chrono::seconds limit)
        : thread_([this, &progress, limit] {
              std::unique_lock lock(mutex_);
              if (!done_.wait_for(lock, limit, [this] { return stop_; })) {
                  fired_ = true;
                  progress.shutdownRequested = true;
              }
          }) {}
    // The flag changes under the mutex, so the thread cannot miss it between testing it and going
    // to sleep. The join comes before the members it uses are destroyed.
    ~Watchdog() {
        {
            const std::lock_guard lock(mutex_);
            stop_ = true;
        }
        done_.notify_all();
        thread_.join();
    }
    [[nodiscard]] bool fired() const { return fired_; }

private:
    std::mutex mutex_;
    std::condition_variable done_;
    bool stop_ = false;
    // Atomic because `fired()` reads it without taking the mutex.
    std::atomic<bool> fired_{false};
    // Declared last: the thread starts in the constructor and uses the members above at once, so
    // they must be built first.
    std::thread thread_;
};

class TorrentsDownloadLoopTest : public ::testing::Test {
protected:
    void TearDown() override { releaseTorrentSession(); }

    // A published sample laid out for HTTP seeding: a multi-file v1 torrent, as the publisher
    // makes them, with pieces of several blocks that span files; or a hybrid one, whose pad
    // files start every file on a piece.
    SampleTorrent publish(const std::string& name, size_t bigSize = 300'000, bool layOut = true,
                          lt::create_flags_t flags = lt::create_torrent::v1_only) {
        // The originals go to a "made-NAME" folder outside the server's root, so with `layOut`
        // false the server has nothing to offer unless the test puts files there itself.
        SampleTorrent sample = makeSampleTorrent(work_.path() / ("made-" + name), name,
                                                 {{"kv.version", "1.1"},
                                                  {"data/a.af", testsupport::generatedData(bigSize, 1)},
                                                  {"data/sub/b.af", testsupport::generatedData(100'000, 2)},
                                                  {"vodaza.exe", testsupport::generatedData(50'000, 3)}},
                                                 kPieceSize, flags);
        if (layOut)
            torrenttest::layOutForWebSeed(sample, serverRoot() / "torrents");
        return sample;
    }

    // The folder must exist before nginx is started on it. Call this before `context()`, which
    // takes the address from the running server.
    void startServer(const std::string& extraConfig = {}) {
        fs::create_directories(serverRoot());
        server_ = std::make_unique<testsupport::NginxServer>(serverRoot(), extraConfig);
        ASSERT_TRUE(server_->running()) << server_->errorLog();
    }

    // The callbacks start out empty; tests set the ones they need on the returned copy. The
    // context points at the fixture's `ui_` and must not outlive it.
    TorrentLoopContext context() {
        TorrentLoopContext context{progress_, settings_, {}, &ui_, {}, {}, 1000ms, {}};
        // Without a server the address leads to a port on which nothing is expected to listen, so
        // web seeding cannot supply any data.
        context.torrentBaseAddress = server_ ? server_->address() + "/torrents/" : "127.0.0.1:1/torrents/";
        // Ten passes a second keep the tests short and let those that count passes reckon in
        // tenths of a second.
        context.passInterval = 100ms;
        return context;
    }

    // A download that hangs is ended by the watchdog through `shutdownRequested`. The loop then
    // returns as if stopped, and the check below tells that apart from a stop the test asked for.
    TorrentLoopResult run(const std::string& savePath, const std::vector<TorrentEntry>& entries,
                          const TorrentLoopContext& loopContext, std::chrono::seconds limit = 60s) {
        Watchdog watchdog(progress_, limit);
        const TorrentLoopResult result = TorrentsDownloadLoop(savePath, entries, loopContext);
        EXPECT_FALSE(watchdog.fired()) << "the download did not finish in time";
        return result;
    }

    // An empty `only` means that all files of the sample must be there. Otherwise the files not
    // named in it must not exist at all, not even as empty ones.
    void expectFiles(const fs::path& folder, const SampleTorrent& sample,
                     const std::set<std::string>& only = {}) {
        for (const auto& file : sample.files) {
            if (!only.empty() && !only.count(file.path)) {
                EXPECT_FALSE(fs::exists(folder / file.path)) << file.path;
                continue;
            }
            // Compared inside EXPECT_TRUE, so a mismatch prints the path and not hundreds of
            // kilobytes of content.
            EXPECT_TRUE(readFile(folder / file.path) == file.data) << file.path;
        }
        // The loop writes below the given folder directly: "data/a.af", not "_1.0/data/a.af".
        EXPECT_FALSE(fs::exists(folder / sample.name)) << "root folder not stripped";
        EXPECT_FALSE(fs::exists(folder / ".pad")) << "pad files written";
    }

    fs::path serverRoot() const { return work_.path() / "server"; }
    fs::path install() const { return work_.path() / "install"; }

    // Declared first and so destroyed last: the server works from a folder inside it.
    testsupport::TempFolder work_;
    ProgressState progress_;
    LauncherSettings settings_;
    std::unique_ptr<testsupport::NginxServer> server_;
    HeadlessUi ui_{HeadlessAnswers{}, nullptr};

    // Picks the update errors out of everything the headless UI was asked to show, in that order.
    std::vector<std::string> postedErrors() const {
        std::vector<std::string> texts;
        for (const auto& shown : ui_.shown()) {
            if (shown.kind == HeadlessUi::Kind::updateError)
                texts.push_back(shown.text);
        }
        return texts;
    }
};

// Covers both ways of wanting nothing: no torrents at all, and one torrent whose priorities are
// all 0. No server is started, so neither case can depend on the network, and the installation
// folder must not even be created.
TEST_F(TorrentsDownloadLoopTest, NothingWantedCompletesAtOnce) {
    const SampleTorrent sample = publish("_1.0", 1000, false);
    const std::vector<TorrentEntry> entries = {{sample.info, sample.priorities({})}};
    for (const auto& list : {std::vector<TorrentEntry>{}, entries}) {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(run(install().string(), list, context()), TorrentLoopResult::complete);
        EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
        EXPECT_EQ(progress_.total.load(), 0);
        EXPECT_EQ(progress_.downloadSpeed.load(), ProgressState::noSpeed);
    }
    EXPECT_FALSE(fs::exists(install()));
}

TEST_F(TorrentsDownloadLoopTest, FullDownloadThroughTheWebSeedsAlone) {
    const SampleTorrent sample = publish("_1.0");
    startServer();
    // Must exist before the run, since it can only catch lines logged while it is there.
    testsupport::LogCapture log(LL_DEBUG);
    // The empty priority list stands for every file, unlike the list of zeros that
    // `priorities({})` makes.
    EXPECT_EQ(run(install().string(), {{sample.info, {}}}, context()), TorrentLoopResult::complete);
    // The library's alerts are logged as the loop's own lines.
    int alertLines = 0;
    for (const auto& line : log.lines()) {
        if (line.text.starts_with("Alert Category: ")) {
            ++alertLines;
            EXPECT_EQ(line.function, "TorrentsDownloadLoop") << line.text;
        }
    }
    EXPECT_GT(alertLines, 0);
    expectFiles(install(), sample);
    EXPECT_EQ(progress_.done.load(), progress_.total.load());
    // The 3 is the length of "1.1" in kv.version; together 450,003 bytes.
    EXPECT_EQ(progress_.total.load(), 3 + 300'000 + 100'000 + 50'000);
    EXPECT_EQ(progress_.downloadSpeed.load(), ProgressState::noSpeed);
    EXPECT_TRUE(postedErrors().empty());
    // The session goes on seeding.
    const auto session = torrentSession();
    ASSERT_NE(session, nullptr);
    ASSERT_EQ(session->get_torrents().size(), 1u);
    EXPECT_TRUE(session->get_torrents()[0].status().is_seeding);
}

// An empty save path sends each torrent to patches/NAME below the current folder. The second
// torrent has only zero priorities, so it must neither leave a folder behind nor add to the total.
TEST_F(TorrentsDownloadLoopTest, SelectedFilesOnlyBelowPatchesWithoutASavePath) {
    // Hybrid, so no piece is shared with a file left out: the bytes wanted are the files' own.
    const SampleTorrent patch = publish("1.0-1.1", 300'000, true, {});
    const SampleTorrent full = publish("_1.1", 300'000, true, {});
    startServer();
    // The current folder belongs to the whole process, so it is put back right after the run,
    // before any check.
    const fs::path previous = fs::current_path();
    fs::create_directories(install());
    fs::current_path(install());
    const std::vector<TorrentEntry> entries = {
        {patch.info, patch.priorities({"data/sub/b.af", "kv.version"})}, {full.info, full.priorities({})}};
    const TorrentLoopResult result = run("", entries, context());
    fs::current_path(previous);
    EXPECT_EQ(result, TorrentLoopResult::complete);
    expectFiles(install() / "patches" / "1.0-1.1", patch, {"data/sub/b.af", "kv.version"});
    EXPECT_FALSE(fs::exists(install() / "patches" / "_1.1"));
    // 100,000 bytes of b.af and 3 of kv.version; pad files and files left out do not count.
    EXPECT_EQ(progress_.total.load(), 100'003);
}

// kv.version and vodaza.exe are complete on disk and missing on the server, so the run can only
// finish if the loop checks and keeps what is already there. Of a.af the first 150,000 of 300,000
// bytes are in place.
TEST_F(TorrentsDownloadLoopTest, ResumesAHalfFinishedDownload) {
    const SampleTorrent sample = publish("_1.0", 300'000, false);
    // The server has only the half-written file and the next one, which shares its last piece;
    // the rest must come from the disk.
    const auto& big = sample.files[1];
    ASSERT_EQ(big.path, "data/a.af");
    for (const auto& file : {sample.files[1], sample.files[2]})
        testsupport::writeFile(serverRoot() / "torrents" / "_1.0" / "_1.0" / file.path, file.data);
    for (const auto& file : sample.files) {
        if (file.path == big.path)
            testsupport::writeFile(install() / file.path, file.data.substr(0, file.data.size() / 2));
        else
            testsupport::writeFile(install() / file.path, file.data);
    }
    startServer();
    EXPECT_EQ(run(install().string(), {{sample.info, {}}}, context()), TorrentLoopResult::complete);
    expectFiles(install(), sample);
}

// Hashing alone cannot notice the eight extra bytes, as they lie beyond the length the torrent
// gives each file. `expectFiles` compares whole contents, so a file that is not cut to its length
// fails.
TEST_F(TorrentsDownloadLoopTest, FilesLongerOnDiskEndAsTheTorrentHasThem) {
    const SampleTorrent sample = publish("_1.0");
    // An earlier version's files: every piece checks out, only the tails are too much.
    for (const auto& file : sample.files)
        testsupport::writeFile(install() / file.path, file.data + "old tail");
    startServer();
    EXPECT_EQ(run(install().string(), {{sample.info, {}}}, context()), TorrentLoopResult::complete);
    expectFiles(install(), sample);
}

TEST_F(TorrentsDownloadLoopTest, ReturnsSoonAfterTheLastPieceNotAtTheEndOfAPass) {
    const SampleTorrent sample = publish("_1.0");
    startServer();
    TorrentLoopContext loopContext = context();
    // Twice the time allowed below, so a loop that sleeps through its pass after the last piece
    // fails the test.
    loopContext.passInterval = 20s;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(run(install().string(), {{sample.info, {}}}, loopContext), TorrentLoopResult::complete);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    expectFiles(install(), sample);
}

// The loop runs on its own thread while this one pauses, limits and resumes the session. If an
// ASSERT leaves the test early, the future's destructor still waits for the loop, and the watchdog
// then asks it to stop after 60 seconds at the latest.
TEST_F(TorrentsDownloadLoopTest, PausedSessionStopsAndResumesFromAnotherThread) {
    const SampleTorrent sample = publish("_1.0", 1'000'000);
    // nginx applies the rate to each connection, not to the server as a whole.
    startServer("limit_rate 5k;");  // far from done while the test watches
    const TorrentLoopContext loopContext = context();
    auto loop = std::async(std::launch::async, [&] {
        return run(install().string(), {{sample.info, {}}}, loopContext);
    });
    // Returns whether the counter passed the mark within 15 seconds. It reads the value once more
    // at the end, so progress made just at the deadline still counts.
    const auto waitForProgressBeyond = [this](int64_t bytes) {
        const auto deadline = std::chrono::steady_clock::now() + 15s;
        while (progress_.done.load() <= bytes && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(20ms);
        return progress_.done.load() > bytes;
    };
    ASSERT_TRUE(waitForProgressBeyond(0));

    ASSERT_TRUE(pauseTorrentSession());
    std::this_thread::sleep_for(1s);  // requests already on the way may still land
    const int64_t pausedAt = progress_.done.load();
    // Fifteen passes of the loop, enough for a session that was still downloading to show it in
    // the counter.
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(progress_.done.load(), pausedAt);
    // Shows that the counter stood still because of the pause and not because the download was
    // over.
    EXPECT_LT(pausedAt, progress_.total.load());

    // In KiB per second like the upload limit: 4096 becomes 4,194,304 bytes. It is applied while
    // paused and must still hold after the resume.
    settings_.downloadLimit = 4096;
    ASSERT_TRUE(applyTorrentSessionSettings(settings_));
    ASSERT_TRUE(resumeTorrentSession());
    EXPECT_TRUE(waitForProgressBeyond(pausedAt));
    EXPECT_EQ(torrentSession()->get_settings().get_int(lt::settings_pack::download_rate_limit), 4096 * 1024);
    // At the server's rate the rest would take far too long, so the test ends the loop itself and
    // expects `stopped`.
    progress_.shutdownRequested = true;
    EXPECT_EQ(loop.get(), TorrentLoopResult::stopped);
}

TEST_F(TorrentsDownloadLoopTest, FromASecondSessionAsTheOnlyPeer) {
    const SampleTorrent sample = publish("_1.0", 300'000, false);
    lt::settings_pack pack;
    pack.set_str(lt::settings_pack::listen_interfaces, "127.0.0.1:0");
    // Every kind of discovery set here is off, so the two sessions meet through the explicit
    // `connect_peer` below.
    for (auto flag : {lt::settings_pack::enable_dht, lt::settings_pack::enable_lsd,
                      lt::settings_pack::enable_upnp, lt::settings_pack::enable_natpmp})
        pack.set_bool(flag, false);
    lt::session seeder(lt::session_params(std::move(pack)));
    lt::add_torrent_params params;
    params.ti = std::make_shared<lt::torrent_info>(*sample.info);
    // The folder that contains "_1.0", since libtorrent adds the torrent's name to the save path
    // itself.
    params.save_path = (work_.path() / "made-_1.0" / "content").string();
    // Seed mode takes the files as complete without hashing them first, which holds because the
    // torrent was just made from them.
    params.flags |= lt::torrent_flags::seed_mode;
    const lt::torrent_handle seeding = seeder.add_torrent(std::move(params));

    // The web seed points at a closed port; the seeder connects to the launcher's session.
    const TorrentLoopContext loopContext = context();
    auto loop = std::async(std::launch::async, [&] {
        return run(install().string(), {{sample.info, {}}}, loopContext, 40s);
    });
    // The loop creates its session on its own thread, and until that session listens its port is
    // 0, so the connection is tried again every 300 ms. This ends when the loop returns, at worst
    // through the 40 second watchdog.
    while (loop.wait_for(300ms) != std::future_status::ready) {
        const auto session = torrentSession();
        if (session && !session->get_torrents().empty() && session->listen_port() != 0)
            seeding.connect_peer({lt::make_address_v4("127.0.0.1"), session->listen_port()});
    }
    EXPECT_EQ(loop.get(), TorrentLoopResult::complete);
    expectFiles(install(), sample);
}

// The same failure recurs after each restart, but the user must see one message and not three. The
// folder in the way holds another one and must survive, so the loop may not clear the path by
// deleting it.
TEST_F(TorrentsDownloadLoopTest, FileErrorReachesTheWindowOnce) {
    const SampleTorrent sample = publish("_1.0");
    startServer();
    // A folder where a file must go: the library cannot write it.
    fs::create_directories(install() / "data" / "a.af" / "occupied");
    // -1 turns automatic restarts off, which leaves the two made by hand below as the only ones.
    settings_.autoRestartDownloadingHard = -1;
    TorrentLoopContext loopContext = context();
    std::atomic<int> passes{0};
    // Two restarts by hand make the library report the same error again.
    loopContext.restartKeysHeld = [&] {
        // The callback doubles as the test's timer, counting how often the loop asks. With passes
        // of 100 ms the restarts come after about two and four seconds and the shutdown after
        // about six, which leaves time for the error to return each time.
        const int pass = ++passes;
        if (pass == 60)
            progress_.shutdownRequested = true;
        return pass == 20 || pass == 40;
    };
    EXPECT_EQ(run(install().string(), {{sample.info, {}}}, loopContext), TorrentLoopResult::stopped);
    const std::vector<std::string> posted = postedErrors();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_NE(posted[0].find("a.af"), std::string::npos) << posted[0];
    EXPECT_TRUE(fs::exists(install() / "data" / "a.af" / "occupied"));
}

// With a limit (a run nobody watches) a file error that keeps the download from moving ends the
// loop with the error's text, and the session goes so nothing writes any more; without one the
// loop waits (above).
TEST_F(TorrentsDownloadLoopTest, FileErrorThatStaysEndsTheLoopWhenLimited) {
    const SampleTorrent sample = publish("_1.0");
    startServer();
    fs::create_directories(install() / "data" / "a.af" / "occupied");
    TorrentLoopContext loopContext = context();
    std::string ending;
    // Setting a limit is what turns the endless wait into the result `fileError`.
    loopContext.fileErrorLimit = 2s;
    // The loop writes the text through this pointer, so `ending` has to live until `run` returns.
    loopContext.endingFileError = &ending;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(run(install().string(), {{sample.info, {}}}, loopContext), TorrentLoopResult::fileError);
    // The loop's clock counts whole seconds, so the limit may end up to one second early.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 1s);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
    EXPECT_NE(ending.find("a.af"), std::string::npos) << ending;
    // The text handed back and the one shown must be the same, and shown once.
    EXPECT_EQ(postedErrors(), std::vector<std::string>{ending});
    EXPECT_FALSE(torrentSession());
}

// One way a download is or is not restarted: the setting, the pass with the keys held, and whether
// a second torrent must appear.
struct RestartCase {
    const char* name;
    // 1 allows automatic restarts, -1 forbids them; a restart by keys must work even with -1.
    int32_t autoRestartDownloadingHard;
    int keyPass;  // pass at which Ctrl+Alt+R+D is held, 0 = never
    bool restarts;
};

class TorrentRestartTest : public TorrentsDownloadLoopTest,
                           public ::testing::WithParamInterface<RestartCase> {};

// A restart removes the torrent and adds it again, which gives it a new id. The test therefore
// collects the ids seen in the session: two or more mean a restart, one means none.
TEST_P(TorrentRestartTest, StalledOrByHand) {
    const RestartCase& c = GetParam();
    const SampleTorrent sample = publish("_1.0", 3'000'000);
    // 10 x 150 = 1500 B/s, under the 2048 given in the stall rules, so the download counts as
    // stalled though data keeps coming.
    startServer("limit_rate 150;");  // ten connections stay below 2048 B/s
    settings_.autoRestartDownloadingHard = c.autoRestartDownloadingHard;
    TorrentLoopContext loopContext = context();
    loopContext.stallRules = {3, 5, 2048, 10};
    // Every pass is one second on the loop's clock.
    auto clock = std::make_shared<std::atomic<int64_t>>(0);
    loopContext.now = [clock] {
        return ++*clock;
    };
    std::atomic<int> passes{0};
    loopContext.restartKeysHeld = [&] {
        // The count is 1 at the first call, so a `keyPass` of 0 never matches. The keys are held
        // for a single pass and cause a single restart.
        return ++passes == c.keyPass;
    };

    std::set<uint32_t> torrentIds;
    auto loop = std::async(std::launch::async, [&] {
        return run(install().string(), {{sample.info, {}}}, loopContext);
    });
    const auto deadline = std::chrono::steady_clock::now() + 4s;
    // Ends as soon as a second id turns up. The case without a restart waits the full four
    // seconds, about forty passes, to show that none comes.
    while (std::chrono::steady_clock::now() < deadline && torrentIds.size() < 2) {
        // Null until the loop has created the session.
        if (const auto session = torrentSession()) {
            for (const lt::torrent_handle& handle : session->get_torrents())
                torrentIds.insert(handle.id());
        }
        std::this_thread::sleep_for(20ms);
    }
    progress_.shutdownRequested = true;
    EXPECT_EQ(loop.get(), TorrentLoopResult::stopped);
    EXPECT_EQ(torrentIds.size() >= 2, c.restarts) << torrentIds.size() << " torrents seen";
}

INSTANTIATE_TEST_SUITE_P(Cases, TorrentRestartTest,
                         ::testing::Values(RestartCase{"StalledRemovesAndReAdds", 1, 0, true},
                                           RestartCase{"KeysRestartWithoutAutomaticRestarts", -1, 5, true},
                                           RestartCase{"NoAutomaticRestart", -1, 0, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The request comes at 1.5 seconds, in the middle of a one second pass, with most of the 3,150,003
// bytes still missing.
TEST_F(TorrentsDownloadLoopTest, ShutdownDuringADownloadReturnsPromptly) {
    const SampleTorrent sample = publish("_1.0", 3'000'000);
    startServer("limit_rate 10k;");
    TorrentLoopContext loopContext = context();
    loopContext.passInterval = 1000ms;  // the launcher's own pace
    auto loop = std::async(std::launch::async, [&] {
        return run(install().string(), {{sample.info, {}}}, loopContext);
    });
    std::this_thread::sleep_for(1500ms);
    const auto requested = std::chrono::steady_clock::now();
    progress_.shutdownRequested = true;
    EXPECT_EQ(loop.get(), TorrentLoopResult::stopped);
    // One whole pass and 100 ms more: the loop may finish the pass it is in but not begin another.
    EXPECT_LT(std::chrono::steady_clock::now() - requested, 1100ms);
    EXPECT_LT(progress_.done.load(), progress_.total.load());
    EXPECT_NE(torrentSession(), nullptr) << "the session stays after a stop";
}

}  // namespace
}  // namespace launcher
