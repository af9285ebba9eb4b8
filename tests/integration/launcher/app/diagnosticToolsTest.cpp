// The troubleshooting tools against stand-in programs on PATH that print their name and
// arguments: what each tool runs, that its output (standard error too) lands in a fresh
// "kvd*.tmp" file which is then opened, the message for a missing program, and a runner whose
// end stops a tool that is still waiting.
#include "launcher/app/diagnosticTools.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "config/configTable.h"
#include "config/textEncoding.h"
#include "config/textTable.h"
#include "engine/messageBox.h"
#include "launcher/headless/headlessUi.h"
#include "platform/files.h"
#include "support/fileContent.h"
#include "support/scopedEnv.h"
#include "support/tempFolder.h"

namespace launcher {
namespace {

namespace fs = std::filesystem;
using testsupport::ScopedEnv;

// Runs the diagnostic tools against shell scripts that echo their own name and arguments, so a
// test can compare a tool's output file with an exact text. The fixture points PATH and TMPDIR
// into a temporary folder and replaces the opener with a callback that records paths in opened.
// Most tests go through run(), which calls the tool directly and returns its ToolOutcome; the last
// one uses DiagnosticToolRunner, whose outcomes come through a callback. The context can be
// changed by a test before it runs a tool.
class DiagnosticToolsTest : public ::testing::Test {
protected:
    DiagnosticToolsTest() {
        load(textTable());
        fs::create_directories(bin());
        fs::create_directories(temporary());
        for (const char* program :
             {"glxinfo", "uname", "lscpu", "lsblk", "free", "nft", "traceroute", "ping"})
            standIn(program,
                    "echo \"ran $(basename \"$0\")\" \"$@\"\necho \"warning from $(basename \"$0\")\" >&2\n");
        context.dataCentre = "dc.velmora.example";
        context.logFile = folder.path() / "roreravuru.log";
        // Recording the path and returning a default Status stands for a successful open, so no
        // desktop program is started.
        context.open = [this](const platform::Path& file) {
            opened.push_back(file);
            return platform::Status{};
        };
    }

    fs::path bin() const { return folder.path() / "bin"; }
    fs::path temporary() const { return folder.path() / "tmp"; }

    // The script needs both the interpreter line and the execute permission to be started by name
    // from PATH. Calling this again for the same name replaces the earlier script.
    void standIn(const std::string& name, const std::string& body) const {
        testsupport::writeFile(bin() / name, "#!/bin/sh\n" + body);
        fs::permissions(bin() / name, fs::perms::owner_all);
    }

    ToolOutcome run(DiagnosticTool tool) {
        // The flag stays false, so a tool started here runs to its own end.
        const std::atomic<bool> stop{false};
        return runDiagnosticTool(tool, context, stop);
    }

    // Must stay declared before path and tmpdir, whose initialisers read folder.path(). Members
    // are destroyed in reverse, so both variables are restored before the folder goes.
    testsupport::TempFolder folder;
    ScopedEnv path{"PATH", (folder.path() / "bin").string() + ":/usr/bin:/bin"};
    ScopedEnv tmpdir{"TMPDIR", (folder.path() / "tmp").string()};
    ToolContext context;
    std::vector<platform::Path> opened;
};

TEST_F(DiagnosticToolsTest, EachToolWritesItsProgramsOutputIntoAFreshFileAndOpensIt) {
    struct Case {
        DiagnosticTool tool;
        std::vector<std::string> commands;  // each program with its arguments, in order
    };
    const Case cases[] = {
        {DiagnosticTool::graphics, {"glxinfo -B"}},
        {DiagnosticTool::systemInfo, {"uname -a", "lscpu", "lsblk", "free"}},
        {DiagnosticTool::firewallRules, {"nft list ruleset"}},
        {DiagnosticTool::traceRoute, {"traceroute dc.velmora.example"}},
        {DiagnosticTool::ping, {"ping -c 4 dc.velmora.example"}},
    };
    std::vector<platform::Path> files;
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.tool));
        // Each case expects exactly one opened file, so paths from the previous case have to go.
        opened.clear();
        const ToolOutcome outcome = run(c.tool);
        ASSERT_EQ(outcome.failedProgram, "") << outcome.error;
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_EQ(opened[0], outcome.file);
        EXPECT_EQ(outcome.file.parent_path(), temporary());
        const std::string name = outcome.file.filename().string();
        EXPECT_TRUE(name.starts_with("kvd") && name.ends_with(".tmp")) << name;
        std::string expected;
        for (const std::string& command : c.commands) {
            // Without a space, find() gives npos and substr() keeps the whole text, so "lscpu"
            // stays "lscpu" while "uname -a" becomes "uname".
            const std::string program = command.substr(0, command.find(' '));
            // For "uname -a" this is "$ uname -a", "ran uname -a", "warning from uname" and a
            // blank line. The warning follows the normal output because the script writes it
            // second and both streams share the file.
            expected += "$ " + command + "\nran " + command + "\nwarning from " + program + "\n\n";
        }
        EXPECT_EQ(testsupport::readFile(outcome.file), expected);
        files.push_back(outcome.file);
    }
    // A new file each time: nothing a player saved earlier is overwritten.
    EXPECT_NE(run(DiagnosticTool::ping).file, files.back());
}

