/*
 * Tests block compression and the x86 branch filter. compress() sizes its buffer with
 * compressionBound(), packs with compressBlock() and trims to the written length; the tests feed
 * that to decompressBlock(), whose output buffer must have the exact raw size. Other cases cover
 * refused kinds, damaged input, the LZMA2 dictionary byte and raw size plausibility. The filter
 * test runs hand-written and generated code through liblzma and compares both directions with it.
 */
#include "archive/compression.h"

#include <gtest/gtest.h>

#include "archive/x86Filter.h"
#include "unit/archive/archiveTestSupport.h"
#include "unit/archive/referenceX86Filter.h"

using archive_test::liblzmaX86Encode;
using archive_test::randomBytes;
using archive_test::sampleContent;

namespace {

// The buffer has to start at the bound, because the packed size is not known until compressBlock()
// reports it. The EXPECT checks do not stop the helper, so a failure shows up in the calling test
// too.
std::vector<uint8_t> compress(uint32_t kind, int level, std::span<const uint8_t> source) {
    size_t bound = 0;
    EXPECT_TRUE(compressionBound(kind, source.size(), bound));
    std::vector<uint8_t> out(bound);
    size_t written = 0;
    EXPECT_TRUE(compressBlock(kind, level, source, out, written));
    out.resize(written);
    return out;
}

}  // namespace

TEST(Compression, RoundTripsEveryWritableKindAndSize) {
    for (uint32_t kind : {0u, 2u, 3u}) {
        for (size_t size : {size_t{0}, size_t{1}, size_t{4096}, size_t{300000}}) {
            for (bool random : {false, true}) {
                const auto content = random ? randomBytes(size, 7) : sampleContent(size, 7);
                const auto packed = compress(kind, kind == 3 ? 6 : 9, content);
                std::vector<uint8_t> back(size);
                EXPECT_TRUE(decompressBlock(kind, packed, back)) << kind << " " << size;
                EXPECT_EQ(back, content) << kind << " " << size;
            }
        }
    }
}

TEST(Compression, ReservedAndUnknownKindsAreRefused) {
    const auto content = sampleContent(100, 1);
    std::vector<uint8_t> out(1000);
    size_t written = 0;
    for (uint32_t kind : {1u, 4u, 0xFFu}) {
        EXPECT_FALSE(compressBlock(kind, 9, content, out, written));
        EXPECT_FALSE(decompressBlock(kind, out, std::span<uint8_t>(out).first(100)));
        size_t bound = 0;
        EXPECT_FALSE(compressionBound(kind, 100, bound));
    }
}

TEST(Compression, OutputMustHaveExactlyTheExpectedSize) {
    const auto content = sampleContent(5000, 3);
    for (uint32_t kind : {0u, 2u, 3u}) {
        const auto packed = compress(kind, 9, content);
        // For 5000 bytes of content these are 4999 and 5001, so neither a buffer that is too small
        // nor one that would be left partly unfilled is accepted.
        for (size_t size : {content.size() - 1, content.size() + 1}) {
            std::vector<uint8_t> out(size);
            EXPECT_FALSE(decompressBlock(kind, packed, out)) << kind << " " << size;
        }
        // A stream cut short or damaged fails instead of producing something.
        std::vector<uint8_t> out(content.size());
        // Stored blocks are left out because a changed byte in them comes back as an ordinary
        // block of the right size; nothing at this level could notice it.
        if (kind != 0) {
            EXPECT_FALSE(
                decompressBlock(kind, std::span<const uint8_t>(packed).first(packed.size() / 2), out));
            auto damaged = packed;
            damaged[damaged.size() / 2] ^= 0x55;
            // A damaged stream may still decode to the right length, so success is tolerated as
            // long as the result differs from the original.
            if (decompressBlock(kind, damaged, out)) {
                EXPECT_NE(out, content);
            }
        }
    }
}

TEST(Compression, HostileLzmaPropertyByteNeitherCrashesNorAllocatesItsDictionary) {
    auto packed = compress(3, 9, sampleContent(1000, 2));
    // The byte states the dictionary the decoder may need, so raising it leaves the stream
    // decodable. The 1000-byte output bounds what is really needed.
    packed[0] = 40;  // the largest dictionary the property byte can name
    std::vector<uint8_t> out(1000);
    EXPECT_TRUE(decompressBlock(3, packed, out));
    packed[0] = 41;  // not a valid property byte
    EXPECT_FALSE(decompressBlock(3, packed, out));
}

