// The crash of a windowed launcher on a real X display (xvfb-run): the helper shows the
// "EXCEPTION OCCURED" box, the crashed process waits until the player closes it with Enter and
// then ends with 0.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "support/commandOutput.h"
#include "support/childProcess.h"
#include "support/fileContent.h"
#include "support/tempFolder.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using testsupport::commandOutput;

// The identifier of the visible crash box, or empty.
std::string findCrashBox() {
    std::string id = commandOutput("xdotool search --onlyvisible --name '^EXCEPTION OCCURED$' 2>/dev/null");
    if (const size_t end = id.find('\n'); end != std::string::npos)
        id.resize(end);
    return id;
}

// A launcher folder holding a copy of the probe and cache/launcher.
class CrashBox : public ::testing::Test {
protected:
    void SetUp() override {
        fs::copy_file(CRASH_PROBE, probe());
        fs::create_directories(folder_.path() / "cache" / "launcher");
    }
    fs::path probe() const { return folder_.path() / "roreravuru.exe"; }

    testsupport::TempFolder folder_{"velmora-crashbox"};
};

TEST_F(CrashBox, AWindowedCrashWaitsForOkInTheBoxAndThenEndsWithZero) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X display (xvfb-run)";
    testsupport::ChildProcess crashed(probe(), {"null-write", "window"}, folder_.path());

    std::string box;
    for (int i = 0; i < 300 && box.empty() && crashed.running(); ++i) {
        std::this_thread::sleep_for(100ms);
        box = findCrashBox();
    }
    ASSERT_FALSE(box.empty()) << crashed.output();

    // Everything is written before the box appears; the crashed process waits for the player.
    const std::string errorLog = testsupport::readFile(folder_.path() / "cache" / "launcher" / "Error.log");
    EXPECT_NE(errorLog.find("EXCEPTION_ACCESS_VIOLATION"), std::string::npos) << errorLog;
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(crashed.running());

    ASSERT_EQ(std::system(("xdotool windowfocus --sync " + box + " key Return").c_str()), 0);
    EXPECT_EQ(crashed.wait(30s), 0) << crashed.output();
    EXPECT_TRUE(findCrashBox().empty());
    // The box took the text's place on the terminal.
    EXPECT_EQ(crashed.output().find("EXCEPTION OCCURED"), std::string::npos) << crashed.output();
}

// A box on a platform without a screen would wait for an OK nobody can press.
TEST_F(CrashBox, WithoutAScreenTheTextGoesToTheTerminalInstead) {
    std::string output;
    ASSERT_EQ(testsupport::runToEnd(probe(), {"null-write", "window"}, folder_.path(), output,
                                    {{"QT_QPA_PLATFORM", "offscreen"}}),
              0);
    EXPECT_NE(output.find("EXCEPTION OCCURED\nREVISION: 19600"), std::string::npos) << output;
}

}  // namespace
