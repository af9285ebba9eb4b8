// The update worker, headless, against nginx serving a release that velmora-publish made from
// its sample game (three versions, plus a file rewritten so much per step that its deltas cost
// more than the whole file, and one patched and then deleted): a full download into an empty
// folder, a one-step and a two-step patch update, a shutdown in the middle of the installation
// resumed by the next run, and an archive held open stopping the installation untouched.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "archive/tableOfContents.h"
#include "integration/engine/patchTestSupport.h"
#include "engine/dataCheck.h"
#include "engine/patchJournal.h"
#include "engine/workingThread.h"
#include "platform/files.h"
#include "support/agreeableUi.h"
#include "support/generatedData.h"
#include "support/nginxServer.h"
#include "support/publisherRun.h"
#include "support/sampleSources.h"

namespace {

using namespace enginetest;
using namespace std::chrono_literals;
using launcher::UpdateState;
using testsupport::generatedData;

const char* const kVersions[] = {"1.0.0", "1.1.0", "1.2.0"};

std::string lines(const std::string& word, int count) {
    std::string out;
    for (int i = 0; i < count; ++i)
        out += word + " " + std::to_string(i * 7919 % 1000) + "\n";
    return out;
}

// Every file below `folder` (relative '/' path -> content), leaving out what is not game data.
std::map<std::string, std::string> gameSnapshot(const fs::path& folder) {
    static const std::set<std::string> skipped = {".toc", "kvver.txt", "zozuzured.exe"};
    std::map<std::string, std::string> out;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
        const std::string path = fs::relative(it->path(), folder).generic_string();
        if (it->is_directory() && (path == "patches" || path == "localupdates")) {
            it.disable_recursion_pending();
            continue;
        }
        if (!it->is_regular_file() || skipped.contains(path))
            continue;
        // An archive rebuilt by a patch is stored differently (compression, padding) but holds
        // the same entries: its verified TOC identity stands for its content.
        Archive archive;
        if (path.ends_with(".af") && readArchive(it->path(), archive, true) &&
            verifyArchiveContents(archive)) {
            out[path] = "archive " + archive.header.tocIdentity.toHex();
        } else {
            out[path] = readFile(it->path());
        }
    }
    return out;
}

// The paths whose content differs between two snapshots, or that only one of them has.
std::vector<std::string> differences(const std::map<std::string, std::string>& actual,
                                     const std::map<std::string, std::string>& expected) {
    std::vector<std::string> out;
    for (const auto& [path, content] : actual) {
        const auto other = expected.find(path);
        if (other == expected.end())
            out.push_back("extra " + path);
        else if (other->second != content)
            out.push_back("differs " + path);
    }
    for (const auto& [path, content] : expected) {
        if (!actual.contains(path))
            out.push_back("missing " + path);
    }
    return out;
}

// Sets shutdownRequested after `files` files of the installation were started.
class StopDuringInstallation final : public testsupport::AgreeableUi {
public:
    StopDuringInstallation(launcher::ProgressState& progress, int files)
        : progress_(progress), files_(files) {}
    void showMessage(std::u16string_view, launcher::MessageIcon, std::u16string_view) override { ++messages; }
    void repaint(uint32_t flags) override {
        if ((flags & launcher::repaintStatus) != 0)
            installing_ = progress_.statusText().starts_with(u"Installing");
        if (installing_ && (flags & launcher::repaintProgress) != 0 && ++repaints_ == files_ + 1)
            progress_.shutdownRequested = true;
    }
    int messages = 0;

private:
    launcher::ProgressState& progress_;
    int files_;
    bool installing_ = false;
    int repaints_ = 0;
};

// The files the download left below "patches/", as the installation begins (a finished
// installation removes them).
// The patch files downloaded when the installation begins: those whose bytes equal the served
// file. Pieces that straddle a wanted file write their share into the unwanted neighbour, so a
// file's presence alone says nothing.
class WatchDownloadedPatches final : public testsupport::AgreeableUi {
public:
    WatchDownloadedPatches(launcher::ProgressState& progress, fs::path root, fs::path torrents)
        : progress_(progress), root_(std::move(root)), torrents_(std::move(torrents)) {}
    void showMessage(std::u16string_view, launcher::MessageIcon, std::u16string_view) override { ++messages; }
    void repaint(uint32_t flags) override {
        if ((flags & launcher::repaintStatus) == 0 || seen_ ||
            !progress_.statusText().starts_with(u"Installing"))
            return;
        seen_ = true;
        for (const auto& entry : fs::recursive_directory_iterator(root_ / "patches")) {
            if (!entry.is_regular_file())
                continue;
            const fs::path inPatches = fs::relative(entry.path(), root_ / "patches");
            const std::string torrent = inPatches.begin()->string();
            const fs::path served = torrents_ / torrent / torrent / fs::relative(inPatches, torrent);
            if (fs::exists(served) && readFile(served) == readFile(entry.path()))
                downloaded.insert(fs::relative(entry.path(), root_).generic_string());
        }
    }
    std::set<std::string> downloaded;
    int messages = 0;

private:
    launcher::ProgressState& progress_;
    fs::path root_;
    fs::path torrents_;
    bool seen_ = false;
};

