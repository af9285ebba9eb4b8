// The data check on a real installation built with the archive library: two required archives,
// one game archive and a loose file, described by a ".toc" written by BuildTOC.
#include "engine/dataCheck.h"

#include <gtest/gtest.h>

#include <fstream>

#include "archive/archiveFile.h"
#include "archive/tableOfContents.h"
#include "engineTestSupport.h"
#include "engine/progressState.h"
#include "platform/files.h"

namespace {

using enginetest::bytesOf;
using enginetest::TempFolder;
namespace fs = std::filesystem;

struct EntrySpec {
    std::string name;
    std::string content;
    int kind;
    int level;
};

// Adds the entries to the store and the table together, then finishes the archive from both and
// writes it. It returns void because GoogleTest's ASSERT macros leave the function with a plain
// return.
void writeTestArchive(const fs::path& path, const std::vector<EntrySpec>& entries) {
    StoreBuffer store(8u << 20);
    TocBuilder toc;
    for (const EntrySpec& entry : entries) {
        ASSERT_TRUE(addFile(toc, store, entry.kind, bytesOf(entry.content), entry.name, entry.level));
    }
    BuiltArchive built;
    ASSERT_TRUE(finishArchive(built, store, 0, toc, 9));
    fs::create_directories(path.parent_path());
    ASSERT_TRUE(writeArchive(path, built, store));
}

// Builds a small intact installation for each test, which the test then damages or touches before
// it runs the check. The digest from BuildTOC is kept, because the check needs it along with the
// table on disk.
class DataCheckTest : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path root = folder_.path();
        writeTestArchive(root / "data/startup.af", {{"startup.cfg", std::string(3000, 's'), 2, 9}});
        writeTestArchive(root / "data/pcache.af", {{"cache.bin", std::string(100, 'p'), 0, 9}});
        // Stored entries, so a flipped byte sits right inside the entry's data; one entry
        // compressed below level 9 carries flags bit 31.
        writeTestArchive(root / "data/game.af", {{"maps/a.map", std::string(5000, 'a'), 0, 9},
                                                 {"maps/b.map", std::string(7000, 'b'), 2, 1}});
        enginetest::writeFile(root / "bin/config.ini", "windowed=1\n");
        // Listed only after the files are written, since the table records them as they are on
        // disk. The loose file stands last, which the shutdown test relies on.
        gameFiles_ = {u"data/startup.af", u"data/pcache.af", u"data/game.af", u"bin/config.ini"};
        ASSERT_TRUE(BuildTOC(gameFiles_, root, &digest_));
    }

    // Starts with an empty list on each call, while progress_ is shared, so a test sees the
    // progress of its latest check. A list that the check has filled must name all four game
    // files.
    bool check(bool full) {
        std::vector<std::u16string> list;
        launcher::DataCheckContext context{folder_.path(), digest_, progress_, list};
        const bool result = checkData(full, context);
        if (!list.empty()) {
            EXPECT_EQ(list.size(), 4u);
        }
        return result;
    }

    // Loads the table from disk again, so it shows what a check has saved there. A path without a
    // record fails the test and gives a default time.
    platform::FileTime recordedTime(const std::u16string& path) {
        TocImage image;
        auto bytes = platform::readWholeFile(folder_.path() / ".toc");
        // The && keeps the bytes from being used when reading failed.
        EXPECT_TRUE(bytes.ok() && image.load(*bytes));
        for (const TocFileRecord& record : image.records()) {
            if (record.path == path)
                return record.lastWriteTime;
        }
        ADD_FAILURE() << "no record";
        return {};
    }

    // Changes only the time and leaves the content alone; the seconds are converted to FileTime
    // ticks, and a negative number moves the time back.
    void shiftTime(const fs::path& path, int64_t seconds) {
        auto time = platform::lastWriteTime(path);
        ASSERT_TRUE(time.ok());
        ASSERT_TRUE(platform::setLastWriteTime(
            path, platform::FileTime(time->ticks() + seconds * platform::FileTime::kTicksPerSecond)));
    }

    // Flips one byte inside the first entry of data/game.af, keeping the file's time.
    void flipArchiveByte() {
        const fs::path path = folder_.path() / "data/game.af";
        // Taken before the write, which would otherwise leave the file with a new time.
        const auto time = platform::lastWriteTime(path);
        Archive archive;
        ASSERT_TRUE(readArchive(path, archive, false));
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        // Entry offsets count from the end of the archive header, so its size is added; 17 more
        // bytes land inside the entry's data.
        const auto at = static_cast<std::streamoff>(kArchiveHeaderSize + archive.entries[0].offset + 17);
        file.seekg(at);
        const char old = static_cast<char>(file.get());
        // Reading moved the position on by one, and a file stream needs a seek between reading and
        // writing.
        file.seekp(at);
        // XOR with a value other than zero always changes the byte: 0x61 becomes 0x21.
        file.put(static_cast<char>(old ^ 0x40));
        // Closing writes out the buffered byte. If the time were restored first, that late write
        // would change it again.
        file.close();
        ASSERT_TRUE(platform::setLastWriteTime(path, *time));
    }

    TempFolder folder_;
    std::vector<std::u16string> gameFiles_;
    Md5Digest digest_;
    launcher::ProgressState progress_;
};

