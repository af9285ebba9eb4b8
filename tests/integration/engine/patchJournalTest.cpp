// The installation journal: its exact byte layout, the container it is stored in, and the
// reader refusing every count, index and path that does not fit.
#include "engine/patchJournal.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "archive/byteWriter.h"
#include "archive/kvcdContainer.h"
#include "engineTestSupport.h"

namespace {

using launcher::ClientVersionInfo;
using launcher::JournalReadResult;
using launcher::PatchJournal;

// Filling the digest with one byte value makes records with equal names distinguishable, such as
// the last chain entry and the target below.
ClientVersionInfo version(const char* name, std::uint8_t fill) {
    ClientVersionInfo record;
    EXPECT_TRUE(record.setName(name));
    record.digest.bytes.fill(fill);
    return record;
}

// Two steps: the step torrents and the full-version torrent (a pad file in the middle).
PatchJournal twoSteps() {
    PatchJournal journal;
    journal.gameFiles = {u"data\\startup.af", u"data\\pcache.af", u"readme.txt"};
    journal.chain = {version("1.1", 0x11), version("1.2", 0x12)};
    journal.target = version("1.2", 0x22);
    // Each step is a (torrent, file) pair. The archive takes file 0 of torrents 0 and 1, or file 0
    // of the full version. The readme starts whole from torrents[1][1] and has no full index. The
    // last entry has no source at all, because the file is deleted.
    journal.patchedFiles = {
        {"data\\startup.af", 0, 0, 0, {{0, 0}, {1, 0}}},
        {"readme.txt", 0, 1, -1, {{1, 1}}},
        {"old.txt", 0, 0, -1, {}},
    };
    // Pad files keep their place as empty names. Dropping them would shift the indices: readme.txt
    // is file 3 of the full version only because the pad counts.
    journal.torrents = {{"data\\startup.af.delta", "", "old.txt.deleted"},
                        {"data\\startup.af.delta", "readme.txt"},
                        {"data\\startup.af", "", "data\\pcache.af", "readme.txt"}};
    return journal;
}

// The expected bytes are put together by hand, not by the encoder, so a change of layout cannot go
// unnoticed.
TEST(PatchJournal, ByteLayout) {
    PatchJournal journal;
    journal.gameFiles = {u"a\u00e9"};
    journal.chain = {version("2", 0xAB)};
    journal.target = version("2", 0xCD);
    journal.torrents = {{"a\u00e9", ""}};
    const std::vector<std::uint8_t> bytes = launcher::encodeJournal(journal);

    std::vector<std::uint8_t> expected;
    // The first 1 is the format number, the second the count of game files.
    append32(expected, 1);
    append32(expected, 1);
    // Game file paths are 16-bit units, low byte first: 'a', the accented letter and a terminating
    // zero. Torrent paths further down are plain byte strings instead.
    for (std::uint8_t b : {0x61, 0x00, 0xE9, 0x00, 0x00, 0x00})
        expected.push_back(b);
    // Counts the chain only. The target record follows it directly, without a count of its own.
    append32(expected, 1);
    for (const std::uint8_t fill : {std::uint8_t{0xAB}, std::uint8_t{0xCD}}) {
        // A version record takes 80 bytes: the name padded with zeros to 64, then 16 bytes of
        // digest.
        std::vector<std::uint8_t> record(80, 0);
        record[0] = '2';
        std::memset(record.data() + 64, fill, 16);
        appendBytes(expected, record);
    }
    append32(expected, 0);  // no patched files for one step
    append32(expected, 1);  // one torrent of two files
    append32(expected, 2);
    appendCString(expected, "a\u00e9");
    appendCString(expected, "");
    EXPECT_EQ(bytes, expected);

    // A patched file: path, zero, plainFirst, fullIndex, step count, (torrent, file) pairs.
    PatchJournal several = twoSteps();
    const std::vector<std::uint8_t> encoded = launcher::encodeJournal(several);
    std::vector<std::uint8_t> file;
    appendCString(file, "readme.txt");
    file.push_back(1);
    // A full index of -1 is stored as all ones. The three values after it are the step count, the
    // torrent and the file, all 1 for readme.txt.
    append32(file, 0xFFFFFFFFu);
    append32(file, 1);
    append32(file, 1);
    append32(file, 1);
    // Searched for instead of compared at an offset, so the test does not depend on the length of
    // what comes before.
    EXPECT_NE(std::search(encoded.begin(), encoded.end(), file.begin(), file.end()), encoded.end());
}

TEST(PatchJournal, RoundTripThroughTheContainer) {
    enginetest::TempFolder folder;
    const PatchJournal journal = twoSteps();
    std::vector<std::uint8_t> packed;
    ASSERT_TRUE(launcher::packJournal(journal, packed));
    // Alignment 1: the container is exactly header plus compressed payload, no padding.
    std::uint32_t total = 0;
    // The 32-bit value at byte 28 of the container has to equal the whole length, which leaves no
    // room for padding at the end.
    std::memcpy(&total, packed.data() + 28, 4);
    EXPECT_EQ(total, packed.size());
    enginetest::writeFile(folder.path() / "journal", std::string(packed.begin(), packed.end()));

    std::vector<std::uint8_t> payload;
    ASSERT_TRUE(launcher::readJournalFile(folder.path() / "journal", payload));
    EXPECT_EQ(payload, launcher::encodeJournal(journal));
    PatchJournal read;
    ASSERT_EQ(launcher::decodeJournal(payload, read), JournalReadResult::ok);
    EXPECT_EQ(read.gameFiles, journal.gameFiles);
    EXPECT_EQ(read.chain.size(), 2u);
    // Compares name and digest, so mixing up this entry with the target, also named 1.2, would
    // show.
    EXPECT_TRUE(read.chain[1] == journal.chain[1]);
    EXPECT_TRUE(read.target == journal.target);
    ASSERT_EQ(read.patchedFiles.size(), 3u);
    EXPECT_EQ(read.patchedFiles[0].steps, journal.patchedFiles[0].steps);
    EXPECT_EQ(read.patchedFiles[1].plainFirst, 1);
    EXPECT_EQ(read.patchedFiles[1].fullIndex, -1);
    EXPECT_EQ(read.torrents, journal.torrents);

    // A missing file and a damaged container both count as no journal.
    EXPECT_FALSE(launcher::readJournalFile(folder.path() / "absent", payload));
    // One flipped bit is enough for the file to be refused.
    packed[40] ^= 1;
    enginetest::writeFile(folder.path() / "journal", std::string(packed.begin(), packed.end()));
    EXPECT_FALSE(launcher::readJournalFile(folder.path() / "journal", payload));
}

TEST(PatchJournal, ReaderRefusesWhatDoesNotFit) {
    struct Case {
        const char* label;
        std::function<void(PatchJournal&)> change;
        JournalReadResult expected;
    };
    // Each case spoils one field of a valid journal. With two steps, a step may name torrents 0
    // and 1 only; 2 exists but is the full version. The full version has four files, so 4 is one
    // too many, while -1 is the lowest value and means none. File 1 of torrent 0 is a pad. Two
    // chain entries need three torrents, so removing the last one fails as well.
    const std::vector<Case> cases = {
        {"parent folder in a game file", [](PatchJournal& j) { j.gameFiles[0] = u"..\\..\\etc\\passwd"; },
         JournalReadResult::malformed},
        {"absolute game file", [](PatchJournal& j) { j.gameFiles[0] = u"/etc/passwd"; },
         JournalReadResult::malformed},
        {"empty game file", [](PatchJournal& j) { j.gameFiles[0].clear(); }, JournalReadResult::malformed},
        {"patched file leaving the folder",
         [](PatchJournal& j) { j.patchedFiles[2].path = "data\\..\\..\\x"; }, JournalReadResult::malformed},
        {"drive letter", [](PatchJournal& j) { j.patchedFiles[2].path = "C:\\Windows\\x"; },
         JournalReadResult::malformed},
        {"torrent file leaving the folder", [](PatchJournal& j) { j.torrents[0][2] = "..\\x.deleted"; },
         JournalReadResult::malformed},
        {"torrent file that is only a suffix", [](PatchJournal& j) { j.torrents[0][2] = ".deleted"; },
         JournalReadResult::malformed},
        {"step torrent out of range", [](PatchJournal& j) { j.patchedFiles[0].steps[1].torrent = 2; },
         JournalReadResult::malformed},
        {"negative step file", [](PatchJournal& j) { j.patchedFiles[0].steps[0].file = -1; },
         JournalReadResult::malformed},
        {"step naming a pad file", [](PatchJournal& j) { j.patchedFiles[0].steps[0].file = 1; },
         JournalReadResult::malformed},
        {"full index out of range", [](PatchJournal& j) { j.patchedFiles[2].fullIndex = 4; },
         JournalReadResult::malformed},
        {"full index below -1", [](PatchJournal& j) { j.patchedFiles[2].fullIndex = -2; },
         JournalReadResult::malformed},
        {"plainFirst not a flag", [](PatchJournal& j) { j.patchedFiles[1].plainFirst = 2; },
         JournalReadResult::malformed},
        {"missing full torrent", [](PatchJournal& j) { j.torrents.pop_back(); },
         JournalReadResult::malformed},
        {"no chain", [](PatchJournal& j) { j.chain.clear(); }, JournalReadResult::malformed},
        {"unsafe version name", [](PatchJournal& j) { std::strcpy(j.chain[0].name, ".."); },
         JournalReadResult::malformed},
        {"empty target", [](PatchJournal& j) { j.target.name[0] = 0; }, JournalReadResult::malformed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        PatchJournal journal = twoSteps();
        c.change(journal);
        PatchJournal read;
        // The encoder writes the bad values as they are; refusing them is the reader's work.
        EXPECT_EQ(launcher::decodeJournal(launcher::encodeJournal(journal), read), c.expected);
    }

    const std::vector<std::uint8_t> good = launcher::encodeJournal(twoSteps());
    PatchJournal read;
    // Every cut short of the whole payload fails; so do bytes left over.
    for (std::size_t size = 0; size < good.size(); ++size) {
        EXPECT_NE(launcher::decodeJournal(std::span(good).first(size), read), JournalReadResult::ok) << size;
    }
    std::vector<std::uint8_t> longer = good;
    longer.push_back(0);
    EXPECT_EQ(launcher::decodeJournal(longer, read), JournalReadResult::malformed);

    std::vector<std::uint8_t> otherFormat = good;
    otherFormat[0] = 2;
    // A result of its own, so a caller can tell another format from damage.
    EXPECT_EQ(launcher::decodeJournal(otherFormat, read), JournalReadResult::wrongFormat);

    // A count far beyond the payload is refused before anything is allocated for it.
    std::vector<std::uint8_t> hugeCount = good;
    // Byte 4 is where the game file count starts, right after the format number.
    store32(hugeCount.data() + 4, 0xFFFFFFF0u);
    EXPECT_EQ(launcher::decodeJournal(hugeCount, read), JournalReadResult::malformed);

    // A version name without its terminating zero inside the 64 bytes.
    PatchJournal unterminated = twoSteps();
    std::vector<std::uint8_t> bytes = launcher::encodeJournal(unterminated);
    std::size_t offset = 8;  // format and game file count
    // Each path takes two bytes per unit plus a two-byte zero: 32 + 30 + 22 = 84 here. With the 8
    // bytes before and the 4 after, the first chain name starts at byte 96.
    for (const auto& path : unterminated.gameFiles)
        offset += (path.size() + 1) * 2;
    offset += 4;  // chain count
    // Fills exactly the name field. The digest behind it is unchanged, so the missing zero is the
    // only thing wrong.
    std::memset(bytes.data() + offset, 'a', 64);
    EXPECT_EQ(launcher::decodeJournal(bytes, read), JournalReadResult::malformed);
}

}  // namespace
