/*
 * Builds archives, reads them back from disk or memory, and checks that damaged, cut or impossible
 * ones are refused. Building leaves the data block in the store and the header and TOC in the
 * BuiltArchive, so both are needed to write an archive out, before the store is reused. The last
 * argument of readArchive says whether to load the data block; without it the entries are listed
 * but cannot be read, and damage to the data goes unnoticed.
 */
#include "archive/archiveFile.h"

#include <gtest/gtest.h>

#include "archive/byteWriter.h"
#include "archive/compression.h"
#include "support/tempFolder.h"
#include "unit/archive/archiveTestSupport.h"

using namespace archive_test;
using testsupport::readBytes;
using testsupport::TempFolder;

namespace {

// Tests refer to these by index: 0 is kind 2, 1 is stored as it is, 2 is kind 3 and large, and 3
// is empty. Reordering them breaks the flag and kind checks below.
std::vector<FileSpec> sampleFiles() {
    return {
        {"data/a.txt", sampleContent(5000, 1), 2, 9},
        {"data/b.bin", randomBytes(3000, 2), 0, 9},
        {"data/c.txt", sampleContent(70000, 3), 3, 9},
        {"d", {}, 2, 9},
    };
}

class ArchiveFileTest : public ::testing::Test {
protected:
    StoreBuffer store{16u << 20};
    TempFolder dir;
};

}  // namespace

TEST_F(ArchiveFileTest, WrittenArchivesReadBackWithAndWithoutDataForEveryDataKind) {
    const auto files = sampleFiles();
    for (uint32_t dataKind : {0u, 2u, 3u}) {
        BuiltArchive built;
        ASSERT_TRUE(buildArchive(store, files, dataKind, built));
        const auto path = dir.path() / ("kind" + std::to_string(dataKind) + ".af");
        ASSERT_TRUE(writeArchive(path, built, store));
        // Written files are padded to a multiple of the alignment, whatever the size of the
        // archive itself.
        EXPECT_EQ(std::filesystem::file_size(path) % kArchiveAlignment, 0u);

        Archive withData;
        ASSERT_TRUE(readArchive(path, withData, true)) << dataKind;
        EXPECT_EQ(withData.header.tocIdentity, built.header.tocIdentity);
        EXPECT_EQ(withData.header.dataKind, dataKind);
        // The TOC keeps kind 3 even where the data block uses 0 or 2.
        EXPECT_EQ(withData.header.tocKind, 3u);
        ASSERT_EQ(withData.entries.size(), files.size());
        std::vector<uint8_t> content;
        for (size_t i = 0; i < files.size(); ++i) {
            EXPECT_EQ(withData.entries[i].name, files[i].name);
            EXPECT_EQ(withData.entries[i].kind(), static_cast<uint32_t>(files[i].kind));
            ASSERT_TRUE(readEntry(withData, withData.entries[i], content));
            EXPECT_EQ(content, files[i].content);
        }
        EXPECT_TRUE(verifyArchiveContents(withData));
        EXPECT_EQ(computeTocIdentity(withData), withData.header.tocIdentity);

        Archive headerOnly;
        ASSERT_TRUE(readArchive(path, headerOnly, false));
        EXPECT_FALSE(headerOnly.hasData);
        EXPECT_EQ(headerOnly.entries.size(), files.size());
        // `content` still holds the last file read above; only the return value tells that nothing
        // could be read.
        EXPECT_FALSE(readEntry(headerOnly, headerOnly.entries[0], content));
    }
}

TEST_F(ArchiveFileTest, ArchiveEndingExactlyOnAMebibyteGetsNoPadding) {
    // Grow a stored filler until header, data and TOC end exactly at 1 MiB.
    size_t filler = kArchiveAlignment - 200;
    BuiltArchive built;
    // Each round adds the missing bytes: an archive ending 40 bytes short gets a filler 40 bytes
    // longer. One round may not be enough, because the TOC describes the filler and its stored
    // size can shift with it.
    for (int attempt = 0; attempt < 20; ++attempt) {
        ASSERT_TRUE(buildArchive(store, {{"filler", std::vector<uint8_t>(filler, 7), 0, 9}}, 0, built));
        if (built.header.totalSize == kArchiveAlignment)
            break;
        filler += kArchiveAlignment - built.header.totalSize;
    }
    // Stops the test if 20 rounds did not reach the exact size, as the padding check would then
    // prove nothing.
    ASSERT_EQ(built.header.totalSize, kArchiveAlignment);
    ASSERT_TRUE(writeArchive(dir.path() / "exact.af", built, store));
    EXPECT_EQ(std::filesystem::file_size(dir.path() / "exact.af"), kArchiveAlignment);
}

