/*
 * Sets up a small installation in a temporary folder, has BuildTOC turn a list of paths into its
 * .toc file, and reads that back through TocImage. The tests pin down the order of file records
 * and entries, the hash lookup, what goes into the data identity, and which lists or damaged
 * images are refused. Archives must exist on disk before BuildTOC runs, since it takes their
 * entries and identities from the files.
 */
#include "archive/tableOfContents.h"

#include <gtest/gtest.h>

#include "archive/archiveFile.h"
#include "archive/byteReader.h"
#include "archive/byteWriter.h"
#include "archive/kvcdContainer.h"
#include "config/murmurHash2.h"
#include "platform/files.h"
#include "support/tempFolder.h"
#include "unit/archive/archiveTestSupport.h"

using namespace archive_test;
using testsupport::bytesOf;
using testsupport::readBytes;
using testsupport::TempFolder;
using testsupport::writeBytes;

namespace {

// Each test gets its own folder and a 4 MiB store. The store is the working space that
// buildArchive fills and writeArchive then writes out together with the built headers.
class TableOfContentsTest : public ::testing::Test {
protected:
    // An ASSERT here ends only this helper, not the calling test; the test is still marked as
    // failed.
    void writeArchiveFile(const std::string& relative, const std::vector<FileSpec>& files,
                          uint32_t dataKind = 2) {
        BuiltArchive built;
        ASSERT_TRUE(buildArchive(store, files, dataKind, built));
        std::filesystem::create_directories((dir.path() / relative).parent_path());
        ASSERT_TRUE(writeArchive(dir.path() / relative, built, store));
    }
    // Writes one entry each to startup and pcache and entriesInOther entries, model/0 upwards, to
    // models.af, so a list naming the three archives yields entriesInOther + 2 entries. Calling it
    // again overwrites the same files, which lets a test change the count as it goes.
    void writeInstallation(size_t entriesInOther = 1) {
        writeArchiveFile("data/startup.af", {{"ui/start.txt", sampleContent(100, 1), 2, 9}});
        writeArchiveFile("data/pcache.af", {{"cache/a", sampleContent(50, 2), 0, 9}}, 0);
        std::vector<FileSpec> other;
        for (size_t i = 0; i < entriesInOther; ++i) {
            other.push_back(
                {"model/" + std::to_string(i), sampleContent(64, static_cast<uint32_t>(i)), 2, 9});
        }
        writeArchiveFile("data/models.af", other);
        ASSERT_TRUE(writeBytes(dir.path() / "bin/game.dll", sampleContent(1000, 4)));
        ASSERT_TRUE(writeBytes(dir.path() / "kvver.txt", bytesOf("1.0")));
    }
    bool load(TocImage& image) { return image.load(readBytes(dir.path() / ".toc")); }

    StoreBuffer store{4u << 20};
    TempFolder dir;
};

}  // namespace

