/*
 * Compares platform::mountPoint with the answer of findmnt for system folders and scratch folders,
 * then checks that a missing path gives ENOENT.
 */
#include "platform/mountPoint.h"

#include <cstdio>

#include "platformTestSupport.h"

namespace {

// What util-linux's findmnt names as the mount point holding `path`: a reference outside our code.
std::string findmntTarget(const std::filesystem::path& path) {
    // The single quotes carry a blank through the shell as part of one argument, so the path
    // itself must not contain a single quote.
    const std::string command = "findmnt -n -o TARGET -T '" + path.string() + "' 2>/dev/null";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return {};
    std::string out;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
        out += buffer;
    ::pclose(pipe);
    // Mounts stacked on one place are listed once each.
    return out.substr(0, out.find('\n'));
}

class MountPointTest : public platformTest::ScratchTest {};

TEST_F(MountPointTest, AgreesWithFindmnt) {
    ASSERT_TRUE(platform::createDirectory(path("with blank")));
    for (const std::filesystem::path& folder :
         {std::filesystem::path("/"), std::filesystem::path("/proc/self"), std::filesystem::path("/dev/shm"),
          folder, path("with blank")}) {
        // Not every machine has all of these folders.
        if (!std::filesystem::exists(folder))
            continue;
        SCOPED_TRACE(folder.string());
        const std::string expected = findmntTarget(folder);
        // Empty output also covers a pipe that could not be opened or a findmnt that is not
        // installed, so neither passes for a mismatch.
        ASSERT_FALSE(expected.empty()) << "findmnt gave no answer";
        auto mount = platform::mountPoint(folder);
        ASSERT_TRUE(mount);
        EXPECT_EQ(mount->string(), expected);
    }
    EXPECT_EQ(platform::mountPoint(path("missing")).error(), ENOENT);
}

}  // namespace
