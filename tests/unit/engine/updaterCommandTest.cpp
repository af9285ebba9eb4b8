/*
 * Checks how the updater takes its own switches, the launcher's process id and the release keys,
 * out of a command line, and which arguments are left for starting the launcher again. Parsing and
 * building the restart arguments are separate steps, tested without starting a process.
 */
#include "updater/updaterRun.h"

#include <gtest/gtest.h>

namespace {

using Arguments = std::vector<std::string>;

TEST(UpdaterCommand, TakesThePidOutOfTheLauncherArguments) {
    updater::UpdaterCommand command;
    ASSERT_TRUE(updater::parseUpdaterCommand(Arguments{"/LOG", "/kvpid", "4242", "/proxy", "h:1"}, command));
    ASSERT_TRUE(command.launcherPid.has_value());
    EXPECT_EQ(*command.launcherPid, 4242u);
    EXPECT_EQ(command.launcherArguments, (Arguments{"/LOG", "/proxy", "h:1"}));
}

TEST(UpdaterCommand, RefusesAnUnusablePid) {
    updater::UpdaterCommand command;
    // In order: no value, a trailing letter, a sign, zero, and a number above the 32-bit maximum
    // of 4294967295.
    for (const Arguments& bad : {Arguments{"/kvpid"}, Arguments{"/kvpid", "12x"}, Arguments{"/kvpid", "-1"},
                                 Arguments{"/kvpid", "0"}, Arguments{"/kvpid", "99999999999"}}) {
        EXPECT_FALSE(updater::parseUpdaterCommand(bad, command)) << bad.back();
    }
}

// The keys come from the launcher and must not travel on to the restarted launcher.
TEST(UpdaterCommand, TakesTheReleaseKeysOutOfTheLauncherArguments) {
    // A key is 64 hex digits. The upper-case B shows that input case does not matter, as toHex
    // prints lower case.
    const std::string a(64, 'a'), b(64, 'B');
    updater::UpdaterCommand command;
    ASSERT_TRUE(
        updater::parseUpdaterCommand(Arguments{"/LOG", "/kvpid", "7", "/kvkeys", a + "," + b}, command));
    EXPECT_EQ(command.launcherArguments, (Arguments{"/LOG"}));
    ASSERT_EQ(command.releaseKeys.keys().size(), 2u);
    EXPECT_EQ(command.releaseKeys.keys()[1].toHex(), std::string(64, 'b'));

    // In order: no value, an empty value, 63 digits, the same key twice, and three different keys
    // where two were accepted above.
    for (const Arguments& bad : {Arguments{"/kvkeys"}, Arguments{"/kvkeys", ""},
                                 Arguments{"/kvkeys", a.substr(1)}, Arguments{"/kvkeys", a + "," + a},
                                 Arguments{"/kvkeys", a + "," + b + "," + std::string(64, 'c')}}) {
        EXPECT_FALSE(updater::parseUpdaterCommand(bad, command)) << bad.back();
    }
}

TEST(UpdaterCommand, RestartAddsTheSwitchOnce) {
    EXPECT_EQ(updater::restartArguments({"/LOG", "/zozuzured"}), (Arguments{"/LOG", "/zozuzured"}));
    EXPECT_EQ(updater::restartArguments({}), (Arguments{"/zozuzured"}));
}

}  // namespace
