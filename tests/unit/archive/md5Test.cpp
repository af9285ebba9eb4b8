/*
 * Holds the MD5 code to well-known digests, to itself when the input comes in two pieces, and to
 * its hex form read back. The in-memory md5Of is checked first because the file test then uses it
 * as the yardstick for md5OfFile.
 */
#include "archive/md5.h"

#include <gtest/gtest.h>

#include "archive/fileMd5.h"
#include "support/fileContent.h"
#include "support/tempFolder.h"
#include "unit/archive/archiveTestSupport.h"

using testsupport::bytesOf;

TEST(Md5, KnownDigestsAsHexHighNibbleFirst) {
    const struct {
        const char* text;
        const char* hex;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(md5Of(bytesOf(c.text)).toHex(), c.hex) << c.text;
        Md5Digest parsed;
        ASSERT_TRUE(Md5Digest::fromHex(c.hex, parsed));
        EXPECT_EQ(parsed, md5Of(bytesOf(c.text)));
    }
}

TEST(Md5, TwoBuffersEqualTheirConcatenationAndStoredBytesCompare) {
    const auto whole = bytesOf("message digest");
    const std::span<const uint8_t> view(whole);
    // Cuts the 14 bytes at 7, so the second call has to carry on from a half-filled 64-byte MD5
    // block.
    EXPECT_EQ(md5Of(view.first(7), view.subspan(7)), md5Of(whole));
    const Md5Digest digest = md5Of(whole);
    EXPECT_TRUE(md5Matches(whole, std::span<const uint8_t, 16>(digest.bytes)));
    // One byte short, 13 of 14, must no longer match the stored digest.
    EXPECT_FALSE(md5Matches(view.first(13), std::span<const uint8_t, 16>(digest.bytes)));
}

TEST(Md5, HexParsingRefusesWrongLengthAndDigits) {
    Md5Digest out;
    // 31 digits, then 32 characters with a non-hex first one; the last check shows that upper case
    // digits are accepted.
    EXPECT_FALSE(Md5Digest::fromHex("d41d8cd98f00b204e9800998ecf8427", out));
    EXPECT_FALSE(Md5Digest::fromHex("x41d8cd98f00b204e9800998ecf8427e", out));
    EXPECT_TRUE(Md5Digest::fromHex("D41D8CD98F00B204E9800998ECF8427E", out));
}

// The file is read in chunks of 1 MiB: sizes around a chunk's end give the buffer's digest.
TEST(Md5, FileDigestEqualsTheDigestOfItsBytes) {
    testsupport::TempFolder folder;
    for (const std::size_t size :
         {std::size_t{0}, std::size_t{1}, std::size_t{(1u << 20) - 1}, std::size_t{1u << 20},
          std::size_t{(1u << 20) + 1}, std::size_t{3u << 20}}) {
        std::vector<uint8_t> bytes(size);
        // i * 131 alone repeats every 256 bytes, which would make the 1 MiB chunks identical and
        // hide a chunk read twice or out of order. The i / 4099 term shifts the pattern: byte 0 is
        // 0, while byte 1048576 is 255.
        for (std::size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<uint8_t>(i * 131 + i / 4099);
        const auto file = folder.path() / "data.bin";
        ASSERT_TRUE(testsupport::writeBytes(file, bytes));
        const std::optional<Md5Digest> digest = md5OfFile(file);
        ASSERT_TRUE(digest) << size;
        EXPECT_EQ(*digest, md5Of(bytes)) << size;
    }
    EXPECT_FALSE(md5OfFile(folder.path() / "missing.bin"));
    // A folder can't be digested, so it gives an empty optional just like a missing file.
    EXPECT_FALSE(md5OfFile(folder.path()));
}