TEST_F(TableOfContentsTest, BuildsTheImageLayoutFromAListWithEitherSeparator) {
    writeInstallation();
    const std::vector<std::u16string> list = {u"kvver.txt", u"data\\startup.af", u"bin\\game.dll",
                                              u"data\\pcache.af", u"data\\models.af"};
    Md5Digest identity;
    // Five paths go in but four records come out: kvver.txt gets none.
    ASSERT_TRUE(BuildTOC(list, dir.path(), &identity));
    EXPECT_EQ(std::filesystem::file_size(dir.path() / ".toc") % kTocFileAlignment, 0u);
    TocImage image;
    ASSERT_TRUE(load(image));
    EXPECT_EQ(image.dataIdentity(), identity);
    EXPECT_EQ(image.rebuildMarker(), 0u);
    // Only models.af counts as another archive; startup and pcache are kept apart with index
    // constants of their own.
    EXPECT_EQ(image.otherArchiveCount(), 1u);
    ASSERT_EQ(image.records().size(), 4u);
    // Other archives by name, then startup, then pcache, then loose files; paths as listed.
    const std::u16string expected[] = {u"data\\models.af", u"data\\startup.af", u"data\\pcache.af",
                                       u"bin\\game.dll"};
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(image.records()[i].path, expected[i]);
    EXPECT_EQ(image.records()[3].kind, kTocLooseFile);
    EXPECT_EQ(image.records()[3].identity, md5Of(sampleContent(1000, 4)));
    EXPECT_EQ(image.records()[3].size, 1000u);
    Archive models;
    ASSERT_TRUE(readArchive(dir.path() / "data/models.af", models, false));
    EXPECT_EQ(image.records()[0].kind, kTocArchive);
    // For an archive the record takes the identity from the archive's header, while the loose file
    // above is identified by the MD5 of its content.
    EXPECT_EQ(image.records()[0].identity, models.header.tocIdentity);
    EXPECT_EQ(image.records()[0].size, kArchiveAlignment);
    // The identity can be recomputed from the records alone, so a reader can check a loaded image
    // without opening the listed files.
    EXPECT_EQ(identity, computeDataIdentity(image.records()));

    // Entries sorted by name with their archive index; stored data blocks give file positions.
    ASSERT_EQ(image.entries().size(), 3u);
    EXPECT_EQ(image.entries()[0].name, "cache/a");
    EXPECT_EQ(image.entries()[0].archiveIndex, kPcacheArchiveIndex);
    // The pcache entry is the first data in its archive, so its file position is right behind the
    // header. For model/0 below, the offset is 0.
    EXPECT_EQ(image.entries()[0].dataOffset, kArchiveHeaderSize);
    EXPECT_EQ(image.entries()[1].name, "model/0");
    EXPECT_EQ(image.entries()[1].archiveIndex, 0);
    EXPECT_EQ(image.entries()[1].dataOffset, 0u);
    EXPECT_EQ(image.entries()[2].archiveIndex, kStartupArchiveIndex);
    for (const auto& entry : image.entries()) {
        const TocEntryRecord* found = image.find(entry.name);
        ASSERT_NE(found, nullptr);
        // Comparing imageOffset shows that the lookup reached this very entry, not just one of the
        // same name. Entries start on 4-byte steps counted from the end of the header.
        EXPECT_EQ(found->imageOffset, entry.imageOffset);
        EXPECT_EQ((found->imageOffset - kTocImageHeaderSize) % 4, 0u);
    }
    EXPECT_EQ(image.find("nothing"), nullptr);

    // The same list with `/` gives the same identity apart from the recorded path bytes.
    Md5Digest slashIdentity;
    ASSERT_TRUE(BuildTOC(std::vector<std::u16string>{u"data/startup.af", u"data/pcache.af", u"data/models.af",
                                                     u"bin/game.dll"},
                         dir.path(), &slashIdentity));
    // The records keep the separator as listed, so data\models.af and data/models.af feed
    // different bytes into the identity.
    EXPECT_NE(slashIdentity, identity);
}

TEST_F(TableOfContentsTest, MissingPcacheOrUnreadableFileWritesNothing) {
    writeInstallation();
    // One reason to fail per list: no pcache, no startup, a missing loose file, a missing file
    // with an archive's extension, and a path that leaves the folder.
    const std::vector<std::vector<std::u16string>> lists = {
        {u"data/startup.af", u"data/models.af"},
        {u"data/pcache.af", u"data/models.af"},
        {u"data/startup.af", u"data/pcache.af", u"missing.txt"},
        {u"data/startup.af", u"data/pcache.af", u"bin/game.dll.af"},
        {u"data/startup.af", u"data/pcache.af", u"../outside.txt"},
    };
    for (const auto& list : lists) {
        EXPECT_FALSE(BuildTOC(list, dir.path()));
        // The folder starts without a .toc, so this holds after each list only if no failed build
        // leaves a file behind, not even a partial one.
        EXPECT_FALSE(std::filesystem::exists(dir.path() / ".toc"));
    }
}

TEST_F(TableOfContentsTest, HashTableSizeAndFirstInsertedWins) {
    const struct {
        size_t entries;  // in models.af; startup and pcache add one each
        uint32_t slots;
    } cases[] = {{1, 8}, {2, 8}, {3, 16}};
    // With startup and pcache the totals are 3, 4 and 5 entries for 8, 8 and 16 slots. That fits
    // the smallest power of two with room for twice the entries: 5 needs 10, hence 16.
    for (const auto& c : cases) {
        writeInstallation(c.entries);
        ASSERT_TRUE(
            BuildTOC(std::vector<std::u16string>{u"data/startup.af", u"data/pcache.af", u"data/models.af"},
                     dir.path()));
        TocImage image;
        ASSERT_TRUE(load(image));
        EXPECT_EQ(image.slotCount(), c.slots) << c.entries;
    }
    // The same name in two archives: both recorded, the lookup finds the first archive's.
    writeArchiveFile("data/startup.af", {{"same", sampleContent(10, 1), 2, 9}});
    writeArchiveFile("data/models.af", {{"same", sampleContent(20, 2), 2, 9}});
    ASSERT_TRUE(BuildTOC(
        std::vector<std::u16string>{u"data/startup.af", u"data/pcache.af", u"data/models.af"}, dir.path()));
    TocImage image;
    ASSERT_TRUE(load(image));
    // Both entries called "same" plus cache/a, which pcache still holds from the last round of the
    // loop.
    ASSERT_EQ(image.entries().size(), 3u);
    const TocEntryRecord* found = image.find("same");
    ASSERT_NE(found, nullptr);
    // Other archives come before startup whatever the order of the list, so models.af has index 0
    // and its 20-byte entry is inserted first.
    EXPECT_EQ(found->archiveIndex, 0);
    EXPECT_EQ(found->rawSize, 20u);
}

