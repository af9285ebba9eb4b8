// Whole launcher runs against signed and unsigned release trees served by nginx: a keyed
// launcher updating itself and the game, refusing a launcher or a version text that lacks a
// valid signature, and a launcher without a key working as it always did.
#include <gtest/gtest.h>

#include <thread>

#include "archive/md5.h"
#include "e2e/launcher/launcherRun.h"
#include "support/publisherRun.h"

namespace startuptest {
namespace {

using namespace std::chrono_literals;

// Each test publishes into its own tree, served from the start, since the launcher files carry
// the server's address.
class SignedReleaseTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        work_ = new TempFolder("velmora-signed");
        std::string output;
        ASSERT_TRUE(publisher({"sample", "game", "--versions", "2", "--size", "1M", "--seed", "7"}, output))
            << output;
        ASSERT_TRUE(publisher({"keygen", key().string()}, output)) << output;
    }
    static void TearDownTestSuite() {
        delete work_;
        work_ = nullptr;
    }
    void SetUp() override {
        fs::create_directories(tree());
        server_ = std::make_unique<testsupport::NginxServer>(tree());
        ASSERT_TRUE(server_->running()) << server_->errorLog();
    }

    static fs::path key() { return work_->path() / "studio.key"; }
    fs::path tree() const { return own_.path() / "tree"; }
    static bool publisher(const std::vector<std::string>& arguments, std::string& output) {
        return testsupport::runPublisher(testsupport::builtPrograms(), arguments, work_->path(), output);
    }

    // The launcher files of this server: keyed or not; `extraConfig` makes another launcher build.
    fs::path launcherFiles(const std::string& name, bool keyed, const std::string& extraConfig = {}) {
        const fs::path folder = own_.path() / name;
        std::vector<std::string> options;
        if (keyed)
            options = {"--public-key", key().string() + ".pub"};
        std::string output;
        EXPECT_TRUE(testsupport::writeLauncherFiles(
            testsupport::builtPrograms(),
            deploymentConfig(server_->address(), server_->address()) + extraConfig, folder, output, options))
            << output;
        return folder;
    }

    // velmora-publish release TREE VERSION [options], the version by its index in the sample.
    void release(int version, std::vector<std::string> options) {
        const std::string name = version == 0 ? "1.0.0" : "1.1.0";
        std::vector<std::string> arguments = {"release", tree().string(), name + "=game/" + name};
        arguments.insert(arguments.end(), options.begin(), options.end());
        std::string output;
        ASSERT_TRUE(publisher(arguments, output)) << output;
        writeFile(tree() / "index.html", "up\n");  // the internet probe's page
    }
    std::vector<std::string> signedWith(const fs::path& files) const {
        return {"--launcher-files", files.string(), "--signing-key", key().string()};
    }

    // A player's folder with the launcher files, brought to the served version by the forced mode.
    fs::path install(const fs::path& files) {
        const fs::path folder = own_.path() / "player";
        fs::create_directories(folder);
        for (const fs::directory_entry& entry : fs::directory_iterator(files))
            fs::copy_file(entry.path(), folder / entry.path().filename(),
                          fs::copy_options::overwrite_existing);
        std::string output;
        EXPECT_EQ(runToEnd(folder / "roreravuru.exe", {"/forceupdate"}, folder, output), 0) << output;
        return folder;
    }

    static std::string installedVersion(const fs::path& folder) {
        return readFile(folder / "kvver.txt").substr(0, 5);
    }

    static TempFolder* work_;
    TempFolder own_{"velmora-signed-tree"};
    std::unique_ptr<testsupport::NginxServer> server_;
};
TempFolder* SignedReleaseTest::work_ = nullptr;

