/*
 * Tests the KVCD container, a header with an MD5, flags and sizes followed by a payload.
 * packContainer() output is read back by unpackContainer() for several alignments and sizes, then
 * damaged and cut short. handMade() builds containers packContainer() is not asked for here, with
 * chosen flags and raw sizes but a correct MD5, so that a refusal comes from the fields and not
 * from the checksum.
 */
#include "archive/kvcdContainer.h"

#include <gtest/gtest.h>

#include <cstring>

#include "archive/byteWriter.h"
#include "archive/md5.h"
#include "unit/archive/archiveTestSupport.h"
#include "unit/archive/referenceX86Filter.h"

using namespace archive_test;

namespace {

// A container as another writer could make it: any kind and flags, MD5 filled in.
std::vector<uint8_t> handMade(uint32_t flags, std::span<const uint8_t> payload, uint32_t rawSize) {
    std::vector<uint8_t> bytes(kContainerHeaderSize + payload.size());
    if (!payload.empty())
        std::memcpy(bytes.data() + kContainerHeaderSize, payload.data(), payload.size());
    // The header holds the MD5 at 0, the magic at 16, the flags at 24, the whole container size at
    // 28 and the raw size at 32.
    std::memcpy(bytes.data() + 16, "KVCD", 4);
    store32(bytes.data() + 24, flags);
    store32(bytes.data() + 28, static_cast<uint32_t>(kContainerHeaderSize + payload.size()));
    store32(bytes.data() + 32, rawSize);
    // The digest covers everything from offset 16 on, so it has to be computed after the other
    // fields and the payload are in place.
    const Md5Digest digest = md5Of(std::span<const uint8_t>(bytes).subspan(16));
    std::memcpy(bytes.data(), digest.bytes.data(), 16);
    return bytes;
}

}  // namespace

TEST(KvcdContainer, RoundTripsAndPadsToTheAlignment) {
    for (uint32_t alignment : {0u, 1u, 16u, 131072u}) {
        for (size_t size : {size_t{0}, size_t{1}, size_t{100000}}) {
            const auto content = sampleContent(size, 5);
            std::vector<uint8_t> packed;
            ASSERT_TRUE(packContainer(packed, content, alignment));
            if (alignment > 1) {
                EXPECT_EQ(packed.size() % alignment, 0u);
            }
            EXPECT_EQ(packed[24], 2);  // zlib, x86 bit clear
            EXPECT_EQ(packed[25], 0);
            std::vector<uint8_t> back;
            ASSERT_TRUE(unpackContainer(packed, back));
            EXPECT_EQ(back, content);
        }
    }
    std::vector<uint8_t> packed;
    EXPECT_FALSE(packContainer(packed, sampleContent(10, 1), 3));  // not a power of two
}

TEST(KvcdContainer, DamagedOrForeignBytesAreRefused) {
    std::vector<uint8_t> packed;
    ASSERT_TRUE(packContainer(packed, sampleContent(5000, 2), 1));
    std::vector<uint8_t> out;
    // The offsets hit the MD5, the magic, the flags, the container size, the raw size and the
    // payload in turn. Alignment 1 adds no padding, so the last one is a payload byte.
    for (size_t offset : {size_t{0}, size_t{17}, size_t{24}, size_t{29}, size_t{33}, packed.size() - 3}) {
        auto damaged = packed;
        damaged[offset] ^= 0x10;
        EXPECT_FALSE(unpackContainer(damaged, out)) << offset;
    }
    EXPECT_FALSE(unpackContainer(std::span<const uint8_t>(packed).first(packed.size() - 1), out));
    // 20 bytes end inside the header, before the flags and sizes.
    EXPECT_FALSE(unpackContainer(std::span<const uint8_t>(packed).first(20), out));
    EXPECT_FALSE(unpackContainer({}, out));
}

TEST(KvcdContainer, StoredPayloadNeedsMatchingSizesAndHostileRawSizesFail) {
    const auto content = sampleContent(300, 3);
    std::vector<uint8_t> out;
    ASSERT_TRUE(unpackContainer(handMade(0, content, 300), out));
    EXPECT_EQ(out, content);
    EXPECT_FALSE(unpackContainer(handMade(0, content, 301), out));
    EXPECT_FALSE(unpackContainer(handMade(1, content, 300), out));
    EXPECT_FALSE(unpackContainer(handMade(2, content, 0xFFFFFFFFu), out));
    // 300 bytes of deflate data can expand to roughly 310000 bytes, far below the 16 MiB claimed.
    EXPECT_FALSE(unpackContainer(handMade(2, content, 1u << 24), out));  // beyond zlib's ratio
}

TEST(KvcdContainer, X86FlagUndoesTheBranchConversion) {
    std::vector<uint8_t> code = randomBytes(4000, 9);
    // Random bytes alone would hold few convertible branches, so an E8 with a zero top
    // displacement byte is planted at intervals of 37.
    for (size_t i = 0; i + 5 < code.size(); i += 37) {
        code[i] = 0xE8;
        code[i + 4] = 0;
    }
    // Converted by liblzma, as another writer would: not by our own encoder, whose mistakes our
    // decoder could share.
    std::vector<uint8_t> converted;
    ASSERT_TRUE(liblzmaX86Encode(code, 0, converted));
    ASSERT_NE(converted, code);
    std::vector<uint8_t> out;
    // The kind bits are zero, so the payload is stored. The conversion keeps the length, which
    // lets the raw size equal the payload's 4000 bytes.
    ASSERT_TRUE(unpackContainer(handMade(kContainerX86Flag, converted, 4000), out));
    EXPECT_EQ(out, code);
}
