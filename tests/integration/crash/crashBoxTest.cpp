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

#include "support/childProcess.h"
#include "support/fileContent.h"
#include "support/tempFolder.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Runs a shell command and answers what it printed.
std::string capture(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (fgets(buffer, sizeof buffer, pipe) != nullptr)
            out += buffer;
        pclose(pipe);
    }
    return out;
}

// The identifier of the visible crash box, or empty.
std::string findCrashBox() {
    std::string id = capture("xdotool search --onlyvisible --name '^EXCEPTION OCCURED$' 2>/dev/null");
    if (const size_t end = id.find('\n'); end != std::string::npos)
        id.resize(end);
    return id;
}

TEST(CrashBox, AWindowedCrashWaitsForOkInTheBoxAndThenEndsWithZero) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X display (xvfb-run)";
    testsupport::TempFolder folder{"velmora-crashbox"};
    fs::copy_file(CRASH_PROBE, folder.path() / "roreravuru.exe");
    fs::create_directories(folder.path() / "cache" / "launcher");
    testsupport::ChildProcess probe(folder.path() / "roreravuru.exe", {"null-write", "window"},
                                    folder.path());

    std::string box;
    for (int i = 0; i < 300 && box.empty() && probe.running(); ++i) {
        std::this_thread::sleep_for(100ms);
        box = findCrashBox();
    }
    ASSERT_FALSE(box.empty()) << probe.output();

    // Everything is written before the box appears; the crashed process waits for the player.
    const std::string errorLog = testsupport::readFile(folder.path() / "cache" / "launcher" / "Error.log");
    EXPECT_NE(errorLog.find("EXCEPTION_ACCESS_VIOLATION"), std::string::npos) << errorLog;
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(probe.running());

    ASSERT_EQ(std::system(("xdotool windowfocus --sync " + box + " key Return").c_str()), 0);
    EXPECT_EQ(probe.wait(30s), 0) << probe.output();
    EXPECT_TRUE(findCrashBox().empty());
    // The box took the text's place on the terminal.
    EXPECT_EQ(probe.output().find("EXCEPTION OCCURED"), std::string::npos) << probe.output();
}

}  // namespace
