// Whole launcher runs: instance control, the rights restart, the connectivity messages, the
// forced mode's log and exit codes, and starting the client.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <thread>

#include "config/textEncoding.h"
#include "config/textTable.h"
#include "contract/exitCodes.h"
#include "e2e/launcher/launcherRun.h"
#include "platform/namedMutex.h"

namespace startuptest {
namespace {

using namespace std::chrono_literals;

std::string text(std::string_view key) {
    static const bool loaded = [] {
        load(textTable());
        return true;
    }();
    (void)loaded;
    std::string value = utf16ToUtf8(lookup(textTable(), key));
    EXPECT_FALSE(value.empty()) << key;
    return value;
}

// -1 as a process exit status.
constexpr int exitReported = contract::launcherExit::reported & 0xFF;

// A launcher branded for an update server that does not answer.
struct DownServerLauncher {
    explicit DownServerLauncher(bool internetUp) {
        const std::string probe = internetUp ? ServedRelease::instance().address() : closedAddress();
        brandLauncher(deploymentConfig(closedAddress(), probe), launcher());
    }
    fs::path launcher() const { return folder.path() / "roreravuru.exe"; }
    TempFolder folder;
};

TEST(SecondLauncher, RefusedWithTheReasonTheMutexesGive) {
    struct Case {
        const char* name;
        bool client;
        bool shuttingDown;
        const char* key;
    };
    const Case cases[] = {
        {"another launcher", false, false, "error_already_launched"},
        {"a launcher shutting down", false, true, "error_launcher_is_shutting_down"},
        {"the client", true, false, "error_client_running"},
        {"the client and a launcher shutting down", true, true, "error_client_running"},
    };
    DownServerLauncher launcher(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::NamedMutex guard, client, shutdown;
        ASSERT_EQ(guard.create("Global\\ROReravuruGuardMutex"), platform::MutexCreate::Created);
        if (c.client) {
            ASSERT_EQ(client.create("Global\\KVClientMutex"), platform::MutexCreate::Created);
        }
        if (c.shuttingDown) {
            ASSERT_EQ(shutdown.create("Global\\ROReravuruShutdownMutex"), platform::MutexCreate::Created);
        }
        std::string output;
        EXPECT_EQ(runToEnd(launcher.launcher(), {}, launcher.folder.path(), output), exitReported);
        EXPECT_NE(output.find(text(c.key)), std::string::npos) << output;
    }
}

TEST(SecondLauncher, RefusedWhileTheFirstRunsAndLeavesItsLogAlone) {
    TempFolder folder;
    ServedRelease::instance().install(folder.path());
    const fs::path log = folder.path() / "roreravuru.log";
    ChildProcess first(folder.path() / "roreravuru.exe", {"/LOG"}, folder.path());
    ASSERT_TRUE(waitForLog(log, "Current update state: 7", 30s)) << first.output();

    TempFolder other;
    ServedRelease::instance().copyLauncherFiles(other.path());
    // From its own folder, and from the running one's, where it would empty the running log.
    for (const fs::path& secondFolder : {other.path(), folder.path()}) {
        SCOPED_TRACE(secondFolder.string());
        const std::string logBefore = readFile(log);
        std::string output;
        EXPECT_EQ(runToEnd(secondFolder / "roreravuru.exe", {"/LOG"}, secondFolder, output), exitReported);
        EXPECT_NE(output.find(text("error_already_launched")), std::string::npos) << output;
        EXPECT_EQ(readFile(log).substr(0, logBefore.size()), logBefore);
    }

    first.send("close");
    EXPECT_EQ(first.wait(30s), 0) << first.output();
}

TEST(ForcedMode, LeavesTheLogAlone) {
    DownServerLauncher launcher(false);
    const fs::path log = launcher.folder.path() / "roreravuru.log";
    std::string output;
    EXPECT_EQ(runToEnd(launcher.launcher(), {"/forceupdate", "/LOG"}, launcher.folder.path(), output),
              exitReported);
    EXPECT_FALSE(fs::exists(log));

    writeFile(log, "the log of an earlier run\n");
    EXPECT_EQ(runToEnd(launcher.launcher(), {"/forceupdate"}, launcher.folder.path(), output), exitReported);
    EXPECT_EQ(readFile(log), "the log of an earlier run\n");

    // Without the forced mode the log is started (and the earlier one emptied).
    EXPECT_EQ(runToEnd(launcher.launcher(), {}, launcher.folder.path(), output), exitReported);
    EXPECT_EQ(readFile(log).find("the log of an earlier run"), std::string::npos);
}

// A script sees these codes; --help names each one the forced mode can end with.
TEST(ExitCodes, HelpListsEveryCode) {
    DownServerLauncher launcher(false);
    std::string output;
    EXPECT_EQ(runToEnd(launcher.launcher(), {"/forceupdate", "--help"}, launcher.folder.path(), output), 0);
    for (const int code : {contract::launcherExit::ok, contract::launcherExit::elevationFailed,
                           contract::launcherExit::forcedUpdateFailed, exitReported}) {
        EXPECT_NE(output.find("\n  " + std::to_string(code) + " "), std::string::npos) << code << "\n"
                                                                                       << output;
    }
    EXPECT_FALSE(fs::exists(launcher.folder.path() / "kvver.txt"));
}

// pkexec replaced by a script that records its arguments, one per line, and exits with
// $PKEXEC_EXIT (126 is a dismissed prompt).
class ElevationTest : public ::testing::Test {
protected:
    void SetUp() override {
        writeFile(bin.path() / "pkexec",
                  "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$PKEXEC_RECORD\"\nexit ${PKEXEC_EXIT:-0}\n");
        fs::permissions(bin.path() / "pkexec", fs::perms::owner_all);
    }
    int run(const std::vector<std::string>& arguments, int pkexecExit, std::string& output) {
        const std::map<std::string, std::string> environment{
            {"PATH", bin.path().string() + ":" + std::string(std::getenv("PATH"))},
            {"PKEXEC_RECORD", record().string()},
            {"PKEXEC_EXIT", std::to_string(pkexecExit)}};
        return runToEnd(launcher.launcher(), arguments, launcher.folder.path(), output, environment);
    }
    fs::path record() const { return bin.path() / "record"; }