TEST_F(DataCheckTest, IntactInstallationPassesBothModes) {
    EXPECT_TRUE(check(false));
    EXPECT_TRUE(check(true));  // includes the archive with level-1 entries (flags bit 31)
    EXPECT_FLOAT_EQ(progress_.fraction.load(), 1.0f);
}

TEST_F(DataCheckTest, QuickCheckRecordsNewTimesAndThenSkipsTheFile) {
    const fs::path loose = folder_.path() / "bin/config.ini";
    shiftTime(loose, 60);
    const auto newTime = platform::lastWriteTime(loose);
    // Makes sure the table still holds the old time, or the comparison after the check would prove
    // nothing.
    ASSERT_NE(recordedTime(u"bin/config.ini"), *newTime);

    EXPECT_TRUE(check(false));  // same content, new time: accepted and recorded
    EXPECT_EQ(recordedTime(u"bin/config.ini"), *newTime);

    // Different content of the same size under the recorded time: the quick check reads nothing
    // of it, the full check finds it.
    enginetest::writeFile(loose, "windowed=0\n");
    // Writing gave the file a new time. Left that way, the quick check would look at the content
    // and fail, as ChangedLooseContentWithNewTimeFailsQuick shows.
    ASSERT_TRUE(platform::setLastWriteTime(loose, *newTime));
    EXPECT_TRUE(check(false));
    EXPECT_FALSE(check(true));
}

TEST_F(DataCheckTest, OnlyTheFullCheckFindsAFlippedByteInsideAnArchiveEntry) {
    flipArchiveByte();
    EXPECT_TRUE(check(false));
    shiftTime(folder_.path() / "data/game.af", 60);  // header intact: quick still passes
    EXPECT_TRUE(check(false));
    EXPECT_FALSE(check(true));
}

TEST_F(DataCheckTest, ChangedLooseContentWithNewTimeFailsQuick) {
    const fs::path loose = folder_.path() / "bin/config.ini";
    enginetest::writeFile(loose, "windowed=0\n");
    // Moves the time a full minute on, so that it differs from the recorded one however coarse the
    // file system's clock is.
    shiftTime(loose, 60);
    EXPECT_FALSE(check(false));
}

TEST_F(DataCheckTest, MissingOrResizedFilesFailBothModes) {
    struct Damage {
        const char* label;
        std::function<void(const fs::path&)> apply;
    };
    const std::vector<Damage> damages = {
        {"missing loose file",
         [](const fs::path& root) {
             fs::remove(root / "bin/config.ini");
         }},
        {"missing archive",
         [](const fs::path& root) {
             fs::remove(root / "data/pcache.af");
         }},
        {"grown loose file",
         [](const fs::path& root) {
             std::ofstream(root / "bin/config.ini", std::ios::app) << "x";
         }},
        {"shrunk archive",
         [](const fs::path& root) {
             fs::resize_file(root / "data/game.af", 4096);
         }},
        {"no table",
         [](const fs::path& root) {
             fs::remove(root / ".toc");
         }},
    };
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.label);
        // Each damage gets a fresh copy of the intact installation, so a failure comes from that
        // damage and not from an earlier one. The table is copied too, so digest_ still fits it.
        TempFolder copy;
        fs::copy(folder_.path(), copy.path(), fs::copy_options::recursive);
        damage.apply(copy.path());
        for (bool full : {false, true}) {
            std::vector<std::u16string> list;
            launcher::DataCheckContext context{copy.path(), digest_, progress_, list};
            EXPECT_FALSE(checkData(full, context)) << (full ? "full" : "quick");
        }
    }
}

TEST_F(DataCheckTest, AnotherVersionsTableFails) {
    // One flipped bit in the expected digest is enough; the table and the files on disk stay
    // intact, so only the digest can cause the failure.
    digest_.bytes[0] ^= 1;
    EXPECT_FALSE(check(false));
    EXPECT_FALSE(check(true));
}

TEST_F(DataCheckTest, FullCheckStoppedByShutdownAnswersTrue) {
    enginetest::writeFile(folder_.path() / "bin/config.ini", "windowed=0\n");  // checked last
    // Set before the check starts. A full check that ran to the end would find the changed file
    // and answer false, so true with a fraction below 1 shows that it stopped early.
    progress_.shutdownRequested = true;
    EXPECT_TRUE(check(true));
    EXPECT_LT(progress_.fraction.load(), 1.0f);
}

}  // namespace
