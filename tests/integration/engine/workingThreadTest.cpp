// The update worker's states that need no torrent against nginx: the ready state re-asking a
// closed server at most every 5 seconds (on a test clock), a failed data check turning into a
// full download, the launcher replaced by the updater only checking its data, finishing, and
// the forced mode's return when ready.
#include "engine/workingThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "patchTestSupport.h"
#include "support/nginxServer.h"

namespace {

using namespace enginetest;
using namespace std::chrono_literals;
using launcher::UpdateState;

const std::string kDigest = "0123456789ABCDEF0123456789ABCDEF";

class WorkingThreadTest : public ::testing::Test, public EngineFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(nginx_.running()) << nginx_.errorLog();
        engine().updates.baseAddress = nginx_.baseAddress();
        engine().torrentsAddress = nginx_.baseAddress() + "torrents/";
        textTable().set("status_checking_data", u"Checking");
        textTable().set("status_checking_success", u"Checked");
        textTable().set("status_downloading_full_version", u"Downloading the game");
        ASSERT_TRUE(installed().setName("1.0"));
        ASSERT_TRUE(Md5Digest::fromHex(kDigest, installed().digest));
        options_.readyPoll = 5ms;
        options_.clock = [this] {
            return clock_.load();
        };
    }

    // Requests of the access log whose request line contains `text`.
    std::size_t requests(const std::string& text) const {
        std::size_t count = 0;
        for (const std::string& line : nginx_.accessLog())
            count += line.find(text) != std::string::npos;
        return count;
    }
    bool waitFor(const std::function<bool()>& condition) const {
        for (int i = 0; i < 500 && !condition(); ++i)
            std::this_thread::sleep_for(10ms);
        return condition();
    }
    std::uint32_t runWorker() { return launcher::WorkingThread(engine(), options_, &report_); }

    TempFolder server_;
    testsupport::NginxServer nginx_{server_.path()};
    launcher::WorkerOptions options_;
    launcher::WorkerReport report_;
    std::atomic<std::int64_t> clock_{1000};
};

