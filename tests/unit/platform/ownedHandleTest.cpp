#include "platform/ownedHandle.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using platform::OwnedHandle;

// Records every close, so a double close or a leak shows as a wrong list.
std::vector<int> gClosed;

struct RecordingPolicy {
    using Value = int;
    static constexpr int empty() noexcept { return 0; }
    static void close(int value) noexcept { gClosed.push_back(value); }
};
using Handle = OwnedHandle<RecordingPolicy>;

class OwnedHandleTest : public ::testing::Test {
protected:
    void SetUp() override { gClosed.clear(); }
};

TEST_F(OwnedHandleTest, EveryHandleIsClosedExactlyOnce) {
    {
        Handle first(1);
        Handle moved(std::move(first));
        EXPECT_FALSE(first.valid());
        EXPECT_EQ(moved.get(), 1);

        Handle second(2);
        second = std::move(moved);  // 2 is closed now, 1 changes owner
        EXPECT_EQ(gClosed, std::vector<int>{2});
        EXPECT_FALSE(moved.valid());

        Handle& alias = second;
        second = std::move(alias);  // moving onto itself keeps the handle open
        EXPECT_EQ(second.get(), 1);

        second.reset(3);
        EXPECT_EQ(gClosed, (std::vector<int>{2, 1}));

        Handle handedOver(4);
        EXPECT_EQ(handedOver.release(), 4);  // the caller owns it now
    }
    EXPECT_EQ(gClosed, (std::vector<int>{2, 1, 3}));
}

}  // namespace
