#include "platform/elevation.h"

#include "platformTestSupport.h"

namespace {

using namespace platform;
using namespace std::chrono_literals;
using platformTest::ScratchTest;

class ElevationTest : public ScratchTest {
protected:
    // A stand-in for pkexec: records its arguments, then becomes the program or ends with `code`.
    Path elevator(const std::string& name, const std::string& action) {
        put(name,
            "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + path(name + ".args").string() + "\"\n" + action + "\n");
        EXPECT_TRUE(makeExecutable(path(name)));
        return path(name);
    }
};

TEST_F(ElevationTest, ElevatorHandsOverToTheProgram) {
    ElevationOptions options;
    options.elevator = elevator("grant", "exec \"$@\"");
    Result<Process> started =
        startElevated(platformTest::childProgram(), "sleep 60000 \"two words\"", options);
    ASSERT_TRUE(started) << errorText(started.error());
    EXPECT_TRUE(started->isRunning());
    EXPECT_EQ(get("grant.args"), platformTest::childProgram().string() + "\nsleep\n60000\ntwo words\n");
    ASSERT_TRUE(started->kill());
}

TEST_F(ElevationTest, DismissedOrRefusedPromptIsCancelled) {
    for (const char* code : {"126", "127"}) {
        ElevationOptions options;
        options.elevator = elevator(std::string("deny") + code, std::string("exit ") + code);
        EXPECT_EQ(startElevated(platformTest::childProgram(), "sleep 1", options).error(),
                  kElevationCancelled);
    }
}

TEST_F(ElevationTest, MissingOrSilentElevator) {
    ElevationOptions options;
    options.elevator = path("no-pkexec");
    EXPECT_EQ(startElevated(platformTest::childProgram(), "", options).error(), ENOENT);

    options.elevator = elevator("slow", "sleep 3");
    options.promptTimeout = 200ms;
    EXPECT_EQ(startElevated(platformTest::childProgram(), "", options).error(), ETIMEDOUT);
}

}  // namespace
