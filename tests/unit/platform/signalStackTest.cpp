/*
 * Checks that a SystemThread runs with an alternate signal stack, and that a SignalStack object
 * provides one for its own lifetime only. Each query is made inside the thread concerned, since
 * such a stack belongs to a single thread.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/signalStack.h"
#include "platform/systemThread.h"

namespace {

// AddressSanitizer gives every thread an alternate stack of its own, which ours then leaves in place.
bool plainThreadsHaveOne() {
    bool has = false;
    // The join comes before the read of has, so the thread's write is complete and visible.
    std::thread([&] { has = platform::SignalStack::threadHasOne(); }).join();
    return has;
}

TEST(SignalStack, ASystemThreadRunsWithOneThatTheCrashHandlerCanUse) {
    if (plainThreadsHaveOne())
        GTEST_SKIP() << "the sanitizer's runtime installs its own";
    bool has = false;
    size_t size = 0;
    platform::SystemThread thread([&] { has = platform::SignalStack::threadHasOne(&size); });
    thread.join();
    EXPECT_TRUE(has);
    EXPECT_GE(size, 64u * 1024);
}

TEST(SignalStack, LastsAsLongAsTheObjectAndLeavesAnEarlierOneInPlace) {
    if (plainThreadsHaveOne())
        GTEST_SKIP() << "the sanitizer's runtime installs its own";
    // A plain thread, which starts without one.
    std::thread([] {
        ASSERT_FALSE(platform::SignalStack::threadHasOne());
        {
            const platform::SignalStack outer;
            ASSERT_TRUE(outer.installed());
            {
                const platform::SignalStack inner;
                // The inner object finds the outer one's stack and installs nothing, so its
                // destruction must not remove that stack either.
                EXPECT_FALSE(inner.installed());
            }
            EXPECT_TRUE(platform::SignalStack::threadHasOne());
        }
        EXPECT_FALSE(platform::SignalStack::threadHasOne());
    }).join();
}

}  // namespace