    TempFolder bin;
    DownServerLauncher launcher{false};
};

TEST_F(ElevationTest, RestartsWithAdminBlankedAndBypassAdded) {
    std::string output;
    EXPECT_EQ(run({"/admin", "/LOG"}, 0, output), 0) << output;
    EXPECT_EQ(readFile(record()), launcher.launcher().string() + "\n/LOG\n/bypassadmin\n");
    EXPECT_NE(readFile(launcher.folder.path() / "roreravuru.log").find("Restart as admin"),
              std::string::npos);
}

TEST_F(ElevationTest, ReadOnlyProbeFileMakesTheFolderUnwritable) {
    writeFile(launcher.folder.path() / "test", "");
    ::chmod((launcher.folder.path() / "test").c_str(), 0444);
    std::string output;
    EXPECT_EQ(run({"/LOG"}, 0, output), 0) << output;
    EXPECT_EQ(readFile(record()), launcher.launcher().string() + "\n/LOG\n/bypassadmin\n");
}

TEST_F(ElevationTest, DismissedPromptEndsWithOneAndNoMessage) {
    std::string output;
    EXPECT_EQ(run({"/admin"}, 126, output), 1);
    EXPECT_TRUE(fs::exists(record()));
    EXPECT_EQ(output.find(text("error_launch")), std::string::npos) << output;
}

TEST_F(ElevationTest, ElevatedLauncherDoesNotAskAgain) {
    writeFile(launcher.folder.path() / "test", "");
    ::chmod((launcher.folder.path() / "test").c_str(), 0444);
    std::string output;
    // It goes on to the (unreachable) server instead of restarting.
    EXPECT_EQ(run({"/bypassadmin"}, 0, output), exitReported);
    EXPECT_FALSE(fs::exists(record()));
    EXPECT_NE(output.find(text("error_noinet")), std::string::npos) << output;
}

TEST(Connectivity, MessagesWhenTheServerIsDown) {
    struct Case {
        const char* name;
        bool internetUp;
        bool versionFile;
        const char* key;
        int exitCode;
    };
    const Case cases[] = {
        {"no internet", false, true, "error_noinet", exitReported},
        {"server down, installed version unknown", true, false, "error_connect", exitReported},
        // Playable without an update; the forced mode cannot bring anything up to date.
        {"server down, installed version known", true, true, "error_connect_continue", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DownServerLauncher launcher(c.internetUp);
        if (c.versionFile)
            writeFile(launcher.folder.path() / "kvver.txt", "1.0.0\r\n00112233445566778899AABBCCDDEEFF");
        std::string output;
        EXPECT_EQ(runToEnd(launcher.launcher(), {"/forceupdate"}, launcher.folder.path(), output),
                  c.exitCode);
        EXPECT_NE(output.find(text(c.key)), std::string::npos) << output;
        if (c.exitCode == 3) {
            EXPECT_NE(output.find("Failed to force update. Code: 0x00000000"), std::string::npos);
        }
    }
}

// A launcher branded for a live server that holds no release, only a root page.
struct EmptyServerLauncher {
    EmptyServerLauncher() {
        writeFile(tree.path() / "index.html", "up");
        brandLauncher(deploymentConfig(server.address(), server.address()), launcher());
    }
    fs::path launcher() const { return folder.path() / "roreravuru.exe"; }
    TempFolder tree;
    testsupport::NginxServer server{tree.path()};
    TempFolder folder;
};

TEST(Connectivity, ServerWithoutTheNewestVersion) {
    // The server answers, but has no "latest.version": nothing to install from.
    EmptyServerLauncher launcher;
    ASSERT_TRUE(launcher.server.running()) << launcher.server.errorLog();
    std::string output;
    EXPECT_EQ(runToEnd(launcher.launcher(), {"/forceupdate", "/ar"}, launcher.folder.path(), output),
              exitReported);
    EXPECT_NE(output.find(text("error_connect")), std::string::npos) << output;
    EXPECT_FALSE(fs::exists(launcher.folder.path() / "kvver.txt"));
}

TEST(Connectivity, ErrorPageForTheChecksumContinuesWithoutTheServer) {
    // nginx answers the missing checksum with a 404 page far longer than 32 characters.
    EmptyServerLauncher launcher;
    ASSERT_TRUE(launcher.server.running()) << launcher.server.errorLog();
    writeFile(launcher.folder.path() / "kvver.txt", "1.0.0\r\n00112233445566778899AABBCCDDEEFF");
    std::string output;
    EXPECT_EQ(runToEnd(launcher.launcher(), {"/forceupdate"}, launcher.folder.path(), output), 3);
    EXPECT_NE(output.find(text("error_connect_continue")), std::string::npos) << output;
    EXPECT_FALSE(fs::exists(launcher.folder.path() / "localupdates"));
}

TEST(Connectivity, MaintenanceAnswerEndsTheStartWithZero) {
    TempFolder tree;
    const auto now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    writeFile(tree.path() / "roreravuru.exe.md5", "@" + std::to_string(now - 5 * 60 - 10));
    testsupport::NginxServer server(tree.path());
    ASSERT_TRUE(server.running()) << server.errorLog();
    TempFolder folder;
    brandLauncher(deploymentConfig(server.address(), server.address()), folder.path() / "roreravuru.exe");
    std::string output;
    EXPECT_EQ(runToEnd(folder.path() / "roreravuru.exe", {}, folder.path(), output), 0);
    std::string expected = text("error_server_updating");
    expected.replace(expected.find("<minutes>"), 9, "5");
    EXPECT_NE(output.find(expected), std::string::npos) << output;
    EXPECT_NE(readFile(folder.path() / "roreravuru.log").find("Answer: @"), std::string::npos);
}

TEST(ForcedMode, InstallsIntoAnEmptyFolderAndFindsItCurrentAfterwards) {
    TempFolder folder;
    ServedRelease& release = ServedRelease::instance();
    release.copyLauncherFiles(folder.path());
    std::string output;
    ASSERT_EQ(runToEnd(folder.path() / "roreravuru.exe", {"/forceupdate"}, folder.path(), output), 0)
        << output;
    EXPECT_EQ(readFile(folder.path() / "kvver.txt").substr(0, 5), release.versionName());
    EXPECT_TRUE(fs::exists(folder.path() / ".toc"));
    EXPECT_NE(output.find("Ready: version 1.0.0"), std::string::npos) << output;
    // A second run has nothing to do.
    ASSERT_EQ(runToEnd(folder.path() / "roreravuru.exe", {"/forceupdate"}, folder.path(), output), 0)
        << output;
}

// The client started through the play command of the headless window.
class ClientStart : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        installation = new TempFolder;
        ServedRelease::instance().install(installation->path());
    }
    static void TearDownTestSuite() {
        delete installation;
        installation = nullptr;
    }
    fs::path folder() const { return installation->path(); }
    fs::path log() const { return folder() / "roreravuru.log"; }
    // Ends a client left running and waits until its mutex is gone.
    void TearDown() override {
        writeFile(folder() / "vodaza.exit", "");
        for (int i = 0; i < 250 && platform::namedMutexExists("Global\\KVClientMutex"); ++i)
            std::this_thread::sleep_for(20ms);
        fs::remove(folder() / "vodaza.exit");
        fs::remove(folder() / "vodaza.commandline");
    }
    static TempFolder* installation;
};
TempFolder* ClientStart::installation = nullptr;

TEST_F(ClientStart, CommandLineCarriesTheLauncherSwitches) {
    struct Case {
        const char* command;
        std::vector<std::string> arguments;
        const char* clientLine;
    };
    const Case cases[] = {
        {"play", {"/LOG"}, "/bylauncher /LOG /place RU"},
        {"play min", {"/LOG"}, "/bylauncher /min_graphics /LOG /place RU"},
        {"play def", {"/LOG", "/nofirewall"}, "/bylauncher /def_graphics /LOG /nofirewall /place RU"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        ChildProcess launcher(folder() / "roreravuru.exe", c.arguments, folder());
        launcher.send(c.command);
        EXPECT_EQ(launcher.wait(60s), 0) << launcher.output();
        EXPECT_EQ(readFile(folder() / "vodaza.commandline"), std::string(c.clientLine) + "\n");
        TearDown();
    }
}

TEST_F(ClientStart, ClientThatEndsAtOnceIsLoggedAndTheLauncherStays) {
    ChildProcess launcher(folder() / "roreravuru.exe", {"/LOG"}, folder(),
                          {{"VODAZA_RUN_MS", "0"}, {"VODAZA_EXIT_CODE", "5"}});
    launcher.send("play");
    ASSERT_TRUE(waitForLog(log(), "Process initialization failed with error code: 0x00000005", 30s))
        << launcher.output();
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(launcher.running());
    launcher.send("close");
    EXPECT_EQ(launcher.wait(30s), 0) << launcher.output();
}

}  // namespace
}  // namespace startuptest
