#include "archive/backgroundMd5.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "unit/archive/archiveTestSupport.h"

using archive_test::randomBytes;

TEST(BackgroundMd5, PiecesInPlaceAndCopiedHashInOrder) {
    const auto whole = randomBytes(3 * BackgroundMd5::kMaxCopied / 2 + 12345, 1);
    const std::span<const uint8_t> view(whole);
    // Copied pieces come from one reused buffer that is overwritten right after each call, as a
    // decoder's window is; more is copied than the queue holds, and one piece is larger than it.
    const size_t cuts[] = {0, 1, 4096, 5u << 20, 9u << 20, 9u << 20, view.size()};
    Md5Builder builder;
    {
        BackgroundMd5 hashing(builder);
        std::vector<uint8_t> window;
        for (size_t i = 0; i + 1 < std::size(cuts); ++i) {
            const auto piece = view.subspan(cuts[i], cuts[i + 1] - cuts[i]);
            if (i % 2 == 0) {
                hashing.add(piece);
            } else {
                window.assign(piece.begin(), piece.end());
                hashing.addCopy(window);
                std::fill(window.begin(), window.end(), 0);
            }
        }
        const auto large = view.subspan(view.size() - BackgroundMd5::kMaxCopied - 1);
        hashing.addCopy(large);
        hashing.complete();
    }
    EXPECT_EQ(builder.finish(), md5Of(whole, view.subspan(view.size() - BackgroundMd5::kMaxCopied - 1)));
}

TEST(BackgroundMd5, AbandoningReturnsWithoutHashingTheRestOfTheQueue) {
    // A failed read or delta abandons its hashing and must not wait for the MD5 of everything it
    // had queued. Pieces queued in place cost no memory, so the queue can be far larger than the
    // time allowed: 64 blocks in place and one copy, against at most 8 blocks' hashing time.
    using Clock = std::chrono::steady_clock;
    const auto block = randomBytes(32u << 20, 2);
    const Clock::time_point hashStarted = Clock::now();
    static_cast<void>(md5Of(block));
    const Clock::duration blockTime = Clock::now() - hashStarted;

    Md5Builder builder;
    auto hashing = std::make_unique<BackgroundMd5>(builder);
    for (int i = 0; i < 64; ++i)
        hashing->add(block);
    hashing->addCopy(block);
    const Clock::time_point abandoned = Clock::now();
    hashing.reset();
    EXPECT_LT(Clock::now() - abandoned, 8 * blockTime);
}
