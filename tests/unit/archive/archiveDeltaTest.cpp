/*
 * Applies deltas to archives and checks the result's identity, names, contents and flags, using
 * both generated deltas and operation streams written by hand. In those streams the top byte of a
 * 32-bit word selects the operation and the low bits carry a count or index, while 0xFFFFFFFF
 * introduces a new file. The fixture stages every archive it builds in one shared store, so a
 * built result has to be read back before the next build.
 */
#include "archive/archiveDelta.h"

#include <gtest/gtest.h>

#include "archive/byteWriter.h"
#include "archive/deltaHeader.h"
#include "archive/deltaMaker.h"
#include "archive/vcdiff.h"
#include "unit/archive/archiveTestSupport.h"

using namespace archive_test;

namespace {

class ArchiveDeltaTest : public ::testing::Test {
protected:
    // Builds an archive and reads it back with its data, as the installer does.
    Archive make(const std::vector<FileSpec>& files, uint32_t dataKind = 2) {
        BuiltArchive built;
        EXPECT_TRUE(buildArchive(store, files, dataKind, built));
        Archive archive;
        EXPECT_TRUE(readArchive(archiveBytes(built, store), archive, true));
        return archive;
    }
    // A delta with a hand-written operation stream against source.
    std::vector<uint8_t> handDelta(const Archive& source, std::span<const uint8_t> operations,
                                   const Md5Digest& target = {}, uint32_t dataKind = 0) {
        // The source identity is copied from `source`, so the delta gets past the check that the
        // "other source identity" case trips. A test that expects success has to pass the identity
        // of the archive the operations produce.
        DeltaHeader header;
        header.type = DeltaType::archive;
        header.payloadKind = 2;
        header.dataKind = dataKind;
        header.sourceIdentity = source.header.tocIdentity;
        header.targetIdentity = target;
        std::vector<uint8_t> file;
        EXPECT_TRUE(packDelta(header, operations, 9, file));
        return file;
    }
    // Reads the data from the shared store, so it must run before anything else is built there.
    std::vector<std::string> namesOf(const BuiltArchive& built) {
        Archive archive;
        EXPECT_TRUE(readArchive(archiveBytes(built, store), archive, true));
        std::vector<std::string> names;
        for (const auto& entry : archive.entries)
            names.emplace_back(entry.name);
        return names;
    }

    StoreBuffer store{32u << 20};
};

// Each version is generated from scratch with cumulative changes. Version 3 holds f0, f1, f2, f3,
// f5 and "new", with f0 stored as kind 0. Sizes run from 20000 to 25000 bytes in version 0, so the
// edited offset (300 at most here) is within every file.
std::vector<FileSpec> versionFiles(int version) {
    std::vector<FileSpec> files;
    for (int i = 0; i < 6; ++i) {
        auto content = sampleContent(20000 + 1000 * i, static_cast<uint32_t>(i));
        // Version 1 puts 'B' at offset 100 and version 2 puts 'C' at offset 200 of fresh content,
        // so neighbouring versions differ in f1, f3 and f5 while the even files stay the same.
        if (i % 2 == 1)
            content[100 * version] = static_cast<uint8_t>('A' + version);  // changes every version
        files.push_back({"f" + std::to_string(i), content, i % 3 == 0 ? 3 : 2, 9});
    }
    if (version >= 1)
        files.erase(files.begin() + 4);  // deleted in v1
    if (version >= 2)
        files.push_back({"new", sampleContent(5000, 99), 2, 9});  // added in v2
    if (version >= 3)
        files[0].kind = 0;  // re-stored in v3
    return files;
}

}  // namespace

