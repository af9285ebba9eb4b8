/*
 * Tests making and applying single-file deltas. makeFileDelta() builds a delta from an old and a
 * new version, and applyFileDelta() rebuilds the new one from the delta and the old bytes, into a
 * vector or piece by piece into a sink. applyFileDeltaToFile() does the same into an installed
 * file, which must keep its old contents unless the whole apply succeeds. The refusal tests change
 * the source, the delta bytes or header fields, and fault injection stands in for a full disk.
 */
#include "archive/fileDelta.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "archive/byteWriter.h"
#include "archive/deltaHeader.h"
#include "archive/deltaMaker.h"
#include "platform/faultInjection.h"
#include "support/tempFolder.h"
#include "unit/archive/archiveTestSupport.h"

using namespace archive_test;
using testsupport::readBytes;
using testsupport::TempFolder;
using testsupport::writeBytes;

TEST(FileDelta, MadeDeltasApplyForEveryPayloadKindAndEmptySides) {
    const auto older = sampleContent(100000, 1);
    auto newer = older;
    // One byte changed in place and 300 inserted further on, so the content after offset 7300
    // matches the old file only at a shifted position.
    newer[500] = 'Z';
    newer.insert(newer.begin() + 7000, 300, 'Q');
    const struct {
        std::vector<uint8_t> from, to;
    } cases[] = {{older, newer}, {{}, newer}, {older, {}}, {{}, {}}};
    for (uint32_t kind : {2u, 3u}) {
        for (const auto& c : cases) {
            DeltaOptions options;
            options.payloadKind = kind;
            std::vector<uint8_t> delta, out;
            ASSERT_TRUE(makeFileDelta(c.from, c.to, options, delta))
                << kind << " " << c.from.size() << " " << c.to.size();
            ASSERT_TRUE(applyFileDelta(delta, c.from, out));
            EXPECT_EQ(out, c.to);
        }
    }
}

TEST(FileDelta, WrongSourceAndDamageAreRefused) {
    const auto older = sampleContent(20000, 1);
    const auto newer = sampleContent(20000, 2);
    std::vector<uint8_t> delta, out;
    ASSERT_TRUE(makeFileDelta(older, newer, {}, delta));
    auto otherSource = older;
    // A single flipped bit keeps the length the same, so the source has to be recognised by its
    // content and not by its size.
    otherSource[0] ^= 1;
    EXPECT_FALSE(applyFileDelta(delta, otherSource, out));
    EXPECT_FALSE(applyFileDelta(std::span<const uint8_t>(delta).first(83), older, out));
    EXPECT_FALSE(applyFileDelta(std::span<const uint8_t>(delta).first(delta.size() - 1), older, out));
    // Offset 5 lies in the MD5 that fills the first 16 bytes; the others lie in the bytes that MD5
    // covers.
    for (size_t offset : {size_t{5}, size_t{17}, size_t{60}, size_t{77}, delta.size() - 2}) {
        auto damaged = delta;
        damaged[offset] ^= 0x08;
        EXPECT_FALSE(applyFileDelta(damaged, older, out)) << offset;
    }
    // A failed apply must leave no partly rebuilt target behind.
    EXPECT_TRUE(out.empty());
}

TEST(FileDelta, HostileSizesWithValidChecksumsFailCleanly) {
    const auto older = sampleContent(2000, 1);
    const auto newer = sampleContent(2000, 2);
    std::vector<uint8_t> delta, out;
    ASSERT_TRUE(makeFileDelta(older, newer, {}, delta));
    DeltaHeader header;
    ASSERT_TRUE(DeltaHeader::decode(delta, header));
    const struct {
        const char* what;
        void (*change)(DeltaHeader&);
    } changes[] = {
        {"huge target",
         [](DeltaHeader& h) {
             h.targetSize = 0xFFFFFFF0u;
         }},
        {"target one byte short",
         [](DeltaHeader& h) {
             // The payload still rebuilds 2000 bytes while the header now promises 1999.
             h.targetSize -= 1;
         }},
        {"huge payload",
         [](DeltaHeader& h) {
             h.payloadRawSize = 0xFFFFFFF0u;
         }},
        {"payload kind 0",
         [](DeltaHeader& h) {
             h.payloadKind = 0;
         }},
        {"archive magic",
         [](DeltaHeader& h) {
             h.type = DeltaType::archive;
         }},
    };
    for (const auto& c : changes) {
        // Each case starts from a fresh copy of the header, so the changes do not add up.
        DeltaHeader changed = header;
        c.change(changed);
        auto bytes = delta;
        const auto encoded = changed.encode();
        // The MD5 in the first 16 bytes covers the rest of the file, so the changed fields go in
        // first and the digest is computed afterwards. With the old digest these cases would be
        // refused for their checksum and the changed field would not be put to the test.
        std::copy(encoded.begin() + 16, encoded.end(), bytes.begin() + 16);
        const Md5Digest digest = md5Of(std::span<const uint8_t>(bytes).subspan(16));
        std::copy(digest.bytes.begin(), digest.bytes.end(), bytes.begin());
        EXPECT_FALSE(applyFileDelta(bytes, older, out)) << c.what;
    }
}

