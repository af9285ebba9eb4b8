/*
 * Checks how the temporary folder, a volume's disk space and the desktop folder are found, and how
 * a text is handed to xdg-open. The lookups depend on environment variables, so the tests point
 * those at a scratch folder through ScopedEnv objects, some held in a block so that they end
 * before the next value is set. Failures are compared as errno values such as ENOENT.
 */
#include "platform/systemFolders.h"

#include "platformTestSupport.h"

namespace {

using namespace platform;
using platformTest::ScopedEnv;
using platformTest::ScratchTest;

class SystemFoldersTest : public ScratchTest {};

TEST_F(SystemFoldersTest, TemporaryFolderFollowsTmpdirWhenItIsAFolder) {
    {
        ScopedEnv tmpdir("TMPDIR", folder.string());
        EXPECT_EQ(temporaryFolder(), folder);
    }
    ScopedEnv tmpdir("TMPDIR", path("missing").string());
    EXPECT_EQ(temporaryFolder(), std::filesystem::path("/tmp"));
}

TEST_F(SystemFoldersTest, DiskSpaceOfTheVolume) {
    Result<DiskSpace> space = diskSpace(folder);
    ASSERT_TRUE(space);
    EXPECT_GT(space->availableToUser, 0u);
    // A file system may keep free blocks back for the superuser, so the user's share can be
    // smaller than the total but not larger.
    EXPECT_GE(space->totalFree, space->availableToUser);
    EXPECT_GE(space->totalSize, space->totalFree);
    EXPECT_EQ(diskSpace(path("missing")).error(), ENOENT);
}

TEST_F(SystemFoldersTest, DesktopFromUserDirsOrHomeOrNothing) {
    ScopedEnv home("HOME", folder.string());
    ScopedEnv config("XDG_CONFIG_HOME", path("config").string());
    EXPECT_EQ(desktopFolder(), std::filesystem::path());  // no Desktop folder

    ASSERT_TRUE(createDirectory(path("Desktop")));
    EXPECT_EQ(desktopFolder(), path("Desktop"));

    // The Desktop folder made above still exists, so getting Bureau shows that the entry in
    // user-dirs.dirs wins over the default name.
    ASSERT_TRUE(createDirectories(path("config")));
    ASSERT_TRUE(createDirectory(path("Bureau")));
    put("config/user-dirs.dirs",
        "# comment\nXDG_DOWNLOAD_DIR=\"$HOME/x\"\nXDG_DESKTOP_DIR=\"$HOME/Bureau\"\n");
    EXPECT_EQ(desktopFolder(), path("Bureau"));

    // The file still names a desktop folder, but without a home to put in place of $HOME the
    // answer is an empty path, not /Bureau.
    ScopedEnv noHome("HOME", "");
    EXPECT_EQ(desktopFolder(), std::filesystem::path());
}

TEST_F(SystemFoldersTest, OpenHandsTheTextToXdgOpen) {
    ASSERT_TRUE(createDirectory(path("bin")));
    // Quoting "$1" keeps the blank and the & in one argument, and printf '%s' adds no newline, so
    // the file can be compared exactly.
    put("bin/xdg-open", "#!/bin/sh\nprintf '%s' \"$1\" > \"" + path("opened.txt").string() + "\"\n");
    ASSERT_TRUE(makeExecutable(path("bin/xdg-open")));
    {
        ScopedEnv searchPath("PATH", path("bin").string());
        ASSERT_TRUE(openWithDesktop("https://example.com/a b?x=1&y=2"));
    }
    // The script may still be running when openWithDesktop returns, and the shell creates the file
    // before printf fills it. Hence the polling, which also waits for some content.
    ASSERT_TRUE(
        platformTest::waitUntil([&] { return get("opened.txt").size() > 1 && get("opened.txt")[0] != '<'; }));
    EXPECT_EQ(get("opened.txt"), "https://example.com/a b?x=1&y=2");

    ScopedEnv emptyPath("PATH", path("missing").string());
    EXPECT_EQ(openWithDesktop("https://example.com").error(), ENOENT);
}

}  // namespace
