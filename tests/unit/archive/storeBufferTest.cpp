/*
 * Fills a StoreBuffer and watches both its own counters and the memory the kernel reports for the
 * process. This shows that the reserved space costs memory only once written, that reset returns
 * it, and that an append which doesn't fit changes nothing.
 */
#include "archive/storeBuffer.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

// Resident set size of this process in bytes.
size_t residentBytes() {
    std::ifstream statm("/proc/self/statm");
    size_t total = 0, resident = 0;
    // The first two fields of statm are total and resident size, counted in pages; the result
    // takes a page as 4096 bytes.
    statm >> total >> resident;
    return resident * 4096;
}

}  // namespace

TEST(StoreBuffer, ResidentMemoryFollowsUseAndResetGivesPagesBack) {
    StoreBuffer store;
    ASSERT_TRUE(store.valid());
    EXPECT_EQ(store.capacity(), 0x12C00000u);
    const size_t before = residentBytes();
    EXPECT_LT(before, size_t{200} << 20);  // reserving 300 MiB commits nothing
    std::vector<uint8_t> chunk(1 << 20, 0xAB);
    for (int i = 0; i < 64; ++i)
        ASSERT_TRUE(store.append(chunk));
    EXPECT_EQ(store.used(), size_t{64} << 20);
    // Asks for 60 of the 64 MiB written, leaving room for unrelated changes in the process.
    EXPECT_GT(residentBytes(), before + (size_t{60} << 20));
    // Gives largest() a value first, so the zero after reset() proves something.
    store.raiseLargest(store.used());
    store.reset();
    EXPECT_EQ(store.used(), 0u);
    EXPECT_EQ(store.largest(), 0u);
    EXPECT_LT(residentBytes(), before + (size_t{16} << 20));
    // Pages handed back read as zero when used again.
    const auto area = store.freeArea(4096);
    ASSERT_EQ(area.size(), 4096u);
    EXPECT_EQ(area[0], 0);
    EXPECT_EQ(area[4095], 0);
}

TEST(StoreBuffer, AppendFailsCleanlyBeyondCapacity) {
    StoreBuffer store(10000);
    std::vector<uint8_t> bytes(6000, 1);
    EXPECT_TRUE(store.append(bytes));
    EXPECT_FALSE(store.append(bytes));
    EXPECT_EQ(store.used(), 6000u);
    // A request for 1 MiB is cut to what is left: 10000 - 6000 = 4000.
    EXPECT_EQ(store.freeArea(1u << 20).size(), 4000u);
    store.release();
    EXPECT_FALSE(store.valid());
    EXPECT_FALSE(store.append(bytes));
}
