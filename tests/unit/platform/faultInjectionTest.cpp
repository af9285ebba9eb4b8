/*
 * Makes file operations fail on purpose and checks what is left on disk. A hook receives the fault
 * point, the path and the byte count, and answers with an error code and the number of bytes to
 * let through first, or with an empty decision to let the operation proceed. The hook is installed
 * for a scope, so files are prepared with put() before it and inspected with get() afterwards.
 */
#include "platform/faultInjection.h"

#include "platformTestSupport.h"

namespace {

using namespace platform;
using platformTest::ScratchTest;

class FaultInjectionTest : public ScratchTest {
protected:
    // Only the hidden temporary siblings and the named files may be there.
    std::size_t entries() { return listFolder(folder, "*")->size(); }
};

// The first write has 3 bytes and passes. The second has 7, so the hook lets 4 of them through,
// "defg", and then reports ENOSPC, which leaves "abcdefg" in the file.
TEST_F(FaultInjectionTest, DiskFullMidwayWritesThePartThenFails) {
    Result<File> file = File::open(path("f"), Access::Write, Disposition::CreateNew);
    ASSERT_TRUE(file);
    ScopedFaultHook hook([](FaultPoint point, const std::filesystem::path&, std::size_t bytes) {
        return point == FaultPoint::Write && bytes > 4 ? FaultDecision{ENOSPC, 4} : FaultDecision{};
    });
    EXPECT_TRUE(file->write("abc"));
    EXPECT_EQ(file->write("defghij").error(), ENOSPC);
    file->close();
    EXPECT_EQ(get("f"), "abcdefg");
}

TEST_F(FaultInjectionTest, FailedWholeFileWriteLeavesTheOldFileAndNoDebris) {
    put("kvver.txt", "old version");
    put("source", "new version, copied");
    const FaultPoint points[] = {FaultPoint::OpenForWrite, FaultPoint::Write, FaultPoint::Rename};
    for (FaultPoint failing : points) {
        SCOPED_TRACE(int(failing));
        // Matching on the final name means the hook sees "kvver.txt" even while the data goes to a
        // temporary sibling, and that reading "source" is never disturbed.
        ScopedFaultHook hook([&](FaultPoint point, const std::filesystem::path& target, std::size_t) {
            return point == failing && target.filename() == "kvver.txt" ? FaultDecision{EIO, 3}
                                                                        : FaultDecision{};
        });
        EXPECT_EQ(writeWholeFile(path("kvver.txt"), "new version, longer").error(), EIO);
        EXPECT_EQ(copyFile(path("source"), path("kvver.txt")).error(), EIO);
        EXPECT_EQ(get("kvver.txt"), "old version");
        // Just the old file and the source: the temporary has to be removed whichever step failed.
        EXPECT_EQ(entries(), 2u);
    }
}

TEST_F(FaultInjectionTest, RefusedOpenRenameAndDeleteLeaveFilesAlone) {
    put("a", "A");
    // Every fault point but Write is refused, with 0 bytes let through.
    ScopedFaultHook hook([](FaultPoint point, const std::filesystem::path&, std::size_t) {
        return point == FaultPoint::Write ? FaultDecision{} : FaultDecision{EACCES, 0};
    });
    EXPECT_EQ(File::open(path("a"), Access::Write, Disposition::OpenExisting).error(), EACCES);
    EXPECT_TRUE(File::open(path("a"), Access::Read, Disposition::OpenExisting));  // reading is not touched
    EXPECT_EQ(moveFile(path("a"), path("b")).error(), EACCES);
    EXPECT_EQ(deleteFile(path("a")).error(), EACCES);
    EXPECT_EQ(get("a"), "A");
    EXPECT_FALSE(fileExists(path("b")));
    // Lifting the hook before its scope ends shows that the same move works, so the earlier EACCES
    // came from the hook alone.
    clearFaultHook();
    EXPECT_TRUE(moveFile(path("a"), path("b")));
}

}  // namespace