class UpdateEngineTest : public ::testing::Test, public EngineFixture {
protected:
    static void SetUpTestSuite() {
        work_ = new TempFolder();
        const fs::path games = work_->path() / "games";
        const testsupport::ReleasePrograms programs = testsupport::builtPrograms();
        std::string output;
        ASSERT_TRUE(testsupport::runPublisher(
            programs, {"sample", games.string(), "--versions", "3", "--size", "2000000"}, work_->path(),
            output))
            << output;
        // 400 KB of which 90 % is new in every step: each delta pays, two of them do not.
        const std::string head = generatedData(40000, 1);
        for (int v = 0; v < 3; ++v) {
            writeFile(games / kVersions[v] / "extra/big.bin", head + generatedData(360000, 10 + v));
        }
        writeFile(games / "1.0.0/extra/temp.txt", lines("temporary", 2000));
        writeFile(games / "1.1.0/extra/temp.txt", lines("temporary", 2000) + "one more line\n");
        const fs::path launcherFiles = work_->path() / "launcher";
        testsupport::writeStandInLauncherFiles(launcherFiles);
        std::vector<std::string> release{"release", (work_->path() / "tree").string()};
        for (const char* v : kVersions)
            release.push_back((games / v).string());
        release.insert(release.end(), {"--launcher-files", launcherFiles.string()});
        ASSERT_TRUE(testsupport::runPublisher(programs, release, work_->path(), output)) << output;
        nginx_ = new testsupport::NginxServer(work_->path() / "tree");
        ASSERT_TRUE(nginx_->running()) << nginx_->errorLog();
    }
    static void TearDownTestSuite() {
        delete nginx_;
        delete work_;
    }

    void SetUp() override {
        ASSERT_NE(nginx_, nullptr);
        engine().updates.baseAddress = nginx_->baseAddress();
        engine().torrentsAddress = nginx_->baseAddress() + "torrents/";
        engine().torrentPassInterval = 200ms;
        textTable().set("status_downloading_full_version", u"Downloading the game");
        textTable().set("status_gathering_update_info", u"Gathering");
        options_.returnWhenReady = true;
    }

    static fs::path tree() { return work_->path() / "tree"; }
    static fs::path fullContent(const std::string& version) {
        return tree() / "torrents" / ("_" + version) / ("_" + version);
    }

    // The record of a published version: its name and the digest its update information gives.
    static launcher::ClientVersionInfo published(const std::string& version) {
        launcher::ClientVersionInfo info, record;
        EXPECT_TRUE(launcher::parseVersionText(readFile(tree() / version), info));
        EXPECT_TRUE(record.setName(version));
        record.digest = info.digest;
        return record;
    }