TEST_F(ArchiveFileTest, TruncationInsideThePaddingStillReadsButNotBeforeTotalSize) {
    BuiltArchive built;
    ASSERT_TRUE(buildArchive(store, sampleFiles(), 2, built));
    const auto path = dir.path() / "cut.af";
    ASSERT_TRUE(writeArchive(path, built, store));
    Archive archive;
    // The file is only ever cut further from here on; growing it again would bring back zeros
    // instead of the lost bytes.
    std::filesystem::resize_file(path, built.header.totalSize + 10);
    EXPECT_TRUE(readArchive(path, archive, true));
    std::filesystem::resize_file(path, built.header.totalSize);
    EXPECT_TRUE(readArchive(path, archive, true));
    // One missing byte is refused even without loading data, so the file length is compared with
    // the header's total size.
    std::filesystem::resize_file(path, built.header.totalSize - 1);
    EXPECT_FALSE(readArchive(path, archive, true));
    EXPECT_FALSE(readArchive(path, archive, false));
    // The last header field is the 32-bit TOC count at offset 92, which ends at byte 96, so 95
    // bytes cut into it.
    std::filesystem::resize_file(path, 95);
    EXPECT_FALSE(readArchive(path, archive, false));
}

TEST_F(ArchiveFileTest, DamageIsRefused) {
    BuiltArchive built;
    ASSERT_TRUE(buildArchive(store, sampleFiles(), 2, built));
    const auto good = archiveBytes(built, store);
    // The TOC block follows the header and the data block as stored, so its place depends on the
    // compressed size.
    const size_t tocStart = kArchiveHeaderSize + built.header.dataStoredSize;
    struct Case {
        const char* what;
        size_t offset;
        bool failsWithoutData;  // only the file MD5 covers the data block
    } cases[] = {
        {"magic", 33, true},
        {"file md5", 3, false},
        {"toc identity field", 20, false},
        {"total size", 49, true},
        {"data block", kArchiveHeaderSize + 10, false},
        {"toc md5", 70, true},
        {"toc count", 92, true},
        {"toc block", tocStart + 5, true},
    };
    Archive archive;
    ASSERT_TRUE(readArchive(good, archive, true));
    for (const Case& c : cases) {
        auto damaged = good;
        // Flipping one bit always changes the byte, whatever it held, so no case can pass by
        // accident.
        damaged[c.offset] ^= 0x40;
        EXPECT_FALSE(readArchive(damaged, archive, true)) << c.what;
        // A read without data must succeed exactly where the damage is in something it does not
        // check.
        EXPECT_EQ(readArchive(damaged, archive, false), !c.failsWithoutData) << c.what;
    }
}

TEST_F(ArchiveFileTest, LowLevelSetsBit31ButKeepsTheIdentity) {
    auto files = sampleFiles();
    BuiltArchive best;
    ASSERT_TRUE(buildArchive(store, files, 0, best));
    Archive bestArchive;
    ASSERT_TRUE(readArchive(archiveBytes(best, store), bestArchive, true));

    // Only the compression level changes, so names, contents, kinds and order are the same as in
    // `best`.
    files[0].level = 1;
    files[1].level = 1;  // stored files never carry the bit
    BuiltArchive low;
    ASSERT_TRUE(buildArchive(store, files, 0, low));
    Archive lowArchive;
    ASSERT_TRUE(readArchive(archiveBytes(low, store), lowArchive, true));
    // Bit 31 sits beside the kind in one field, so entry 0 reads as the flag combined with 2.
    EXPECT_EQ(lowArchive.entries[0].flags, kLowLevelFlag | 2);
    EXPECT_EQ(lowArchive.entries[1].flags, 0u);
    EXPECT_EQ(low.header.tocIdentity, best.header.tocIdentity);
    // The full check clears bit 31 as the writer does, so such an archive verifies.
    EXPECT_TRUE(verifyArchiveContents(lowArchive));

    const struct {
        const char* what;
        void (*change)(std::vector<FileSpec>&);
    } changes[] = {
        {"name",
         [](std::vector<FileSpec>& f) {
             f[0].name = "data/A.txt";
         }},
        {"content",
         [](std::vector<FileSpec>& f) {
             f[0].content[0] ^= 1;
         }},
        {"kind",
         [](std::vector<FileSpec>& f) {
             f[0].kind = 3;
         }},
        {"order",
         [](std::vector<FileSpec>& f) {
             std::swap(f[0], f[1]);
         }},
    };
    // Starts from fresh files each time, so a differing identity comes from that one change.
    // Together the cases show that name, content, kind and order all count towards it.
    for (const auto& c : changes) {
        auto changed = sampleFiles();
        c.change(changed);
        BuiltArchive other;
        ASSERT_TRUE(buildArchive(store, changed, 0, other));
        EXPECT_NE(other.header.tocIdentity, best.header.tocIdentity) << c.what;
    }
}