TEST(Compression, LzmaDictionaryFitsTheBlockUpTo16MiB) {
    // The property byte p names (2 | p % 2) << (p / 2 + 11) bytes: 0 is 4 KiB, 16 is 1 MiB,
    // 17 is 1.5 MiB, 24 is 16 MiB, the size every block of at least 16 MiB is written with.
    struct Case {
        size_t size;
        int level;
        uint8_t property;
    };
    // The sizes sit on the edges of the steps: 10 bytes get the 4 KiB minimum, 4097 bytes no
    // longer fit it and get property 1, which is 3 << 11 = 6 KiB, and one byte past 1 MiB moves
    // from 16 to 17. One byte past 16 MiB stays at 24, and at level 0, so the dictionary follows
    // the block size and not the level.
    for (const Case& c : {Case{10, 9, 0}, Case{4097, 9, 1}, Case{1u << 20, 9, 16},
                          Case{(1u << 20) + 1, 9, 17}, Case{(16u << 20) + 1, 0, 24}}) {
        const auto content = sampleContent(c.size, 2);
        const auto packed = compress(3, c.level, content);
        ASSERT_FALSE(packed.empty());
        EXPECT_EQ(packed[0], c.property) << c.size;
        std::vector<uint8_t> back(c.size);
        EXPECT_TRUE(decompressBlock(3, packed, back)) << c.size;
        EXPECT_TRUE(back == content) << c.size;
    }
}

TEST(Compression, PlausibleRawSizeRejectsImpossibleExpansion) {
    EXPECT_TRUE(plausibleRawSize(0, 10, 10));
    EXPECT_FALSE(plausibleRawSize(0, 10, 11));
    // Deflate expands by at most about 1032 to 1, so 1000 to 1 passes and 2000 to 1 does not. Kind
    // 1 is refused even with equal sizes because it is reserved.
    EXPECT_TRUE(plausibleRawSize(2, 100, 100000));
    EXPECT_FALSE(plausibleRawSize(2, 100, 200000));
    EXPECT_FALSE(plausibleRawSize(1, 100, 100));
}

namespace {

// Code-like bytes: many E8/E9 opcodes with near and far displacements.
std::vector<uint8_t> sampleCode(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> code;
    // The cases mix whole branches, bare opcodes that overlap what follows, 00/FF bytes that can
    // pass for the top byte of a displacement, and noise.
    while (code.size() < size) {
        switch (random() % 4) {
            case 0: {
                code.push_back(static_cast<uint8_t>(0xE8 + random() % 2));
                // The range is -100000 to 99999, so the top byte written last is 00 or FF, which
                // is what the filter requires before it converts a branch.
                const int32_t displacement = static_cast<int32_t>(random() % 200000) - 100000;
                for (int i = 0; i < 4; ++i)
                    code.push_back(static_cast<uint8_t>(displacement >> (8 * i)));
                break;
            }
            case 1:
                code.push_back(static_cast<uint8_t>(0xE8 + random() % 2));
                break;
            case 2:
                code.push_back(random() % 2 ? 0x00 : 0xFF);
                break;
            default:
                code.push_back(static_cast<uint8_t>(random()));
                break;
        }
    }
    // A whole branch adds five bytes and may overshoot the size; cutting it off also leaves some
    // inputs ending inside a branch.
    code.resize(size);
    return code;
}

}  // namespace

TEST(X86Filter, MatchesLiblzmaBothWays) {
    // Branches ending exactly at the end of the buffer or one byte past it (the last four bytes
    // are never converted), overlapping E8/E9 runs, and generated code of several sizes.
    std::vector<std::vector<uint8_t>> inputs = {
        {0xE8, 0x10, 0x00, 0x00, 0x00},
        {0x90, 0xE9, 0xF0, 0xFF, 0xFF, 0xFF},
        {0x90, 0xE9, 0xF0, 0xFF, 0xFF},
        {0xE8, 0xE8, 0x00, 0x00, 0x00, 0x00, 0xE9, 0x00, 0x00, 0xFF, 0xFF, 0x90},
    };
    for (size_t size : {size_t{3}, size_t{5}, size_t{9}, size_t{64}, size_t{200000}})
        inputs.push_back(sampleCode(size, static_cast<uint32_t>(size)));
    // Start offsets where the absolute addresses wrap, too.
    for (uint32_t startOffset : {0u, 0x401000u, 0xFFFFFF00u}) {
        for (const std::vector<uint8_t>& code : inputs) {
            SCOPED_TRACE(testing::Message() << code.size() << " bytes from " << startOffset);
            std::vector<uint8_t> reference;
            ASSERT_TRUE(liblzmaX86Encode(code, startOffset, reference));
            // Shorter inputs may hold no convertible branch. In the larger ones something must
            // change, or two filters that do nothing would agree.
            if (code.size() >= 64) {
                EXPECT_NE(reference, code);
            }
            // The filter adds the address after the branch to its displacement. For 90 E9 F0 FF FF
            // FF at offset 0 that is -16 + 6 = -10, giving 90 E9 F6 FF FF FF.
            auto encoded = code;
            x86Encode(encoded, startOffset);
            EXPECT_EQ(encoded, reference);
            // Decoding starts from liblzma's output, so a mistake shared by x86Encode() and
            // x86Decode() cannot cancel out. It works in place, after which reference holds plain
            // code again.
            x86Decode(reference, startOffset);
            EXPECT_EQ(reference, code);
        }
    }
}
