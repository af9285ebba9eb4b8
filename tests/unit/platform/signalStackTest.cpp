#include <gtest/gtest.h>

#include <thread>

#include "platform/signalStack.h"
#include "platform/systemThread.h"

namespace {

TEST(SignalStack, ASystemThreadRunsWithOneThatTheCrashHandlerCanUse) {
    bool has = false;
    size_t size = 0;
    platform::SystemThread thread([&] { has = platform::SignalStack::threadHasOne(&size); });
    thread.join();
    EXPECT_TRUE(has);
    EXPECT_GE(size, 64u * 1024);
}

TEST(SignalStack, LastsAsLongAsTheObjectAndLeavesAnEarlierOneInPlace) {
    // A plain thread, which starts without one.
    std::thread([] {
        ASSERT_FALSE(platform::SignalStack::threadHasOne());
        {
            const platform::SignalStack outer;
            ASSERT_TRUE(outer.installed());
            {
                const platform::SignalStack inner;
                EXPECT_FALSE(inner.installed());
            }
            EXPECT_TRUE(platform::SignalStack::threadHasOne());
        }
        EXPECT_FALSE(platform::SignalStack::threadHasOne());
    }).join();
}

}  // namespace
