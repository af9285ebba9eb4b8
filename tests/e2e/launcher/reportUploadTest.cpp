// A launcher that crashed leaves its dump and Error.log; the next start with automatic consent
// sends both to the report server and removes them, and a report server that never answers
// holds the launcher's exit no longer than the upload's time limit.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>

#include "e2e/launcher/launcherRun.h"
#include "launcher/app/sendLogsThread.h"
#include "support/reportReceiver.h"

namespace startuptest {
namespace {

using namespace std::chrono_literals;
using testsupport::ReportReceiver;

// An installed game whose launcher crashed once: a dump and Error.log in cache/launcher, and a
// launcher branded for `reportServer` with automatic consent in its settings.
class CrashedInstallation {
public:
    explicit CrashedInstallation(const std::string& reportServer) {
        ServedRelease::instance().install(folder.path());
        fs::create_directories(cache());
        fs::copy_file(CRASH_PROBE, launcher(), fs::copy_options::overwrite_existing);
        std::string output;
        if (runToEnd(launcher(), {"null-write"}, folder.path(), output) != 0)
            throw std::runtime_error("the crash probe did not end as a handled crash: " + output);
        for (const auto& entry : fs::directory_iterator(cache())) {
            if (entry.path().extension() == ".dmp")
                dump = entry.path();
        }
        const std::string address = ServedRelease::instance().address();
        brandLauncher(deploymentConfig(address, address) + "report_server=" + reportServer + "\n",
                      launcher());
        writeFile(folder.path() / "roreravuru.ini", "sendLog=1\r\n");
    }

    fs::path launcher() const { return folder.path() / "roreravuru.exe"; }
    fs::path cache() const { return folder.path() / "cache" / "launcher"; }
    // Without a display the launcher runs its terminal shell; "/ar": the branded copy differs
    // from the published launcher, which would otherwise be installed over it.
    std::unique_ptr<ChildProcess> start() const {
        return std::make_unique<ChildProcess>(
            launcher(), std::vector<std::string>{"/ar", "/LOG"}, folder.path(),
            std::map<std::string, std::string>{{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}});
    }

    TempFolder folder;
    fs::path dump;
};

TEST(ReportUpload, TheNextStartSendsTheLaunchersDumpAndLogAndRemovesThem) {
    ReportReceiver receiver;
    CrashedInstallation installation(receiver.address());
    ASSERT_FALSE(installation.dump.empty());
    const std::string dump = readFile(installation.dump);
    const std::string errorLog = readFile(installation.cache() / "Error.log");
    ASSERT_FALSE(dump.empty());

    const auto launcher = installation.start();
    ASSERT_TRUE(receiver.waitForReports(1, 60s)) << launcher->output();
    ASSERT_TRUE(waitForLog(installation.folder.path() / "roreravuru.log", "Current update state: 7", 60s));
    launcher->send("close");
    EXPECT_EQ(launcher->wait(60s), 0) << launcher->output();

    const auto reports = receiver.reports();
    ASSERT_EQ(reports.size(), 1u);
    const testsupport::ReceivedReport& report = reports[0];
    EXPECT_EQ(report.problem, "") << report.head;
    EXPECT_EQ(report.query.at("l"), "_ZELT");
    EXPECT_EQ(report.query.at("version"), "l_19600");
    // The first four bytes at the faulting instruction, from the report's bytes line.
    EXPECT_TRUE(std::regex_match(report.query.at("code"), std::regex("[0-9A-F]{8}")))
        << report.query.at("code");
    ASSERT_EQ(report.parts.size(), 2u);
    EXPECT_EQ(report.parts[0].filename, "cache\\launcher\\" + installation.dump.filename().string());
    EXPECT_EQ(report.parts[0].content, dump + std::string(2, '\0'));
    EXPECT_EQ(report.parts[1].content, errorLog + std::string(2, '\0'));
    EXPECT_FALSE(fs::exists(installation.dump));
    EXPECT_FALSE(fs::exists(installation.cache() / "Error.log"));
}

TEST(ReportUpload, ASilentReportServerHoldsTheExitOnlyForTheTimeLimit) {
    ReportReceiver receiver(ReportReceiver::Answer::never);
    CrashedInstallation installation(receiver.address());
    const auto launcher = installation.start();
    ASSERT_TRUE(receiver.waitForReports(1, 60s)) << launcher->output();
    const auto sent = std::chrono::steady_clock::now();
    launcher->send("close");
    EXPECT_EQ(launcher->wait(launcher::reportRequestLimit + 30s), 0) << launcher->output();
    EXPECT_LT(std::chrono::steady_clock::now() - sent, launcher::reportRequestLimit + 10s);
    EXPECT_FALSE(fs::exists(installation.dump));
}

}  // namespace
}  // namespace startuptest
