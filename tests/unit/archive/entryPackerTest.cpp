/*
 * Tests that EntryPacker, which prepares archive entries on several workers, gives the same result
 * as calling addFile() in sequence. Entries are queued either with their content in memory or with
 * a callback that produces it, and the store and TOC are examined after finish(). Sleeps in the
 * callbacks push completion out of queue order. The second test checks that failures, too, are
 * handled in queue order.
 */
#include "archive/entryPacker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "archive/compression.h"
#include "support/logCapture.h"
#include "unit/archive/archiveTestSupport.h"

using archive_test::randomBytes;
using archive_test::sampleContent;

namespace {

// Copies of both outputs, so the comparison does not depend on the store or builder they came
// from.
struct Built {
    std::vector<uint8_t> data;
    std::vector<uint8_t> toc;
};

Built contentsOf(const StoreBuffer& store, const TocBuilder& toc) {
    const auto data = store.contents();
    return {{data.begin(), data.end()}, toc.raw};
}

}  // namespace

// Entries of every kind, made on workers that finish out of order, come out exactly as addFile
// builds them one after another, whatever the number of workers.
TEST(EntryPacker, EntriesMadeOutOfOrderAppendAsOneThreadWould) {
    std::vector<std::vector<uint8_t>> contents;
    for (uint32_t i = 0; i < 24; ++i)
        contents.push_back(i % 3 == 0 ? randomBytes(1000 + i * 997, i) : sampleContent(5000 + i * 3001, i));
    const auto kindOf = [](size_t i) {
        // Entries 1, 5, 9 and so on are stored, 3, 7, 11 and so on are LZMA2, and the even ones
        // pass -1.
        return i % 4 == 1 ? int{kKindStored} : i % 2 ? int{kKindLzma2} : -1;
    };
    const auto levelOf = [](size_t i) {
        return i % 5 == 0 ? 3 : kBestLevel;
    };
    const auto nameOf = [](size_t i) {
        return "file" + std::to_string(i) + ".bin";
    };

    StoreBuffer expectedStore(64u << 20);
    TocBuilder expectedToc;
    for (size_t i = 0; i < contents.size(); ++i)
        ASSERT_TRUE(addFile(expectedToc, expectedStore, kindOf(i), contents[i], nameOf(i), levelOf(i)));
    const Built expected = contentsOf(expectedStore, expectedToc);

    for (const std::size_t workers : {std::size_t{1}, std::size_t{2}, std::size_t{5}}) {
        SCOPED_TRACE(workers);
        StoreBuffer store(64u << 20);
        TocBuilder toc;
        EntryPacker packer(toc, store, workers);
        for (size_t i = 0; i < contents.size(); ++i) {
            if (i % 2 == 0) {
                ASSERT_TRUE(packer.add(kindOf(i), levelOf(i), nameOf(i), contents[i]));
                continue;
            }
            // Earlier entries take longer, so later ones are often ready first.
            ASSERT_TRUE(packer.add(kindOf(i), levelOf(i), nameOf(i), contents[i].size(),
                                   [&, i](std::vector<uint8_t>& content, std::string&) {
                                       // Entries 3, 7, 11 and so on sleep for 5 ms while 5, 9 and
                                       // 13 do not, so entry 5 can be ready before entry 3. The
                                       // index is captured by value because the callback may run
                                       // after the loop has moved on.
                                       std::this_thread::sleep_for(
                                           std::chrono::milliseconds(i % 4 == 3 ? 5 : 0));
                                       content = contents[i];
                                       return true;
                                   }));
        }
        // Entries may still be in progress until finish() returns, so the store and TOC are not
        // read before it.
        ASSERT_TRUE(packer.finish());
        const Built built = contentsOf(store, toc);
        EXPECT_EQ(built.data, expected.data);
        EXPECT_EQ(built.toc, expected.toc);
        EXPECT_EQ(toc.count, expectedToc.count);
    }
}

// Only the first failure in queue order is reported, even when a later entry fails first, and
// nothing after it is appended.
TEST(EntryPacker, TheFirstFailureInOrderIsTheOneReported) {
    testsupport::LogCapture log;
    const auto content = sampleContent(4000, 7);  // outlives the packer, whose workers may read it
    StoreBuffer store(8u << 20);
    TocBuilder toc;
    EntryPacker packer(toc, store, 3);
    ASSERT_TRUE(packer.add(kKindZlib, kBestLevel, "good", content));
    // add() may already return false once an earlier failure is known, and when that happens
    // depends on timing. The result is therefore collected in queued instead of asserted.
    bool queued =
        packer.add(kKindZlib, kBestLevel, "slow failure", 0, [](std::vector<uint8_t>&, std::string& failure) {
            // The 30 ms give the next entry, which fails at once, time to fail first on another
            // worker.
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            failure = "first failure";
            return false;
        });
    queued = queued && packer.add(kKindZlib, kBestLevel, "quick failure", 0,
                                  [](std::vector<uint8_t>&, std::string& failure) {
                                      failure = "second failure";
                                      return false;
                                  });
    for (int i = 0; queued && i < 8; ++i)
        queued = packer.add(kKindZlib, kBestLevel, "after", content);
    // The failure may surface in an add() or in finish(); either one satisfies the test.
    EXPECT_FALSE(queued && packer.finish());
    // The one entry counted is "good", queued ahead of the failure.
    EXPECT_EQ(toc.count, 1u);
    EXPECT_TRUE(log.contains("first failure"));
    EXPECT_FALSE(log.contains("second failure"));
}
