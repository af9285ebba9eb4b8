/*
 * Uses the kernel's lock, log file and pool allocator from several threads and checks what each
 * guarantees: ownership, whole lines and blocks that do not overlap. Worker threads are joined
 * before their results are read, so the tests need no further locking of their own. The log test
 * goes through the global LOG macro and therefore sets the log's threshold while it runs.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "kernel/criticalSection.h"
#include "kernel/logFile.h"
#include "kernel/poolAllocator.h"
#include "support/logCapture.h"

namespace fs = std::filesystem;

namespace {

using testsupport::ThresholdGuard;

TEST(CriticalSection, RecursiveForTheOwnerExclusiveForOthers) {
    CriticalSection section(1000);
    section.enter();
    EXPECT_TRUE(section.tryEnter());
    bool otherGot = true;
    // The attempt needs a thread of its own, because the owner would get in again. Joining at once
    // makes the plain bool readable here.
    std::thread([&] { otherGot = section.tryEnter(); }).join();
    EXPECT_FALSE(otherGot);
    // One leave for enter and one for the successful tryEnter; the section is free only after
    // both.
    section.leave();
    section.leave();
    std::thread([&] {
        otherGot = section.tryEnter();
        // The thread that got the section has to leave it itself, before it ends.
        if (otherGot)
            section.leave();
    }).join();
    EXPECT_TRUE(otherGot);

    {
        CriticalSectionGuard guard(section);
        EXPECT_TRUE(section.heldByCaller());
        guard.release();
        EXPECT_FALSE(section.heldByCaller());
    }
}

TEST(LogFileConcurrency, LinesFromManyThreadsStayWhole) {
    char pattern[] = "/tmp/velmora-logthreads-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const fs::path path = fs::path(pattern) / "roreravuru.log";
    {
        // The inner block ends before the file is read, so the log is destroyed and the old
        // threshold is back by then.
        ThresholdGuard threshold(6);
        LogFile log;
        log.setBaseName(path.string());
        log.reopen();
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([t] {
                for (int i = 0; i < 300; ++i)
                    LOG(LL_ERROR, "thread %d line %d %s", t, i, "padding");
            });
        }
        for (auto& t : threads)
            t.join();
    }
    // Binary mode keeps the CR of each line end. getline removes only the LF, which is why the
    // patterns end in \r.
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    const std::string text = all.str();
    const std::regex line(
        "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}           \\(LL_ERROR\\) "
        "\\[[0-9A-F]{4,}\\] [\\w:]+: thread \\d line \\d+ padding\r");
    std::istringstream lines(text);
    std::string l;
    std::getline(lines, l);
    EXPECT_EQ(l, "REVISION: 19600  Part: 0\r");
    int count = 0;
    while (std::getline(lines, l)) {
        // The whole line has to match, so text from two threads mixed into one line fails here.
        ASSERT_TRUE(std::regex_match(l, line)) << l;
        ++count;
    }
    // 4 threads × 300 lines; the header was taken off before the count.
    EXPECT_EQ(count, 1200);
    fs::remove_all(pattern);
}

TEST(PoolAllocatorConcurrency, LockedModeServesSeveralThreads) {
    PoolAllocator pool;
    // The mode is set before the first thread starts.
    pool.setMode(PoolAllocator::kLockedKind, PoolAllocator::kLockedMode);
    std::vector<std::thread> threads;
    std::atomic<bool> corrupted{false};
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&, t] {
            std::vector<std::pair<unsigned char*, size_t>> mine;
            for (int i = 0; i < 20000; ++i) {
                // Sizes run from 0 to 599. Thread 0 starts with a request for 0 bytes, which must
                // also give a block that can be released.
                const size_t size = static_cast<size_t>((i * 37 + t * 11) % 600);
                auto* block = static_cast<unsigned char*>(pool.allocate(size));
                // Each thread fills its blocks with its own number, so another value found later
                // means that two blocks overlapped.
                std::memset(block, t + 1, size);
                mine.emplace_back(block, size);
                if (mine.size() > 64) {
                    auto [old, oldSize] = mine[static_cast<size_t>(i) % mine.size()];
                    for (size_t k = 0; k < oldSize; ++k) {
                        if (old[k] != t + 1)
                            corrupted = true;
                    }
                    pool.release(old);
                    // The last entry fills the gap. The vector still has 65 entries here, so the
                    // index is the same as above; pop_back must come after.
                    mine[static_cast<size_t>(i) % mine.size()] = mine.back();
                    mine.pop_back();
                }
            }
            for (auto [block, size] : mine)
                pool.release(block);
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_FALSE(corrupted);
    // Only after the joins, when no thread uses a block.
    pool.releaseAll();
}

}  // namespace