    // An installation of `version` as a full download leaves it, with its update information
    // asked (start-up's work before the worker starts in state 4).
    void installVersion(const std::string& version) {
        fs::copy(fullContent(version), root(),
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        gameFiles().clear();
        for (const auto& [path, content] : gameSnapshot(root()))
            gameFiles().push_back(GameVersion::gamePath(path));
        installed() = published(version);
        ASSERT_TRUE(launcher::writeVersionFile(installed(), (root() / "kvver.txt").string()));
        ASSERT_TRUE(launcher::parseVersionText(readFile(tree() / version), server()));
        progress().updateState = UpdateState::gatherAndDownload;
    }

    std::uint32_t runWorker() { return launcher::WorkingThread(engine(), options_, &report_); }

    // The folder holds exactly `version`, recorded in "kvver.txt" and verified by a full check.
    void expectVersion(const std::string& version) {
        EXPECT_EQ(differences(gameSnapshot(root()), gameSnapshot(fullContent(version))),
                  std::vector<std::string>{});
        launcher::ClientVersionInfo recorded;
        ASSERT_TRUE(launcher::readVersionFile(recorded, (root() / "kvver.txt").string()));
        EXPECT_TRUE(recorded == published(version));
        EXPECT_TRUE(installed() == published(version));
        std::vector<std::u16string> files;
        launcher::DataCheckContext check{root(), recorded.digest, progress(), files};
        EXPECT_TRUE(launcher::checkData(true, check));
        EXPECT_TRUE(report_.reachedReady);
        EXPECT_TRUE(progress().readyToPlay.load());
        EXPECT_TRUE(messages().empty()) << messages().front();
    }

    static TempFolder* work_;
    static testsupport::NginxServer* nginx_;
    launcher::WorkerOptions options_;
    launcher::WorkerReport report_;
};

TempFolder* UpdateEngineTest::work_ = nullptr;
testsupport::NginxServer* UpdateEngineTest::nginx_ = nullptr;

TEST_F(UpdateEngineTest, FullDownloadIntoAnEmptyFolder) {
    installed() = published("1.2.0");
    ASSERT_TRUE(launcher::writeVersionFile(installed(), (root() / "kvver.txt").string()));
    progress().updateState = UpdateState::fullDownload;
    EXPECT_EQ(runWorker(), launcher::workerResultEnded);
    expectVersion("1.2.0");
    EXPECT_EQ(readFile(root() / "zozuzured.exe"), "updater build 1");  // the updater made current
}

TEST_F(UpdateEngineTest, OneStepUpdate) {
    installVersion("1.1.0");
    EXPECT_EQ(runWorker(), launcher::workerResultEnded);
    expectVersion("1.2.0");
}

TEST_F(UpdateEngineTest, TwoStepUpdate) {
    const fs::path firstStep = tree() / "torrents/1.0.0-1.1.0/1.0.0-1.1.0";
    ASSERT_TRUE(fs::exists(firstStep / "extra/big.bin.delta"));
    ASSERT_TRUE(fs::exists(firstStep / "extra/temp.txt.delta"));
    ASSERT_TRUE(fs::exists(tree() / "torrents/1.1.0-1.2.0/1.1.0-1.2.0/extra/temp.txt.deleted"));
    installVersion("1.0.0");
    WatchDownloadedPatches watcher(progress(), root(), tree() / "torrents");
    progress().setUi(&watcher);
    EXPECT_EQ(runWorker(), launcher::workerResultEnded);
    expectVersion("1.2.0");
    EXPECT_EQ(watcher.messages, 0);
    // The chain of big.bin costs more than the file: only the whole file was fetched.
    const std::set<std::string>& fetched = watcher.downloaded;
    EXPECT_FALSE(fetched.contains("patches/1.0.0-1.1.0/extra/big.bin.delta"));
    EXPECT_TRUE(fetched.contains("patches/_1.2.0/extra/big.bin"));
    // temp.txt, patched by the first step and deleted by the second, is deleted. (Its small delta
    // is not wanted, but may still arrive whole inside a piece it shares with a wanted file.)
    EXPECT_FALSE(fs::exists(root() / "extra/temp.txt"));
    // Installed, the downloads are gone.
    EXPECT_TRUE(fs::is_empty(root() / "patches"));
}

TEST_F(UpdateEngineTest, ShutdownDuringInstallationIsResumedByTheNextRun) {
    for (const char* from : {"1.1.0", "1.0.0"}) {
        SCOPED_TRACE(from);
        installVersion(from);
        StopDuringInstallation stopper(progress(), 4);
        progress().setUi(&stopper);
        EXPECT_EQ(runWorker(), launcher::workerResultEnded);
        EXPECT_FALSE(report_.reachedReady);
        EXPECT_EQ(stopper.messages, 0);
        const fs::path parked = root() / launcher::parkedJournalFileName;
        ASSERT_TRUE(fs::exists(parked));
        EXPECT_FALSE(fs::exists(root() / launcher::journalFileName));
        EXPECT_TRUE(installed() == published(from));

        // The next start: a parked journal is resumed without a question, in state 5.
        progress().setUi(&ui());
        progress().shutdownRequested = false;
        ASSERT_TRUE(launcher::readJournalFile(parked, options_.pendingJournal));
        fs::rename(parked, root() / launcher::journalFileName);
        progress().updateState = UpdateState::installPatches;
        EXPECT_EQ(runWorker(), launcher::workerResultEnded);
        expectVersion("1.2.0");
        EXPECT_FALSE(fs::exists(root() / launcher::journalFileName));
    }
}

TEST_F(UpdateEngineTest, ArchiveHeldByTheClientStopsTheInstallationUntouched) {
    std::string changed;
    for (const auto& [path, content] : gameSnapshot(tree() / "torrents/1.1.0-1.2.0/1.1.0-1.2.0")) {
        if (path.ends_with(".af.delta")) {
            changed = path.substr(0, path.size() - 6);
            break;
        }
    }
    ASSERT_FALSE(changed.empty());
    installVersion("1.1.0");
    const auto before = gameSnapshot(root());
    auto held = platform::File::open(root() / changed, platform::Access::Read,
                                     platform::Disposition::OpenExisting, platform::ShareRead);
    ASSERT_TRUE(held);
    EXPECT_EQ(runWorker(), launcher::workerResultEnded);
    std::string named = changed;
    std::replace(named.begin(), named.end(), '/', '\\');
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0], "Close the game: " + named + " is in use");
    EXPECT_TRUE(ui().closeRequested());
    EXPECT_EQ(differences(gameSnapshot(root()), before), std::vector<std::string>{});
    // The journal stays, so the next start offers to continue.
    EXPECT_TRUE(fs::exists(root() / launcher::journalFileName));
}

}  // namespace