TEST_F(SignedReleaseTest, KeyedLauncherUpdatesItselfAndTheGame) {
    const fs::path first = launcherFiles("first", true);
    release(0, signedWith(first));
    const fs::path player = install(first);
    ASSERT_EQ(installedVersion(player), "1.0.0");

    const fs::path second = launcherFiles("second", true, "help_url=http://help.example/\n");
    release(1, signedWith(second));
    std::string output;
    // The updater replaces the launcher and starts it again, still in the forced mode.
    ASSERT_EQ(runToEnd(player / "roreravuru.exe", {"/forceupdate"}, player, output), 0) << output;
    const std::string wanted = readFile(second / "roreravuru.exe");
    const auto deadline = std::chrono::steady_clock::now() + 90s;
    while ((installedVersion(player) != "1.1.0" || readFile(player / "roreravuru.exe") != wanted) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(100ms);
    EXPECT_EQ(installedVersion(player), "1.1.0");
    EXPECT_TRUE(readFile(player / "roreravuru.exe") == wanted);
    EXPECT_FALSE(fs::exists(player / "roreravuru.exe.sig"));
}

// Whoever replaces the served launcher can write a matching ".md5", but not its signature.
TEST_F(SignedReleaseTest, ReplacedLauncherWithMatchingChecksumIsRefusedAndTheGameStillUpdates) {
    const fs::path files = launcherFiles("files", true);
    release(0, signedWith(files));
    const fs::path player = install(files);
    release(1, {"--signing-key", key().string()});
    const std::string intruder = "#!/bin/sh\necho intruder\n";
    writeFile(tree() / "roreravuru.exe", intruder);
    writeFile(
        tree() / "roreravuru.exe.md5",
        md5Of(std::span(reinterpret_cast<const std::uint8_t*>(intruder.data()), intruder.size())).toHex());

    ChildProcess launcher(player / "roreravuru.exe", {"/LOG"}, player);
    const fs::path log = player / "roreravuru.log";
    EXPECT_TRUE(
        waitForLog(log, "Signature check failed for roreravuru.exe: the signature does not match", 30s))
        << launcher.output();
    ASSERT_TRUE(waitForLog(log, "Current update state: 7", 90s)) << launcher.output();
    launcher.send("close");
    EXPECT_EQ(launcher.wait(30s), 0) << launcher.output();
    EXPECT_EQ(readFile(player / "roreravuru.exe"), readFile(files / "roreravuru.exe"));
    EXPECT_FALSE(fs::exists(player / "localupdates" / "roreravuru.exe"));
    EXPECT_EQ(installedVersion(player), "1.1.0");
}

TEST_F(SignedReleaseTest, TamperedLatestVersionIsRefused) {
    const fs::path files = launcherFiles("files", true);
    release(0, signedWith(files));
    // Another version's data identity: well-formed, just not what the studio signed.
    writeFile(tree() / "latest.version", "1.0.0\r\nFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF");
    const fs::path player = own_.path() / "player";
    fs::create_directories(player);
    for (const fs::directory_entry& entry : fs::directory_iterator(files))
        fs::copy_file(entry.path(), player / entry.path().filename());
    std::string output;
    EXPECT_NE(runToEnd(player / "roreravuru.exe", {"/forceupdate"}, player, output), 0) << output;
    EXPECT_FALSE(fs::exists(player / "kvver.txt")) << output;
}

// The first step of a switch-over: signatures are published while players still have
// launchers without a key.
TEST_F(SignedReleaseTest, LauncherWithoutAKeyInstallsFromASignedTree) {
    const fs::path files = launcherFiles("files", false);
    release(0, signedWith(files));
    EXPECT_EQ(installedVersion(install(files)), "1.0.0");
}

TEST_F(SignedReleaseTest, KeyedLauncherRefusesToUpdateItselfFromAnUnsignedTree) {
    release(0, {"--launcher-files", launcherFiles("unkeyed", false).string()});
    const fs::path keyed = launcherFiles("keyed", true);
    const fs::path player = own_.path() / "player";
    fs::create_directories(player);
    for (const fs::directory_entry& entry : fs::directory_iterator(keyed))
        fs::copy_file(entry.path(), player / entry.path().filename());

    ChildProcess launcher(player / "roreravuru.exe", {"/LOG"}, player);
    EXPECT_TRUE(waitForLog(player / "roreravuru.log",
                           "Signature check failed for roreravuru.exe: no signature published", 30s))
        << launcher.output();
    // It may have closed itself already: nothing it could install is signed.
    if (launcher.running())
        launcher.send("close");
    (void)launcher.wait(30s);
    EXPECT_EQ(readFile(player / "roreravuru.exe"), readFile(keyed / "roreravuru.exe"));
    EXPECT_FALSE(fs::exists(player / "localupdates" / "roreravuru.exe"));
}

}  // namespace
}  // namespace startuptest
