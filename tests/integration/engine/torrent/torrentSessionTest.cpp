/*
 * Drives the launcher's one shared libtorrent session through its free functions: start seeding,
 * pause, resume, change limits, release. The main test seeds an installation folder, changes the
 * session from a second thread and then lets a separate libtorrent session download everything
 * from it over loopback. The session outlives the call that starts it, so the fixture releases it
 * after each test and no test inherits one.
 */
#include "engine/torrent/torrentSession.h"

#include <gtest/gtest.h>
#include <libtorrent/session.hpp>
#include <libtorrent/session_params.hpp>
#include <libtorrent/torrent_handle.hpp>
#include <libtorrent/torrent_info.hpp>
#include <libtorrent/torrent_status.hpp>

#include <thread>

#include "config/launcherSettings.h"
#include "integration/engine/torrent/sampleTorrent.h"
#include "support/fileContent.h"
#include "support/generatedData.h"
#include "support/tempFolder.h"

namespace launcher {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class TorrentSessionTest : public ::testing::Test {
protected:
    void TearDown() override { releaseTorrentSession(); }
    testsupport::TempFolder work_;
};

TEST_F(TorrentSessionTest, NoSessionMeansNothingToPauseOrLimit) {
    // Released here as well, so the test does not depend on what ran before it in the process.
    releaseTorrentSession();
    EXPECT_FALSE(pauseTorrentSession());
    EXPECT_FALSE(resumeTorrentSession());
    EXPECT_FALSE(applyTorrentSessionSettings(LauncherSettings{}));
}

// The installation has the files directly below it, without the "_1.0" folder of the torrent's own
// paths, and the session must still find them. The peer's copy, written by plain libtorrent, does
// have that folder, hence the different path in the last check.
TEST_F(TorrentSessionTest, SeedsOneTorrentWithoutCheckingAndServesAPeer) {
    const auto sample = torrenttest::makeSampleTorrent(
        work_.path() / "made", "_1.0",
        {{"kv.version", "1.0"}, {"data/a.af", testsupport::generatedData(200'000, 7)}});
    // The installation holds the files at their paths within the torrent.
    const fs::path installation = work_.path() / "installation";
    for (const auto& file : sample.files)
        testsupport::writeFile(installation / file.path, file.data);

    LauncherSettings settings;
    // The setting counts KiB per second and libtorrent bytes: 64 becomes 65,536.
    settings.uploadLimit = 64;
    ASSERT_TRUE(startSeedingSession(sample.info, installation.string(), settings));
    const auto session = torrentSession();
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(session->get_settings().get_int(lt::settings_pack::upload_rate_limit), 64 * 1024);
    ASSERT_EQ(session->get_torrents().size(), 1u);
    const lt::torrent_status status = session->get_torrents()[0].status();
    // The status is read right after the start, when the torrent may not have left its first state
    // yet. A state in which the files are being hashed would fail here.
    EXPECT_TRUE(status.is_seeding || status.state == lt::torrent_status::checking_resume_data);

    // Pause, resume and new limits come from the main thread.
    std::thread([&] {
        EXPECT_TRUE(pauseTorrentSession());
        // 0 lifts the limit, as it does in libtorrent. The thread is joined before the values are
        // read back.
        settings.uploadLimit = 0;
        EXPECT_TRUE(applyTorrentSessionSettings(settings));
    }).join();
    EXPECT_TRUE(session->is_paused());
    EXPECT_EQ(session->get_settings().get_int(lt::settings_pack::upload_rate_limit), 0);
    std::thread([] { EXPECT_TRUE(resumeTorrentSession()); }).join();
    EXPECT_FALSE(session->is_paused());

    lt::settings_pack pack;
    // Port 0 lets the system choose a free port, so parallel runs do not collide.
    pack.set_str(lt::settings_pack::listen_interfaces, "127.0.0.1:0");
    lt::session leecher(lt::session_params(std::move(pack)));
    lt::add_torrent_params params;
    // `ti` wants a non-const object while the sample holds a const one, hence the copy.
    params.ti = std::make_shared<lt::torrent_info>(*sample.info);
    params.save_path = (work_.path() / "leecher").string();
    const lt::torrent_handle downloading = leecher.add_torrent(std::move(params));
    // The peer is named by address and port, so the transfer does not wait for any peer discovery.
    downloading.connect_peer({lt::make_address_v4("127.0.0.1"), session->listen_port()});
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!downloading.status().is_seeding && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(downloading.status().is_seeding);
    for (const auto& file : sample.files)
        EXPECT_EQ(testsupport::readFile(work_.path() / "leecher" / "_1.0" / file.path), file.data);
}

TEST_F(TorrentSessionTest, UnusableTorrentStartsNoSession) {
    releaseTorrentSession();
    // Without torrent info the start must report failure and leave no half-made session behind.
    EXPECT_FALSE(startSeedingSession(nullptr, ".", LauncherSettings{}));
    EXPECT_EQ(torrentSession(), nullptr);
}

}  // namespace
}  // namespace launcher