// Each delta is made between two independently built versions, but applied to the output of the
// previous step. A step that produced a different identity would therefore make the next delta
// refuse its source.
TEST_F(ArchiveDeltaTest, ChainAppliedInMemoryReachesEachTargetIdentity) {
    std::vector<Archive> versions;
    // The last version also moves the data kind from 2 to 3, which the final result must show.
    for (int v = 0; v <= 3; ++v)
        versions.push_back(make(versionFiles(v), v == 3 ? 3 : 2));
    std::vector<std::vector<uint8_t>> deltas(3);
    for (int v = 0; v < 3; ++v)
        ASSERT_TRUE(makeArchiveDelta(versions[v], versions[v + 1], {}, deltas[v]));

    // As a multi-step update does: level 0 for intermediate steps, reloaded from memory, 9 last.
    Archive current = make(versionFiles(0));
    BuiltArchive built;
    for (int step = 0; step < 3; ++step) {
        // The previous output still lives in `built` and the store. It has to be copied into
        // `current` before the next apply writes to both.
        if (step > 0) {
            ASSERT_TRUE(loadArchiveFromMemory(current, built.headerBytes, store.contents(), built.tocBlock));
        }
        const int level = step == 2 ? 9 : 0;
        ASSERT_TRUE(applyArchiveDelta(deltas[step], current, store, built, level)) << step;
        EXPECT_EQ(built.header.tocIdentity, versions[step + 1].header.tocIdentity);
    }
    Archive result;
    ASSERT_TRUE(readArchive(archiveBytes(built, store), result, true));
    EXPECT_TRUE(verifyArchiveContents(result));
    EXPECT_EQ(result.header.dataKind, 3u);
    const auto expected = versionFiles(3);
    ASSERT_EQ(result.entries.size(), expected.size());
    std::vector<uint8_t> content;
    // Entries that came through the level 0 steps carry the low-level flag, so a clear flag here
    // shows that the last step recompressed them.
    for (size_t i = 0; i < expected.size(); ++i) {
        ASSERT_TRUE(readEntry(result, result.entries[i], content));
        EXPECT_EQ(content, expected[i].content);
        EXPECT_EQ(result.entries[i].flags & kLowLevelFlag, 0u) << "level 9 recompresses " << i;
    }
}

TEST_F(ArchiveDeltaTest, SkippedSourceEntriesAreDropped) {
    std::vector<FileSpec> files;
    for (int i = 0; i < 6; ++i)
        files.push_back({"e" + std::to_string(i), sampleContent(100, i), 2, 9});
    Archive source = make(files);
    std::vector<uint8_t> operations;
    // The copy yields e0 and e1 and leaves the position at 2; naming entry 5 directly then passes
    // over e2, e3 and e4.
    append32(operations, 0x00000002);  // copy two from position 0
    append32(operations, 0x02000005);  // copy entry 5
    // The expected identity comes from building the wanted entries directly, independent of the
    // delta code.
    const auto target = make({files[0], files[1], files[5]}).header.tocIdentity;
    BuiltArchive built;
    ASSERT_TRUE(applyArchiveDelta(handDelta(source, operations, target), source, store, built, 9));
    EXPECT_EQ(namesOf(built), (std::vector<std::string>{"e0", "e1", "e5"}));
    EXPECT_FALSE(source.hasData);  // the source was released
}

TEST_F(ArchiveDeltaTest, RestoreKeepsContentAndIdentityChangesOnlyWithTheKind) {
    const std::vector<FileSpec> files = {{"x", sampleContent(3000, 1), 2, 9}};
    for (uint32_t kind : {2u, 3u}) {
        Archive source = make(files);
        const Md5Digest sourceIdentity = source.header.tocIdentity;
        std::vector<uint8_t> operations;
        // Operation 3 on entry 0, followed by the kind to store it as. Kind 2 is what the entry
        // already has, so the identity stays the same; kind 3 changes it although the content does
        // not.
        append32(operations, 0x03000000);
        append32(operations, kind);
        const auto expected = make({{"x", files[0].content, static_cast<int>(kind), 9}}).header.tocIdentity;
        BuiltArchive built;
        ASSERT_TRUE(applyArchiveDelta(handDelta(source, operations, expected), source, store, built, 9));
        EXPECT_EQ(built.header.tocIdentity == sourceIdentity, kind == 2);
    }
}

TEST_F(ArchiveDeltaTest, LevelNineRecompressesEntriesMarkedLowLevel) {
    std::vector<FileSpec> files = {{"low", sampleContent(50000, 1), 3, 0},
                                   {"stored", sampleContent(100, 2), 0, 0}};
    for (int level : {0, 9}) {
        Archive source = make(files);
        ASSERT_EQ(source.entries[0].flags, kLowLevelFlag | 3);
        std::vector<uint8_t> operations;
        // Copies both entries. One target identity serves both levels because the low-level flag
        // does not count towards it.
        append32(operations, 0x00000002);
        BuiltArchive built;
        ASSERT_TRUE(applyArchiveDelta(handDelta(source, operations, make(files).header.tocIdentity), source,
                                      store, built, level));
        Archive result;
        ASSERT_TRUE(readArchive(archiveBytes(built, store), result, true));
        EXPECT_EQ((result.entries[0].flags & kLowLevelFlag) != 0, level == 0) << level;
        EXPECT_TRUE(verifyArchiveContents(result));
    }
}

