/*
 * Checks that ordinary and over-aligned new and delete are served by processAllocator(), judged by
 * its counters and by the addresses returned.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kernel/poolAllocator.h"

namespace {

TEST(PoolOperators, GlobalOperatorsUseTheLockedPool) {
    EXPECT_EQ(processAllocator().mode(), PoolAllocator::kLockedMode);
    // Compared as a difference, because other code in the process may already hold large blocks.
    const size_t before = processAllocator().stats().largeBlocks;
    auto large = std::make_unique<char[]>(20000);
    EXPECT_EQ(processAllocator().stats().largeBlocks, before + 1);
    large.reset();
    EXPECT_EQ(processAllocator().stats().largeBlocks, before);

    auto small = std::make_unique<std::string>(100, 'x');
    EXPECT_GE(processAllocator().usableSize(small.get()), sizeof(std::string));
}

TEST(PoolOperators, AlignedNew) {
    // An alignment of 64 exceeds what plain new guarantees on common platforms, so the compiler
    // picks the aligned operators.
    struct alignas(64) Line {
        char bytes[64];
    };
    std::vector<std::unique_ptr<Line>> lines;
    for (int i = 0; i < 100; ++i) {
        lines.push_back(std::make_unique<Line>());
        EXPECT_EQ(reinterpret_cast<uintptr_t>(lines.back().get()) % 64, 0u);
    }
    auto* array = new Line[3];
    EXPECT_EQ(reinterpret_cast<uintptr_t>(array) % 64, 0u);
    delete[] array;
}

}  // namespace
