/*
 * Follows a Thread object from its suspended creation through run() to its own deletion, and
 * covers the run guard, numbered reports and the registry of live threads. Because the object
 * deletes itself, FlagThread notes its progress in an Observed on the test's stack, which has to
 * outlive the thread. Once a thread has been started, the tests look only at such outside state
 * and do not use its pointer again.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kernel/callStackReport.h"
#include "kernel/thread.h"
#include "kernel/threadId.h"

namespace {

// The fields are atomic because the new thread writes them while the test may be reading them.
struct Observed {
    std::atomic<bool> ran{false};
    std::atomic<uint32_t> runThreadId{0};
    std::atomic<bool> destroyed{false};
};

class FlagThread : public Thread {
public:
    explicit FlagThread(Observed& observed) : observed_(observed) {}
    // The tests do not delete the thread themselves, so this flag shows that the object did it.
    ~FlagThread() override { observed_.destroyed = true; }

protected:
    void run() override {
        observed_.runThreadId = currentThreadId();
        observed_.ran = true;
    }

private:
    Observed& observed_;
};

TEST(Thread, StartsSuspendedRunsOnItsOwnThreadAndDeletesItself) {
    Observed observed;
    // Taken as a baseline, so the checks hold even if other threads are already registered.
    const size_t before = threadCount();
    auto* thread = new FlagThread(observed);
    ASSERT_TRUE(thread->hasThread());
    EXPECT_EQ(threadCount(), before + 1);
    EXPECT_TRUE(thread->createdSuspended());
    // Gives a thread that wrongly started at once time to set its flag before the check.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(observed.ran);

    thread->startAndWait();
    EXPECT_TRUE(observed.ran);
    EXPECT_NE(observed.runThreadId.load(), currentThreadId());
    EXPECT_TRUE(observed.destroyed);
    EXPECT_EQ(threadCount(), before);
}

TEST(Thread, DetachedThreadCleansUpOnItsOwn) {
    Observed observed;
    (new FlagThread(observed))->startDetached();
    // A detached thread can't be waited for, so this polls for at most 500 * 2 ms, about one
    // second, and stops as soon as the destructor has run.
    for (int i = 0; i < 500 && !observed.destroyed; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(observed.ran);
    EXPECT_TRUE(observed.destroyed);
}

std::atomic<int> guardCalls{0};
void countingGuard(Thread& thread) {
    ++guardCalls;
    // The guard replaces the direct call of the body, so it has to call runBody itself; without
    // that, run() would not execute.
    Thread::runBody(thread);
}

TEST(Thread, BodyRunsInsideTheInstalledGuard) {
    Observed observed;
    Thread::setRunGuard(&countingGuard);
    (new FlagThread(observed))->startAndWait();
    // The guard is set for the whole class, so it is removed before later tests start threads.
    Thread::setRunGuard(nullptr);
    EXPECT_EQ(guardCalls.load(), 1);
    EXPECT_TRUE(observed.ran);
}

std::mutex reportsMutex;
std::vector<std::pair<uint32_t, std::string>> reports;
void recordReport(uint32_t threadId, const char* caption) {
    std::lock_guard lock(reportsMutex);
    reports.emplace_back(threadId, caption);
}

class ReportingThread : public Thread {
protected:
    // Called on the new thread; the number ends up in the caption as "checkThreads: 42".
    void run() override { report(42); }
};

TEST(Thread, ReportNamesTheCheckNumber) {
    setCallStackPrinter(&recordReport);
    reports.clear();
    (new ReportingThread)->startAndWait();
    setCallStackPrinter(nullptr);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].first, 0u);
    EXPECT_EQ(reports[0].second, "checkThreads: 42");
}

TEST(Thread, RegistryListsLiveThreads) {
    Observed a;
    Observed b;
    auto* first = new FlagThread(a);
    auto* second = new FlagThread(b);
    std::vector<Thread*> seen;
    // Both threads are still suspended here, so neither can delete itself while its pointer is
    // being looked up.
    forEachThread([&](Thread& t) { seen.push_back(&t); });
    EXPECT_NE(std::find(seen.begin(), seen.end(), first), seen.end());
    EXPECT_NE(std::find(seen.begin(), seen.end(), second), seen.end());
    // Starting the threads also frees them, since each object deletes itself after running.
    first->startAndWait();
    second->startAndWait();
}

}  // namespace