TEST_F(ArchiveDeltaTest, BadDeltasFailWithoutEndingTheProcess) {
    const auto files = versionFiles(0);
    Archive reference = make(files);
    Archive target = make(versionFiles(1));
    // The first group of cases damages this working delta; the second uses operation streams that
    // are wrong in themselves.
    std::vector<uint8_t> good;
    ASSERT_TRUE(makeArchiveDelta(reference, target, {}, good));

    std::vector<uint8_t> unknownOperation;
    append32(unknownOperation, 0x07000000);
    std::vector<uint8_t> badVcdiff;
    // The declared length of 8 matches the bytes that follow, so the fault lies in the random
    // bytes, which are no VCDIFF stream.
    append32(badVcdiff, 0x01000001);
    append32(badVcdiff, 2);
    append32(badVcdiff, 8);
    appendBytes(badVcdiff, randomBytes(8, 3));
    std::vector<uint8_t> indexPastEnd;
    // The source has six entries, so 5 is the last valid index and 6 the first invalid one.
    // Likewise the run below asks for seven entries from position 0.
    append32(indexPastEnd, 0x02000006);
    std::vector<uint8_t> runPastEnd;
    append32(runPastEnd, 0x00000007);
    std::vector<uint8_t> truncatedNewFile;
    // Announces a file of kind 2 with 1000 bytes, but the stream ends right after its name.
    append32(truncatedNewFile, 0xFFFFFFFF);
    append32(truncatedNewFile, 2);
    append32(truncatedNewFile, 1000);
    appendCString(truncatedNewFile, "name");
    std::vector<uint8_t> reservedKind;
    append32(reservedKind, 0x03000000);
    append32(reservedKind, 1);

    auto flipped = good;
    flipped[good.size() / 2] ^= 1;
    auto wrongMagic = good;
    wrongMagic[19] = 'X';
    auto otherSource = good;
    otherSource[40] ^= 1;

    const struct {
        const char* what;
        std::vector<uint8_t> delta;
    } cases[] = {
        {"truncated header", std::vector<uint8_t>(good.begin(), good.begin() + 83)},
        {"truncated payload", std::vector<uint8_t>(good.begin(), good.end() - 1)},
        {"flipped byte", flipped},
        {"wrong magic", wrongMagic},
        {"other source identity", otherSource},
        {"unknown operation", handDelta(reference, unknownOperation)},
        {"decoder error", handDelta(reference, badVcdiff)},
        {"index past the end", handDelta(reference, indexPastEnd)},
        {"run past the end", handDelta(reference, runPastEnd)},
        {"truncated new file", handDelta(reference, truncatedNewFile)},
        {"reserved kind", handDelta(reference, reservedKind)},
        {"wrong target identity", handDelta(reference, std::vector<uint8_t>{}, Md5Digest{})},
    };
    for (const auto& c : cases) {
        // Applying a delta can release the source's data, so each case starts with a new source.
        Archive source = make(files);
        BuiltArchive built;
        EXPECT_FALSE(applyArchiveDelta(c.delta, source, store, built, 9)) << c.what;
    }
    Archive source = make(files);
    BuiltArchive built;
    // The undamaged delta still applies with the same store, so the earlier refusals came from the
    // damage and left the store usable.
    EXPECT_TRUE(applyArchiveDelta(good, source, store, built, 9));
}

TEST_F(ArchiveDeltaTest, OutputLargerThanTheStagingAreaFails) {
    // The staging area holds 65536 bytes and the new stored file needs 100000. The source is
    // staged in the fixture's own store, so only the output meets this limit, and a failed apply
    // must leave the area empty.
    StoreBuffer small(64u << 10);
    std::vector<FileSpec> files = {{"a", sampleContent(1000, 1), 0, 9}};
    Archive source = make(files);
    std::vector<uint8_t> operations;
    append32(operations, 0xFFFFFFFF);
    append32(operations, 0);
    append32(operations, 100000);
    appendCString(operations, "big");
    appendBytes(operations, sampleContent(100000, 2));
    BuiltArchive built;
    EXPECT_FALSE(applyArchiveDelta(handDelta(source, operations), source, small, built, 9));
    EXPECT_EQ(small.used(), 0u);
}
