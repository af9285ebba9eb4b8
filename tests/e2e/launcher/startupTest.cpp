// Whole launcher runs: instance control, the rights restart, the connectivity messages, the
// forced mode's log and exit codes, and starting the client.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "archive/md5.h"
#include "config/textEncoding.h"
#include "config/textTable.h"
#include "contract/exitCodes.h"
#include "e2e/launcher/launcherRun.h"
#include "platform/namedMutex.h"
#include "support/publisherRun.h"
#include "support/scriptedServer.h"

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

// A launcher branded for an update server that does not answer: nothing listens at its
// address, or (`server` given) it accepts connections and never says a word.
struct DownServerLauncher {
    explicit DownServerLauncher(bool internetUp, const testsupport::ScriptedServer* server = nullptr) {
        const std::string probe = internetUp ? ServedRelease::instance().address() : closedAddress();
        brandLauncher(deploymentConfig(server ? server->address() : closedAddress(), probe), launcher());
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
// $PKEXEC_EXIT (126 is a dismissed prompt, 127 a refusal). The launcher runs with a display.
class ElevationTest : public ::testing::Test {
protected:
    void SetUp() override {
        writeFile(bin.path() / "pkexec",
                  "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$PKEXEC_RECORD\"\nexit ${PKEXEC_EXIT:-0}\n");
        fs::permissions(bin.path() / "pkexec", fs::perms::owner_all);
    }
    int run(const std::vector<std::string>& arguments, int pkexecExit, std::string& output,
            bool pkexecInstalled = true) {
        const std::map<std::string, std::string> environment{
            {"PATH",
             (pkexecInstalled ? bin : noPkexec).path().string() + ":" + std::string(std::getenv("PATH"))},
            {"PKEXEC_RECORD", record().string()},
            {"PKEXEC_EXIT", std::to_string(pkexecExit)},
            {"DISPLAY", ":5"},
            {"XAUTHORITY", "/home/player/.Xauthority"}};
        return runToEnd(launcher.launcher(), arguments, launcher.folder.path(), output, environment);
    }
    fs::path record() const { return bin.path() / "record"; }
    // What pkexec is asked to run: the launcher, with the display passed through env.
    std::string elevated(const std::string& switches) const {
        return "/usr/bin/env\nDISPLAY=:5\nXAUTHORITY=/home/player/.Xauthority\n" +
               launcher.launcher().string() + "\n" + switches;
    }
    void makeFolderUnwritable() const {
        writeFile(launcher.folder.path() / "test", "");
        ::chmod((launcher.folder.path() / "test").c_str(), 0444);
    }

    TempFolder bin;
    TempFolder noPkexec;
    DownServerLauncher launcher{false};
};

TEST_F(ElevationTest, RestartsWithAdminBlankedAndBypassAdded) {
    std::string output;
    EXPECT_EQ(run({"/admin", "/LOG"}, 0, output), 0) << output;
    EXPECT_EQ(readFile(record()), elevated("/LOG\n/bypassadmin\n"));
    EXPECT_NE(readFile(launcher.folder.path() / "roreravuru.log").find("Restart as admin"),
              std::string::npos);
}

TEST_F(ElevationTest, ReadOnlyProbeFileMakesTheFolderUnwritable) {
    makeFolderUnwritable();
    std::string output;
    EXPECT_EQ(run({"/LOG"}, 0, output), 0) << output;
    EXPECT_EQ(readFile(record()), elevated("/LOG\n/bypassadmin\n"));
}

TEST_F(ElevationTest, DismissedPromptEndsWithOneAndNoMessage) {
    std::string output;
    EXPECT_EQ(run({"/admin"}, 126, output), 1);
    EXPECT_TRUE(fs::exists(record()));
    EXPECT_EQ(output.find(text("error_launch")), std::string::npos) << output;
}

TEST_F(ElevationTest, FailedElevationNamesPkexecAndTheFolder) {
    struct Case {
        const char* name;
        bool pkexecInstalled;
        int pkexecExit;
        const char* errorCode;
    };
    const Case cases[] = {
        {"no pkexec", false, 0, "2"},
        {"not authorised", true, 127, "1"},
    };
    makeFolderUnwritable();
    std::string expected = text("error_launch");
    expected.replace(expected.find("<filename>"), 10, "pkexec " + launcher.launcher().string());
    std::string folder = text("error_folder_not_writable");
    folder.replace(folder.find("<folder>"), 8, launcher.folder.path().string());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string shown = expected;
        shown.replace(shown.find("<errcode>"), 9, c.errorCode);
        std::string output;
        EXPECT_EQ(run({}, c.pkexecExit, output, c.pkexecInstalled), 1);
        EXPECT_NE(output.find(shown + "\n" + folder), std::string::npos) << output;
    }
}

TEST_F(ElevationTest, ElevatedLauncherDoesNotAskAgain) {
    makeFolderUnwritable();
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
        bool silentServer;
        const char* key;
        int exitCode;
    };
    const Case cases[] = {
        {"no internet", false, true, false, "error_noinet", exitReported},
        {"server down, installed version unknown", true, false, false, "error_connect", exitReported},
        // Playable without an update; the forced mode cannot bring anything up to date.
        {"server down, installed version known", true, true, false, "error_connect_continue", 3},
        {"server silent, installed version unknown", true, false, true, "error_connect", exitReported},
    };
    // Accepts, reads the request and waits for the launcher to give up.
    testsupport::ScriptedServer silent([](testsupport::ScriptedConnection& c, int) {
        while (!c.readRequest().empty()) {
        }
    });
    ASSERT_TRUE(silent.listening());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DownServerLauncher launcher(c.internetUp, c.silentServer ? &silent : nullptr);
        if (c.versionFile)
            writeFile(launcher.folder.path() / "kvver.txt", "1.0.0\r\n00112233445566778899AABBCCDDEEFF");
        std::string output;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(runToEnd(launcher.launcher(), {"/forceupdate"}, launcher.folder.path(), output),
                  c.exitCode);
        // Every request to a server that never answers is given up, the retry included, well
        // within the time a player waits.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 45s);
        EXPECT_NE(output.find(text(c.key)), std::string::npos) << output;
        if (c.exitCode == 3) {
            EXPECT_NE(output.find("Failed to force update. Code: 0x00000000"), std::string::npos);
        }
    }
    EXPECT_GE(silent.requests().size(), 3u);  // the error page twice and the checksum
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

