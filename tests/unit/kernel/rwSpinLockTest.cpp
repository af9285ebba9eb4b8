/*
 * Tests the state word of RWSpinLock, its exclusion between threads, and the reports made when a
 * wait goes on too long or a thread releases a lock it does not own. The fixture installs
 * recordReport as the call stack printer, so a report becomes a thread id and a caption in a
 * shared vector. Tests read that vector through taken(), and a mutex guards it because reports
 * also arrive from other threads.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kernel/callStackReport.h"
#include "kernel/rwSpinLock.h"
#include "kernel/threadId.h"
#include "support/logCapture.h"

namespace {

using testsupport::LogCapture;
using testsupport::ThresholdGuard;

std::mutex reportsMutex;
std::vector<std::pair<uint32_t, std::string>> reports;
void recordReport(uint32_t threadId, const char* caption) {
    std::lock_guard lock(reportsMutex);
    reports.emplace_back(threadId, caption);
}

class RWSpinLockTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Emptied before the printer is installed, so that reports of an earlier test are not
        // counted.
        reports.clear();
        setCallStackPrinter(&recordReport);
    }
    void TearDown() override { setCallStackPrinter(nullptr); }
    // Returns a copy made under the mutex, so a test can inspect it while another thread is still
    // adding reports.
    std::vector<std::pair<uint32_t, std::string>> taken() {
        std::lock_guard lock(reportsMutex);
        return reports;
    }
};

TEST_F(RWSpinLockTest, SameThreadTwiceHoldsWithRecursionTwo) {
    RWSpinLock lock;
    lock.lock();
    lock.lock();
    EXPECT_EQ(RWSpinLock::owner(lock.word()), currentThreadId());
    EXPECT_EQ(RWSpinLock::recursion(lock.word()), 2u);
    EXPECT_EQ(RWSpinLock::modeByte(lock.word()), 0u);
    // The first unlock only lowers the recursion from 2 to 1 and keeps the owner; the second one
    // clears the whole word.
    lock.unlock();
    EXPECT_EQ(RWSpinLock::recursion(lock.word()), 1u);
    EXPECT_EQ(RWSpinLock::owner(lock.word()), currentThreadId());
    lock.unlock();
    EXPECT_EQ(lock.word(), 0u);
    EXPECT_TRUE(taken().empty());
}

TEST_F(RWSpinLockTest, ExcludesOtherThreads) {
    RWSpinLock lock;
    // A plain variable on purpose: if two threads were inside the lock together, increments could
    // get lost and the sum would miss 3 * 20000 = 60000.
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                lock.lock();
                ++counter;
                lock.unlock();
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(counter, 60000);
    EXPECT_EQ(lock.word(), 0u);
}

TEST_F(RWSpinLockTest, WaiterReportsTheDeadlockOnceAndGoesOnWaiting) {
    ThresholdGuard threshold(6);
    LogCapture capture{LogCapture::keepThreshold};
    RWSpinLock lock;
    lock.lock();
    // Read while the lock is held, because the deadlock record prints the held word and the unlock
    // below changes it.
    const uint64_t heldWord = lock.word();
    std::atomic<bool> acquired{false};
    std::atomic<uint32_t> waiterId{0};
    std::thread waiter([&] {
        waiterId = currentThreadId();
        lock.lock(1000);
        acquired = true;
        lock.unlock();
    });
    // Keeps the lock until the waiter has made both of its reports, which proves that it was still
    // waiting at that point.
    while (taken().size() < 2)
        std::this_thread::yield();
    EXPECT_FALSE(acquired);
    lock.unlock();
    waiter.join();
    EXPECT_TRUE(acquired);

    const auto r = taken();
    // Checked after the waiter has finished, so a repeated report would show here as a third
    // entry. The first entry names the owner, which is this thread, and the second carries thread
    // id 0.
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0], std::make_pair(currentThreadId(), std::string("locking thread")));
    EXPECT_EQ(r[1], std::make_pair(0u, std::string("CallStack")));
    const auto records = capture.lines();
    ASSERT_EQ(records.size(), 1u);
    char expected[64];
    // The word is printed as 16 hexadecimal digits with leading zeros, so the text has a fixed
    // length.
    std::snprintf(expected, sizeof expected, "Deadlock: %016llX", static_cast<unsigned long long>(heldWord));
    EXPECT_EQ(records[0].text, expected);
    EXPECT_EQ(records[0].level, uint32_t{LL_FATALERROR});
    EXPECT_EQ(records[0].function, "printDeadlock");
}

TEST_F(RWSpinLockTest, PrintDeadlockRespectsTheThresholdAndSkipsVanishedOwners) {
    LogCapture capture{LogCapture::keepThreshold};
    {
        // The deadlock record has level LL_FATALERROR, which threshold 0 shuts out.
        ThresholdGuard threshold(0);
        printDeadlock(0x0000010000001234ull);
    }
    EXPECT_TRUE(capture.lines().empty());
    // No such thread in this process: no stack to print.
    EXPECT_TRUE(taken().empty());
}

TEST_F(RWSpinLockTest, ReleaseWithoutOwnershipIsReported) {
    RWSpinLock lock;
    lock.unlock();  // free lock: reported, the word stays intact
    EXPECT_EQ(lock.word(), 0u);

    lock.lock();
    std::thread other([&] { lock.unlock(); });  // someone else's lock: reported, performed
    // Joined before the word is read, so the release by the other thread has taken place.
    other.join();
    EXPECT_EQ(lock.word(), 0u);
    const auto r = taken();
    // One report for each wrong release; the regular lock() between them added none.
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].second, "CallStack");
    EXPECT_EQ(r[1].second, "CallStack");
}

}  // namespace