TEST_F(DiagnosticToolsTest, TheLauncherLogEntryOpensTheLogItself) {
    const ToolOutcome outcome = run(DiagnosticTool::launcherLog);
    EXPECT_EQ(outcome.failedProgram, "");
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], folder.path() / "roreravuru.log");
    EXPECT_TRUE(fs::is_empty(temporary())) << "no temporary file for the log";
}

TEST_F(DiagnosticToolsTest, AnAddressIsOneArgumentAndNeverACommand) {
    const fs::path marker = folder.path() / "pwned";
    // If a shell parsed this text, either the part after the semicolon or the substitution would
    // create the marker file.
    context.dataCentre = "dc.example; touch " + marker.string() + " $(touch " + marker.string() + ")";
    const ToolOutcome outcome = run(DiagnosticTool::ping);
    ASSERT_EQ(outcome.failedProgram, "");
    EXPECT_NE(testsupport::readFile(outcome.file).find("ran ping -c 4 " + context.dataCentre + "\n"),
              std::string::npos);
    EXPECT_FALSE(fs::exists(marker));
}

TEST_F(DiagnosticToolsTest, AMissingProgramIsNamedWithItsErrorAndNothingIsOpened) {
    fs::remove(bin() / "lsblk");
    ScopedEnv onlyStandIns("PATH", bin().string());
    const ToolOutcome outcome = run(DiagnosticTool::systemInfo);
    EXPECT_EQ(outcome.failedProgram, "lsblk");
    EXPECT_EQ(outcome.error, ENOENT);
    EXPECT_TRUE(opened.empty());

    HeadlessUi ui(HeadlessAnswers{}, nullptr);
    reportToolOutcome(ui, outcome);
    ASSERT_EQ(ui.shown().size(), 1u);
    // The expected text is built from the same table entry, with ENOENT written as its number, 2.
    EXPECT_EQ(ui.shown()[0].text,
              utf16ToUtf8(messageText(textTable(), "error_launch",
                                      {{u"<filename>", u"lsblk"}, {u"<errcode>", u"2"}})));

    // Without the desktop's opener the file is made but cannot be shown: the opener is named.
    context.open = {};
    const ToolOutcome unopened = run(DiagnosticTool::graphics);
    EXPECT_EQ(unopened.failedProgram, "xdg-open");
    EXPECT_EQ(unopened.error, ENOENT);
    HeadlessUi quiet(HeadlessAnswers{}, nullptr);
    // The log entry runs no tool program but still needs the opener, so it too ends in one
    // message.
    reportToolOutcome(quiet, run(DiagnosticTool::launcherLog));
    EXPECT_EQ(quiet.shown().size(), 1u);
}

TEST_F(DiagnosticToolsTest, DataCentreFromTheConfigurationOrTheUpdateServersHost) {
    struct Case {
        const char* configured;
        const char* updates;
        const char* expected;
    };
    const Case cases[] = {
        {"dc.velmora.example", "updates.velmora.example/beta", "dc.velmora.example"},
        {"", "updates.velmora.example/beta", "updates.velmora.example"},
        {"", "127.0.0.1:8080/beta/", "127.0.0.1"},
        {"", "https://updates.velmora.example:443/x", "updates.velmora.example"},
        {"", "[::1]:8080/x", "::1"},
        // An option in the address's place would change what the tool does.
        {"-f", "updates.velmora.example", "updates.velmora.example"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.configured + std::string(" / ") + c.updates);
        ConfigTable table;
        // An empty entry leaves the key unset, so these cases cover a missing setting rather than
        // one stored as empty text.
        if (*c.configured != '\0')
            table.set(configKeys::dataCentreAddress, toUtf16(c.configured));
        table.set(configKeys::updatesAddress, toUtf16(c.updates));
        EXPECT_EQ(dataCentreAddress(table), c.expected);
    }
}

TEST_F(DiagnosticToolsTest, TheRunnerReturnsAtOnceAndItsEndStopsAWaitingTool) {
    // With exec, sleep takes over the shell's process, so stopping that one process ends the wait
    // and leaves no child behind.
    standIn("traceroute", "echo started\nexec sleep 30\n");
    // Declared outside the block, with finished, so both outlive the runner whose callback uses
    // them.
    std::mutex mutex;
    std::vector<ToolOutcome> finished;
    const auto begin = std::chrono::steady_clock::now();
    {
        DiagnosticToolRunner runner(context, [&](const ToolOutcome& outcome) {
            std::lock_guard lock(mutex);
            finished.push_back(outcome);
        });
        runner.start(DiagnosticTool::traceRoute);
        runner.start(DiagnosticTool::ping);
        // Trace route sleeps for 30 seconds, so passing this limit shows that start() does not
        // wait for the tool.
        EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(1));
        // Polls for at most about 4 seconds (200 times 20 ms) until ping is done, leaving trace
        // route as the one still running.
        for (int i = 0; i < 200 && runner.running() > 1; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(runner.running(), 1) << "ping ends, trace route still waits";
    }
    // Well below the 30-second sleep, so the runner's destruction at the end of the block must
    // have cut the tool short.
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(10));
    // Read without the lock because the runner is already gone. The stopped tool reports an
    // outcome too, hence two.
    ASSERT_EQ(finished.size(), 2u);
    // Ping comes first because it had ended while trace route was still waiting.
    EXPECT_FALSE(finished[0].stopped);
    EXPECT_TRUE(finished[1].stopped);
    ASSERT_EQ(opened.size(), 1u) << "only the finished tool's file is shown";
    EXPECT_EQ(opened[0], finished[0].file);
}

}  // namespace
}  // namespace launcher