TEST_F(WorkingThreadTest, ReadyReasksClosedServersAtMostEveryFiveSeconds) {
    writeFile(server_.path() / "roreravuru.exe.md5", kDigest + "@");
    writeFile(server_.path() / "1.0", "\r\n" + kDigest);
    progress().updateState = UpdateState::ready;
    progress().playAllowed = false;
    progress().readyToPlay = true;
    progress().applyPlayControls(true);  // as start-up leaves it: play disabled while closed
    auto worker = std::async(std::launch::async, [this] { return runWorker(); });

    const auto checksumAsks = [this] {
        return requests("GET /roreravuru.exe.md5");
    };
    ASSERT_TRUE(waitFor([&] { return checksumAsks() == 1; }));
    struct Step {
        std::int64_t clock;
        std::size_t asks;
    };
    // 4 seconds later: nothing; 5: once more; a clock gone backwards waits.
    for (const Step& step : {Step{1004, 1}, Step{1005, 2}, Step{1009, 2}, Step{900, 2}}) {
        clock_ = step.clock;
        if (step.asks > checksumAsks()) {
            EXPECT_TRUE(waitFor([&] { return checksumAsks() == step.asks; })) << step.clock;
        } else {
            std::this_thread::sleep_for(100ms);
            EXPECT_EQ(checksumAsks(), step.asks) << step.clock;
        }
        EXPECT_FALSE(progress().playAllowed.load());
        EXPECT_FALSE(progress().button(launcher::ButtonId::play).enabled.load());
    }
    EXPECT_EQ(requests("GET /1.0"), 0u);

    // The servers open again: the update information is asked and play enabled.
    writeFile(server_.path() / "roreravuru.exe.md5", kDigest);
    clock_ = 1010;
    ASSERT_TRUE(waitFor([&] { return progress().button(launcher::ButtonId::play).enabled.load(); }));
    EXPECT_EQ(requests("GET /1.0"), 1u);
    EXPECT_EQ(progress().updateState.load(), UpdateState::ready);
    progress().shutdownRequested = true;
    ASSERT_EQ(worker.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(worker.get(), launcher::workerResultEnded);
    EXPECT_TRUE(messages().empty());
}

TEST_F(WorkingThreadTest, FailedDataCheckStartsTheFullDownload) {
    struct Case {
        const char* label;
        UpdateState start;
        bool startedByUpdater;
        bool latestPublished;
    };
    for (const Case& c :
         {Case{"check-data command", UpdateState::dataCheck, false, false},
          Case{"launcher just replaced by the updater", UpdateState::selfUpdate, true, true}}) {
        SCOPED_TRACE(c.label);
        writeFile(root() / "kvver.txt", versionFileText("1.0", installed().digest));
        writeFile(root() / ".toc", "not a table");
        if (c.latestPublished)
            writeFile(server_.path() / "latest.version", versionFileText("2.0", installed().digest));
        progress().updateState = c.start;
        progress().startedByUpdater = c.startedByUpdater;
        progress().readyToPlay = true;
        progress().applyPlayControls(true);
        const std::size_t fullAsks = requests("GET /torrents/_1.0.torrent");

        EXPECT_EQ(runWorker(), launcher::workerResultEnded);
        EXPECT_FALSE(fs::exists(root() / ".toc"));
        EXPECT_FALSE(progress().readyToPlay.load());
        EXPECT_FALSE(progress().button(launcher::ButtonId::play).enabled.load());
        EXPECT_FALSE(progress().button(launcher::ButtonId::checkData).enabled.load());
        EXPECT_EQ(requests("GET /roreravuru.exe?"), 0u);
        // Neither version has a full torrent on this server: the download ends the launcher.
        EXPECT_EQ(requests("GET /torrents/_1.0.torrent"), fullAsks + 1);
        EXPECT_EQ(messages().back(), "Wrong update info");
        EXPECT_TRUE(ui().closeRequested());
        EXPECT_TRUE(progress().button(launcher::ButtonId::close).enabled.load());
        if (c.latestPublished) {
            // Re-based on the newest version, which is saved before its torrent is asked for.
            EXPECT_EQ(requests("GET /torrents/_2.0.torrent"), 1u);
            EXPECT_EQ(readFile(root() / "kvver.txt"), versionFileText("2.0", installed().digest));
        }
    }
}

TEST_F(WorkingThreadTest, FinishingBecomesReadyAndTheForcedModeReturns) {
    const std::string updater = "#!/bin/sh\n";
    writeFile(server_.path() / "zozuzured.exe", updater);
    writeFile(server_.path() / "zozuzured.exe.md5", md5HexOf(updater));
    writeFile(root() / "zozuzured.exe", updater);
    progress().updateState = UpdateState::finishing;
    progress().setStatusText(u"busy");
    options_.returnWhenReady = true;
    EXPECT_EQ(runWorker(), launcher::workerResultEnded);
    EXPECT_TRUE(report_.reachedReady);
    EXPECT_FALSE(report_.updaterStarted);
    EXPECT_EQ(progress().updateState.load(), UpdateState::ready);
    EXPECT_TRUE(progress().readyToPlay.load());
    EXPECT_EQ(progress().statusText(), u"");
    EXPECT_EQ(progress().total.load(), launcher::ProgressState::noTransfer);
    EXPECT_TRUE(messages().empty());

    // The forced mode never waits in the states nobody would move it out of.
    for (UpdateState state : {UpdateState::ready, UpdateState::undecided}) {
        progress().updateState = state;
        EXPECT_EQ(runWorker(), launcher::workerResultEnded);
    }
    progress().updateState = UpdateState::ready;
    progress().shutdownRequested = true;
    options_.returnWhenReady = false;
    EXPECT_EQ(runWorker(), launcher::workerResultEnded);
}

}  // namespace