TEST_F(TableOfContentsTest, LastWriteTimeChangesTheRecordButNotTheIdentity) {
    writeInstallation();
    // No other archives here, so the records are startup, pcache and game.dll, with the loose file
    // at index 2.
    const std::vector<std::u16string> list = {u"data/startup.af", u"data/pcache.af", u"bin/game.dll"};
    Md5Digest first, second;
    ASSERT_TRUE(BuildTOC(list, dir.path(), &first));
    TocImage before;
    ASSERT_TRUE(load(before));
    ASSERT_TRUE(platform::setLastWriteTime(dir.path() / "bin/game.dll",
                                           platform::FileTime::fromUnixSeconds(1000000)));
    ASSERT_TRUE(BuildTOC(list, dir.path(), &second));
    TocImage after;
    ASSERT_TRUE(load(after));
    // Only the time was changed, not the content. A copy of the installation with fresh file times
    // therefore keeps its identity.
    EXPECT_EQ(first, second);
    EXPECT_NE(before.records()[2].lastWriteTime, after.records()[2].lastWriteTime);
    EXPECT_EQ(after.records()[2].lastWriteTime, platform::FileTime::fromUnixSeconds(1000000));
}

TEST_F(TableOfContentsTest, DamagedImagesAreRefused) {
    writeInstallation(3);
    std::vector<uint8_t> image;
    Md5Digest identity;
    ASSERT_TRUE(
        buildTocImage(std::vector<std::u16string>{u"data/startup.af", u"data/pcache.af", u"data/models.af"},
                      dir.path(), image, identity));
    TocImage parsed;
    // The untouched image must parse, or the refusals below would prove nothing.
    ASSERT_TRUE(parsed.parse(image));
    // The entry offsets follow the header and the three file records, one for each archive in the
    // list.
    const size_t offsetTable = kTocImageHeaderSize + 3 * kTocFileRecordSize;
    const struct {
        const char* what;
        size_t offset;
        uint32_t value;
    } cases[] = {
        {"record count", 40, 0x01000000},
        {"entry count", 44, 1000},
        {"slot count not a power of two", 48, 12},
        {"slot count zero", 48, 0},
        {"entry offset outside", offsetTable, 0xFFFFFF00},
        {"entry offset into the tables", offsetTable, 8},
    };
    for (const auto& c : cases) {
        // Starts from a fresh copy each time, so a refusal can only come from this one value.
        auto damaged = image;
        store32(damaged.data() + c.offset, c.value);
        EXPECT_FALSE(parsed.parse(damaged)) << c.what;
    }
    // A path without its terminating zero.
    auto damaged = image;
    ASSERT_GT(damaged.size(), kTocImageHeaderSize + kTocFileRecordSize);
    // In a record the path begins at byte 32 and runs to the record's end. Filling that whole
    // range of the first record leaves no zero to stop at.
    std::fill(damaged.begin() + kTocImageHeaderSize + 32,
              damaged.begin() + kTocImageHeaderSize + kTocFileRecordSize, 'a');
    EXPECT_FALSE(parsed.parse(damaged));
    // A name length reaching past the image.
    damaged = image;
    // Takes the third offset in the table. It counts from the start of the image, and the entry it
    // leads to has its 16-bit name length at byte 22.
    const uint32_t lastEntry = ByteReader::load32(image.data() + offsetTable + 8);
    store16(damaged.data() + lastEntry + 22, 0xFFFF);
    EXPECT_FALSE(parsed.parse(damaged));
    // 40 bytes end just where the record count would begin, so the header itself is incomplete.
    EXPECT_FALSE(parsed.parse(std::vector<uint8_t>(40)));
}
