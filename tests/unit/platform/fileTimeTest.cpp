/*
 * Checks the conversion between Unix time and a 64-bit count of 100 ns ticks since 1601, in both
 * directions, together with the split into two 32-bit halves and the ordering.
 */
#include "platform/fileTime.h"

#include <gtest/gtest.h>

namespace {

using platform::FileTime;

// The epochs lie 11,644,473,600 seconds apart, which times 10,000,000 gives the ticks of the Unix
// epoch. For {1, 123'456'789} one second adds 10,000,000 ticks and the nanoseconds 1,234,567, with
// the last 89 ns cut off.
TEST(FileTimeTest, ConvertsBetweenUnixTimeAndTicksSince1601) {
    struct Case {
        const char* name;
        timespec unix;
        std::uint64_t ticks;
    } const cases[] = {
        {"Unix epoch", {0, 0}, 116'444'736'000'000'000ULL},
        {"sub-tick nanoseconds drop", {1, 123'456'789}, 116'444'736'000'000'000ULL + 11'234'567},
        {"2009-02-13 23:31:30", {1'234'567'890, 0}, 128'790'414'900'000'000ULL},
        {"half a second before 1970", {-1, 500'000'000}, 116'444'735'995'000'000ULL},
        {"1601 itself", {-11'644'473'600, 0}, 0},
        {"before 1601 clamps", {-11'644'473'601, 0}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FileTime::fromTimespec(c.unix).ticks(), c.ticks);
    }
    // Back again, to the tick.
    const timespec back = FileTime(116'444'735'995'000'000ULL).toTimespec();
    // Times before 1970 round the seconds down and keep the nanoseconds positive: -0.5 s is -1 s
    // plus 500,000,000 ns.
    EXPECT_EQ(back.tv_sec, -1);
    EXPECT_EQ(back.tv_nsec, 500'000'000);
    EXPECT_EQ(FileTime(128'790'414'900'000'001ULL).toTimespec().tv_nsec, 100);
    EXPECT_EQ(FileTime(128'790'414'900'000'001ULL).toUnixSeconds(), 1'234'567'890);
    EXPECT_EQ(FileTime::fromUnixSeconds(1'234'567'890).ticks(), 128'790'414'900'000'000ULL);
}

TEST(FileTimeTest, HalvesAsStoredInFilesAndOrdering) {
    // The low half comes first, the high half second.
    const FileTime time = FileTime::fromParts(0xDDCCBBAA, 0x01D2C3B4);
    EXPECT_EQ(time.ticks(), 0x01D2C3B4DDCCBBAAULL);
    EXPECT_EQ(time.low(), 0xDDCCBBAAu);
    EXPECT_EQ(time.high(), 0x01D2C3B4u);
    EXPECT_LT(FileTime(1), FileTime(2));
    EXPECT_EQ(FileTime(5), FileTime::fromParts(5, 0));
    EXPECT_GT(FileTime::now(), FileTime::fromUnixSeconds(1'600'000'000));
}

}  // namespace