TEST(FileDelta, StreamedTargetReplacesTheFileOnlyWhenVerified) {
    TempFolder dir;
    const auto older = sampleContent(300000, 1);
    auto newer = older;
    newer.insert(newer.begin() + 1000, 5000, 'Q');
    std::vector<uint8_t> delta;
    ASSERT_TRUE(makeFileDelta(older, newer, {}, delta));
    const auto deltaPath = dir.path() / "file.delta", installed = dir.path() / "file.bin";
    ASSERT_TRUE(writeBytes(deltaPath, delta));
    auto otherSource = older;
    // The last of the 300000 bytes differs, so a check of the size or of the beginning would not
    // catch it.
    otherSource[299999] ^= 1;
    const struct {
        const char* what;
        std::filesystem::path delta;
        const std::vector<uint8_t>* source;
        int diskFullAfter;  // bytes written before the disk fills, or -1
        FileDeltaOutcome expected;
    } cases[] = {
        {"another source", deltaPath, &otherSource, -1, FileDeltaOutcome::refused},
        {"no delta file", dir.path() / "missing.delta", &older, -1, FileDeltaOutcome::refused},
        {"disk full", deltaPath, &older, 100000, FileDeltaOutcome::writeFailed},
        {"applies", deltaPath, &older, -1, FileDeltaOutcome::applied},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The old file is put back before each case, so no case depends on what the one before it
        // left.
        ASSERT_TRUE(writeBytes(installed, older));
        platform::ScopedFaultHook hook(
            [&](platform::FaultPoint point, const std::filesystem::path&, size_t bytes) {
                const bool fails = point == platform::FaultPoint::Write && c.diskFullAfter >= 0;
                // The limit applies to each call of the hook: a write of 150000 bytes gets ENOSPC
                // with 100000, one of 4096 bytes gets ENOSPC with 4096. Other fault points and
                // cases get the default decision.
                return fails ? platform::FaultDecision{ENOSPC, std::min<size_t>(bytes, c.diskFullAfter)}
                             : platform::FaultDecision{};
            });
        // The source comes from memory, so in the first case the installed file itself is still
        // the right old version and only the argument is wrong.
        EXPECT_EQ(applyFileDeltaToFile(c.delta, *c.source, installed), c.expected);
        EXPECT_EQ(readBytes(installed), c.expected == FileDeltaOutcome::applied ? newer : older);
        // Only the delta and the installed file: no temporary file stays behind.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
    }
}

TEST(FileDelta, SinkThatStopsFailsTheApply) {
    const auto older = sampleContent(50000, 1);
    const auto newer = sampleContent(50000, 2);
    std::vector<uint8_t> delta;
    ASSERT_TRUE(makeFileDelta(older, newer, {}, delta));
    std::vector<uint8_t> received;
    // The pieces must arrive in order and without gaps, since the sink simply appends them.
    EXPECT_TRUE(applyFileDelta(delta, older, [&](std::span<const uint8_t> piece) {
        received.insert(received.end(), piece.begin(), piece.end());
        return true;
    }));
    EXPECT_EQ(received, newer);
    // Returning false from the sink must fail the apply even though the delta and source are both
    // good.
    EXPECT_FALSE(applyFileDelta(delta, older, [](std::span<const uint8_t>) { return false; }));
}