TEST_F(ArchiveFileTest, EntryOfReservedOrUnknownKindFailsToRead) {
    BuiltArchive built;
    ASSERT_TRUE(buildArchive(store, {{"x", sampleContent(100, 1), 0, 9}}, 0, built));
    Archive archive;
    ASSERT_TRUE(readArchive(archiveBytes(built, store), archive, true));
    std::vector<uint8_t> content;
    for (uint32_t kind : {1u, 7u}) {
        // Only a copy of the entry is altered. The archive and its data stay valid, so the kind
        // alone causes the refusal.
        ArchiveEntry entry = archive.entries[0];
        entry.flags = kind;
        EXPECT_FALSE(readEntry(archive, entry, content));
    }
}

TEST_F(ArchiveFileTest, AddFileRefusesWhatCannotBeWrittenInsteadOfEndingTheProcess) {
    StoreBuffer small(4096);
    TocBuilder toc;
    // 5000 bytes do not fit into 4096, and as random bytes hardly compress, kind 3 fails as well.
    EXPECT_FALSE(addFile(toc, small, 0, randomBytes(5000, 1), "big", 9));
    EXPECT_FALSE(addFile(toc, small, 3, randomBytes(5000, 1), "big", 9));
    EXPECT_FALSE(addFile(toc, small, 1, sampleContent(10, 1), "reserved", 9));
    EXPECT_FALSE(addFile(toc, small, 9, sampleContent(10, 1), "unknown", 9));
    // The explicit length of 3 keeps the zero byte inside the name; a plain literal would end
    // after "a".
    EXPECT_FALSE(addFile(toc, small, 0, sampleContent(10, 1), std::string_view("a\0b", 3), 9));
    // A refused file must leave no trace, or the TOC would list an entry without data.
    EXPECT_EQ(toc.count, 0u);
    EXPECT_TRUE(toc.raw.empty());
    // Kind -1 is taken as 2.
    EXPECT_TRUE(addFile(toc, small, -1, sampleContent(100, 1), "default", 9));
    // In the first TOC record the kind starts at byte 16.
    EXPECT_EQ(toc.raw[16], 2);
    BuiltArchive built;
    // Kind 1 is refused for the data block just as it is for a single file.
    EXPECT_FALSE(finishArchive(built, small, 1, toc, 9));
}

TEST_F(ArchiveFileTest, HostileSizesInTheHeaderAreRefusedBeforeAllocating) {
    BuiltArchive built;
    ASSERT_TRUE(buildArchive(store, sampleFiles(), 2, built));
    auto bytes = archiveBytes(built, store);
    Archive archive;
    // Patches a copy, so each case has one wrong field and the others stay consistent.
    auto patchHeader = [&](size_t offset, uint32_t value) {
        auto copy = bytes;
        store32(copy.data() + offset, value);
        return copy;
    };
    // 0xFFFFFFF0 is 16 below 2^32, so adding a header or block size to it in 32 bits would wrap to
    // a small, plausible number.
    EXPECT_FALSE(readArchive(patchHeader(60, 0xFFFFFFF0u), archive, true));   // data raw size
    EXPECT_FALSE(readArchive(patchHeader(88, 0xFFFFFFF0u), archive, false));  // toc raw size
    EXPECT_FALSE(readArchive(patchHeader(56, 0xFFFFFFF0u), archive, false));  // data stored size
    EXPECT_FALSE(readArchive(patchHeader(92, 0x7FFFFFFFu), archive, false));  // toc count
}

TEST_F(ArchiveFileTest, LoadFromMemoryCopiesOutOfTheStoreBuffer) {
    const auto files = sampleFiles();
    BuiltArchive built;
    ASSERT_TRUE(buildArchive(store, files, 3, built));
    Archive archive;
    ASSERT_TRUE(loadArchiveFromMemory(archive, built.headerBytes, store.contents(), built.tocBlock));
    // If the archive still pointed into the store, the reads below would depend on memory the next
    // build overwrites.
    store.reset();  // the staging area is free for the next build
    std::vector<uint8_t> content;
    ASSERT_TRUE(readEntry(archive, archive.entries[2], content));
    EXPECT_EQ(content, files[2].content);
    EXPECT_TRUE(verifyArchiveContents(archive));
    // The header promises stored data, so an empty data block contradicts it and is refused.
    EXPECT_FALSE(loadArchiveFromMemory(archive, built.headerBytes, {}, built.tocBlock));
}

TEST_F(ArchiveFileTest, WriteFailureLeavesThePreviousArchiveInPlace) {
    BuiltArchive built;
    ASSERT_TRUE(buildArchive(store, sampleFiles(), 2, built));
    const auto path = dir.path() / "keep.af";
    ASSERT_TRUE(writeArchive(path, built, store));
    const auto before = readBytes(path);
    BuiltArchive mismatched = built;
    // The TOC block is now one byte shorter than the header says, which must be refused without
    // harming the existing file.
    mismatched.tocBlock.pop_back();
    EXPECT_FALSE(writeArchive(path, mismatched, store));
    // The parent folder does not exist, so this write fails on the file system rather than on the
    // archive.
    EXPECT_FALSE(writeArchive(dir.path() / "missing" / "x.af", built, store));
    EXPECT_EQ(readBytes(path), before);
}