// Publishes `name` of `tree` with its checksum beside it, as the update server carries it.
void publishWithChecksum(const fs::path& tree, const std::string& name) {
    const std::string content = readFile(tree / name);
    writeFile(
        tree / (name + ".md5"),
        md5Of(std::span(reinterpret_cast<const std::uint8_t*>(content.data()), content.size())).toHex());
}

TEST(ForcedMode, SelfUpdateEndsWithTheNewLauncherAndItsExitCode) {
    // A server that publishes the launcher files and no game: the new launcher has nothing to
    // install from.
    TempFolder bare;
    const fs::path bareTree = bare.path() / "tree";
    writeFile(bareTree / "index.html", "up\n");
    testsupport::NginxServer bareServer(bareTree);
    ASSERT_TRUE(bareServer.running()) << bareServer.errorLog();
    brandLauncher(deploymentConfig(bareServer.address(), bareServer.address()), bareTree / "roreravuru.exe");
    publishWithChecksum(bareTree, "roreravuru.exe");
    fs::copy_file(testsupport::builtPrograms().updater, bareTree / "zozuzured.exe");
    publishWithChecksum(bareTree, "zozuzured.exe");

    ServedRelease& release = ServedRelease::instance();
    TempFolder releaseFiles;
    release.copyLauncherFiles(releaseFiles.path());
    struct Case {
        const char* name;
        std::string address;
        std::string servedLauncher;
        int exitCode;
        std::string says;
    };
    const Case cases[] = {
        {"the game is served", release.address(), readFile(releaseFiles.path() / "roreravuru.exe"), 0,
         "Ready: version 1.0.0"},
        {"no game is served", bareServer.address(), readFile(bareTree / "roreravuru.exe"), exitReported,
         text("error_connect")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        release.copyLauncherFiles(folder.path());
        const fs::path launcher = folder.path() / "roreravuru.exe";
        // The player's launcher is an older build of the same deployment: only its checksum
        // differs from the one the server publishes.
        std::string older = deploymentConfig(c.address, c.address);
        older.replace(older.find("/banners/"), 9, "/old-banners/");
        brandLauncher(older, launcher);
        ASSERT_NE(readFile(launcher), c.servedLauncher);

        std::string output;
        // Whoever started the forced mode waits for this one process: the launcher becomes the
        // updater, which becomes the new launcher, whose end is the run's end.
        EXPECT_EQ(runToEnd(launcher, {"/forceupdate"}, folder.path(), output), c.exitCode) << output;
        EXPECT_NE(output.find(c.says), std::string::npos) << output;
        EXPECT_EQ(readFile(launcher), c.servedLauncher);
        EXPECT_TRUE(fs::exists(folder.path() / "roreravuru.old.exe"));
        EXPECT_FALSE(fs::exists(folder.path() / "localupdates"));
    }
}

// A first installation on a file system too small for the game names where that file system
// is mounted, the "drive" of a Linux folder (a small tmpfs in a mount namespace of its own).
TEST(ForcedMode, TooLittleSpaceNamesTheMountPoint) {
    std::string output;
    if (runToEnd("/usr/bin/unshare", {"-m", "true"}, fs::current_path(), output) != 0)
        GTEST_SKIP() << "no mount namespace here: " << output;
    TempFolder staged, small;
    ServedRelease::instance().copyLauncherFiles(staged.path());
    // Without the client beside it the launcher takes its folder for a new installation.
    fs::remove(staged.path() / "vodaza.exe");
    const std::string script =
        "mount -t tmpfs -o size=512m velmora \"$1\" && cp \"$2\"/* \"$1\"/ && "
        "cd \"$1\" && exec ./roreravuru.exe /forceupdate";
    const int code = runToEnd("/usr/bin/unshare",
                              {"-m", "sh", "-c", script, "sh", small.path().string(), staged.path().string()},
                              staged.path(), output);
    EXPECT_EQ(code, exitReported) << output;
    const std::string message = text("error_not_enought_free_disk_space");
    const std::string named = message.substr(0, message.find('#')) + small.path().string() + " (";
    EXPECT_NE(output.find(named), std::string::npos) << output;
}

// A disk that fills during the forced mode's download: the run ends with the file error and its
// cause instead of waiting for a player nobody is, and once there is room the next run completes.
// The installation lives on a small tmpfs in a private mount namespace of its own.
TEST(ForcedMode, FullDiskEndsTheRunWithTheCauseAndTheNextRunCompletes) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "a private tmpfs needs root";
    ServedRelease& release = ServedRelease::instance();
    TempFolder installed;
    release.install(installed.path());
    // The launcher files and the version file: the data check fails and the whole game is
    // downloaded again.
    TempFolder stage;
    release.copyLauncherFiles(stage.path());
    fs::copy_file(installed.path() / "kvver.txt", stage.path() / "kvver.txt");
    std::uintmax_t gameBytes = 0;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(installed.path())) {
        if (entry.is_regular_file() && !fs::exists(stage.path() / entry.path().filename()))
            gameBytes += entry.file_size();
    }
    ASSERT_GT(gameBytes, 256u * 1024);

    // Room for half the game; the first run is cut off if it waits for ever.
    const std::string script = R"(
        dir=$1 stage=$2 room=$3
        mount --make-rprivate / && mount -t tmpfs -o size=64m tmpfs "$dir" || exit 99
        cp -a "$stage"/. "$dir"/ || exit 99
        free=$(( $(stat -f -c '%a' "$dir") * $(stat -f -c '%S' "$dir") ))
        head -c $(( free - room )) /dev/zero > "$dir/filler"
        cd "$dir"
        start=$(date +%s)
        timeout -s KILL 120 ./roreravuru.exe /forceupdate
        echo "first run: $? after $(( $(date +%s) - start )) s"
        rm "$dir/filler"
        ./roreravuru.exe /forceupdate
        echo "second run: $?"
        cat kvver.txt
    )";
    TempFolder mountPoint;
    std::string output;
    ASSERT_EQ(runToEnd("/usr/bin/unshare",
                       {"-m", "sh", "-c", script, "sh", mountPoint.path().string(), stage.path().string(),
                        std::to_string(gameBytes / 2)},
                       mountPoint.path(), output),
              0)
        << output;
    const std::size_t first = output.find("first run: 3 after ");
    ASSERT_NE(first, std::string::npos) << output;
    EXPECT_LT(std::stoi(output.substr(first + 19)), 60) << output;
    // The message names the system's cause on the line after the text.
    const std::string message = text("error_write_error") + "\n";
    const std::size_t shown = output.find(message);
    ASSERT_LT(shown, first) << output;
    const std::size_t cause = shown + message.size();
    EXPECT_NE(output.substr(cause, output.find('\n', cause) - cause).find("No space left on device"),
              std::string::npos)
        << output;
    EXPECT_NE(output.find("second run: 0"), std::string::npos) << output;
    EXPECT_NE(output.find("Ready: version 1.0.0"), std::string::npos) << output;
    EXPECT_NE(output.find(readFile(installed.path() / "kvver.txt")), std::string::npos) << output;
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
