/*
 * Checks how a program is started with raised rights, using small shell scripts from the scratch
 * folder in place of the real elevator, so no prompt appears. Each script is handed over through
 * ElevationOptions, and whether it runs the program, exits with a code or hangs decides what
 * startElevated reports. The command line is checked in two ways: from the arguments a script
 * records, and directly from elevatorArguments, which needs no process.
 */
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
        // The arguments are saved one per line in "<name>.args" before the action runs, because an
        // action that uses exec never returns to the script.
        put(name,
            "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + path(name + ".args").string() + "\"\n" + action + "\n");
        EXPECT_TRUE(makeExecutable(path(name)));
        return path(name);
    }
};

TEST_F(ElevationTest, ElevatorHandsOverToTheProgram) {
    ElevationOptions options;
    // exec replaces the shell with the program under the same process id, so isRunning() and
    // kill() below act on the program itself and not on a shell around it.
    options.elevator = elevator("grant", "exec \"$@\"");
    // With no variables to keep, no env prefix is added and the recorded arguments begin with the
    // program.
    options.keptVariables = {};
    Result<Process> started =
        startElevated(platformTest::childProgram(), "sleep 60000 \"two words\"", options);
    ASSERT_TRUE(started) << errorText(started.error());
    EXPECT_TRUE(started->isRunning());
    // The quoted part arrives as one argument without its quotes, so the command line was split
    // before it reached the elevator.
    EXPECT_EQ(get("grant.args"), platformTest::childProgram().string() + "\nsleep\n60000\ntwo words\n");
    ASSERT_TRUE(started->kill());
}

// pkexec clears the environment: the display reaches the program only through env(1), and only
// the variables that are set.
TEST_F(ElevationTest, DisplayTravelsThroughEnv) {
    ::setenv("VELMORA_KEPT_DISPLAY", ":7", 1);
    ::setenv("VELMORA_KEPT_AUTHORITY", "/home/a b/.Xauthority", 1);
    ::unsetenv("VELMORA_KEPT_UNSET");
    // The result follows the order of keptVariables and leaves out the unset one. The value with a
    // space needs no quoting because it is a single element of the list.
    ElevationOptions options;
    options.keptVariables = {"VELMORA_KEPT_DISPLAY", "VELMORA_KEPT_UNSET", "VELMORA_KEPT_AUTHORITY"};
    EXPECT_EQ(elevatorArguments("/opt/game/roreravuru.exe", "/LOG", options),
              (std::vector<std::string>{"/usr/bin/env", "VELMORA_KEPT_DISPLAY=:7",
                                        "VELMORA_KEPT_AUTHORITY=/home/a b/.Xauthority",
                                        "/opt/game/roreravuru.exe", "/LOG"}));
    // When none of the named variables is set, the env call itself is dropped too.
    options.keptVariables = {"VELMORA_KEPT_UNSET"};
    EXPECT_EQ(elevatorArguments("/opt/game/roreravuru.exe", "/LOG", options),
              (std::vector<std::string>{"/opt/game/roreravuru.exe", "/LOG"}));
    ::unsetenv("VELMORA_KEPT_DISPLAY");
    ::unsetenv("VELMORA_KEPT_AUTHORITY");
}

// These are the exit codes pkexec uses: 126 for a dismissed prompt, 127 when authorization is not
// obtained.
TEST_F(ElevationTest, DismissedPromptIsCancelledAndRefusalIsAnError) {
    const std::pair<const char*, int> cases[] = {{"126", kElevationCancelled}, {"127", kElevationRefused}};
    for (const auto& [code, error] : cases) {
        ElevationOptions options;
        options.elevator = elevator(std::string("deny") + code, std::string("exit ") + code);
        EXPECT_EQ(startElevated(platformTest::childProgram(), "sleep 1", options).error(), error) << code;
    }
}

// An elevator that cannot be started gives ENOENT at once. One that neither hands over nor exits
// is given up after promptTimeout, here 200 ms against a script that sleeps for 3 seconds.
TEST_F(ElevationTest, MissingOrSilentElevator) {
    ElevationOptions options;
    options.elevator = path("no-pkexec");
    EXPECT_EQ(startElevated(platformTest::childProgram(), "", options).error(), ENOENT);

    options.elevator = elevator("slow", "sleep 3");
    options.promptTimeout = 200ms;
    EXPECT_EQ(startElevated(platformTest::childProgram(), "", options).error(), ETIMEDOUT);
}

}  // namespace
