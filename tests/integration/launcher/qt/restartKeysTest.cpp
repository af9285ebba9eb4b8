// The restart keys as the torrent loop reads them through the shell: the X server's keyboard
// state, pressed with real (XTEST) key events and whatever window has the focus.
#include "launcher/qt/qtShell.h"

#include "launcher/app/startup.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

void xdotool(const std::string& action, const std::vector<std::string>& keys) {
    if (keys.empty())
        return;
    std::string command = "xdotool " + action;
    for (const std::string& key : keys)
        command += " " + key;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

TEST(RestartKeys, HeldOnlyWhileCtrlAltRAndDAreAllDown) {
    const std::unique_ptr<launcher::LauncherShell> shell = launcher::makeQtShell(false);
    const std::function<bool()> held = shell->restartKeys();
    ASSERT_TRUE(held);
    const struct {
        std::vector<std::string> keys;
        bool held;
    } cases[] = {
        {{}, false},
        {{"ctrl", "alt", "r", "d"}, true},
        {{"Control_R", "Alt_R", "r", "d"}, true},
        {{"Control_L", "Alt_R", "d", "r"}, true},
        {{"alt", "r", "d"}, false},
        {{"ctrl", "r", "d"}, false},
        {{"ctrl", "alt", "d"}, false},
        {{"ctrl", "alt", "r"}, false},
        {{"ctrl", "alt", "r", "e"}, false},
        {{"shift", "alt", "r", "d"}, false},
    };
    for (const auto& c : cases) {
        xdotool("keydown", c.keys);
        EXPECT_EQ(held(), c.held) << ::testing::PrintToString(c.keys);
        xdotool("keyup", c.keys);
        EXPECT_FALSE(held()) << "after releasing " << ::testing::PrintToString(c.keys);
    }
}

}  // namespace
