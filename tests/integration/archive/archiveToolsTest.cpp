// Cross-checks with the xdelta3 command-line tool and velmora-publish run end to end.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "archive/archiveDelta.h"
#include "archive/byteWriter.h"
#include "archive/deltaHeader.h"
#include "archive/fileDelta.h"
#include "archive/tableOfContents.h"
#include "support/tempFolder.h"
#include "unit/archive/archiveTestSupport.h"

using namespace archive_test;
using testsupport::bytesOf;
using testsupport::readBytes;
using testsupport::TempFolder;
using testsupport::writeBytes;

namespace {

// exitCode stays -1 when the command did not end by a normal exit, for instance after a signal, so
// a crash differs from the tool's own exit code 1.
struct RunResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

RunResult run(const std::string& command, const std::filesystem::path& dir) {
    // Each run in the same folder overwrites these two files, which is why their text is read into
    // the result before returning.
    const auto outPath = dir / "stdout.txt";
    const auto errPath = dir / "stderr.txt";
    // The shell splits this line and nothing is quoted, so commands and paths must not contain
    // spaces or shell characters.
    const std::string full = command + " >" + outPath.string() + " 2>" + errPath.string();
    const int status = std::system(full.c_str());
    RunResult result;
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = testsupport::readFile(outPath);
    result.err = testsupport::readFile(errPath);
    return result;
}

const std::string kPublish = std::string(VELMORA_BINARY_DIR) + "/bin/velmora-publish";

// Version two of a file: edits, an insertion and a deletion.
std::vector<uint8_t> edited(std::vector<uint8_t> content) {
    // The XOR flips one bit, so this byte is sure to change. The offsets of the erase count after
    // the insertion, and the input must be longer than 20000 bytes. The size grows by 777 - 500 =
    // 277, so 30000 bytes become 30277.
    content[1000] ^= 0x20;
    content.insert(content.begin() + 5000, 777, 'Z');
    content.erase(content.begin() + 20000, content.begin() + 20500);
    return content;
}

}  // namespace

// Feeds deltas encoded by xdelta3 to this project's own decoder, once for a plain file and once
// inside an archive delta, to show that both paths read the foreign encoding.
TEST(XdeltaTool, DeltasMadeByTheCommandLineToolApply) {
    TempFolder dir;
    const auto older = sampleContent(200000, 1);
    const auto newer = edited(older);
    ASSERT_TRUE(writeBytes(dir.path() / "old", older));
    ASSERT_TRUE(writeBytes(dir.path() / "new", newer));
    // The -S option picks the secondary compression of the delta, so each round makes the decoder
    // handle another one.
    for (const char* secondary : {"djw", "lzma", "fgk"}) {
        const auto vcdiffPath = dir.path() / (std::string("delta.") + secondary);
        const auto result =
            run("xdelta3 -e -f -S " + std::string(secondary) + " -s " + (dir.path() / "old").string() + " " +
                    (dir.path() / "new").string() + " " + vcdiffPath.string(),
                dir.path());
        ASSERT_EQ(result.exitCode, 0) << result.err;
        const auto vcdiff = readBytes(vcdiffPath);

        // As a plain-file delta...
        DeltaHeader header;
        header.type = DeltaType::file;
        header.payloadKind = 3;
        // For a plain file the identities are the MD5 of the whole content before and after.
        header.sourceIdentity = md5Of(older);
        header.targetIdentity = md5Of(newer);
        header.targetSize = static_cast<uint32_t>(newer.size());
        std::vector<uint8_t> fileDelta, out;
        ASSERT_TRUE(packDelta(header, vcdiff, 9, fileDelta));
        ASSERT_TRUE(applyFileDelta(fileDelta, older, out)) << secondary;
        EXPECT_EQ(out, newer);

        // ...and as the patch operation of an archive delta.
        StoreBuffer store(8u << 20);
        BuiltArchive built;
        ASSERT_TRUE(buildArchive(store, {{"file", older, 2, 9}}, 0, built));
        Archive source;
        // The older archive has to be read into `source` before the next buildArchive call, which
        // works with the same store and the same result object.
        ASSERT_TRUE(readArchive(archiveBytes(built, store), source, true));
        ASSERT_TRUE(buildArchive(store, {{"file", newer, 3, 9}}, 0, built));
        std::vector<uint8_t> operations;
        // The operation is assembled by hand: three 32-bit values, the last being the length of
        // the xdelta3 output, followed by those bytes. A wrong length would misplace the end of
        // the patch.
        append32(operations, 0x01000000);
        append32(operations, 3);
        append32(operations, static_cast<uint32_t>(vcdiff.size()));
        appendBytes(operations, vcdiff);
        DeltaHeader archiveHeader;
        archiveHeader.type = DeltaType::archive;
        archiveHeader.payloadKind = 2;
        // Unlike the file delta above, an archive delta names its two sides by the identity of
        // their tables of contents. The second archive was built just to supply the target
        // identity.
        archiveHeader.sourceIdentity = source.header.tocIdentity;
        archiveHeader.targetIdentity = built.header.tocIdentity;
        std::vector<uint8_t> archiveDelta;
        ASSERT_TRUE(packDelta(archiveHeader, operations, 9, archiveDelta));
        BuiltArchive rebuilt;
        ASSERT_TRUE(applyArchiveDelta(archiveDelta, source, store, rebuilt, 9)) << secondary;
    }
}

// One long chain in a single folder: later commands read files written by earlier ones, so the
// steps they depend on use ASSERT.
TEST(PublishTool, ArchiveCommandsEndToEnd) {
    TempFolder dir;
    const auto& d = dir.path();
    // The two trees differ in each way a delta has to handle: a.txt is edited, b.bin disappears,
    // c.bin is new and readme stays the same.
    ASSERT_TRUE(writeBytes(d / "v1/data/a.txt", sampleContent(30000, 1)));
    ASSERT_TRUE(writeBytes(d / "v1/data/b.bin", randomBytes(5000, 2)));
    ASSERT_TRUE(writeBytes(d / "v1/readme", bytesOf("hello")));
    ASSERT_TRUE(writeBytes(d / "v2/data/a.txt", edited(sampleContent(30000, 1))));
    ASSERT_TRUE(writeBytes(d / "v2/data/c.bin", randomBytes(700, 3)));
    ASSERT_TRUE(writeBytes(d / "v2/readme", bytesOf("hello")));
    const std::string p = kPublish + " ";

    auto r =
        run(p + "af pack " + (d / "v1").string() + " " + (d / "v1.af").string() + " --kind 3 --level 1", d);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    r = run(p + "af pack " + (d / "v2").string() + " " + (d / "v2.af").string() + " --data-kind 2", d);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    r = run(p + "af list " + (d / "v1.af").string(), d);
    ASSERT_EQ(r.exitCode, 0);
    // A listing line holds the path, the value given with --kind, the unpacked size and the MD5 of
    // the unpacked content. The three lines counted below match the three files of v1.
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')),
              "data/a.txt 3 30000 " + md5Of(sampleContent(30000, 1)).toHex());
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 3);
    EXPECT_EQ(run(p + "af verify " + (d / "v1.af").string(), d).exitCode, 0);
    r = run(p + "af extract " + (d / "v2.af").string() + " " + (d / "x").string(), d);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // c.bin exists only in the second tree, and its random bytes must come back unchanged.
    EXPECT_EQ(readBytes(d / "x/data/c.bin"), randomBytes(700, 3));

    // Archive delta v1 -> v2, applied by the tool, verifies and matches v2's identity.
    ASSERT_EQ(run(p + "delta make " + (d / "v1.af").string() + " " + (d / "v2.af").string() + " " +
                      (d / "af.delta").string(),
                  d)
                  .exitCode,
              0);
    r = run(p + "delta apply " + (d / "af.delta").string() + " " + (d / "v1.af").string() + " " +
                (d / "v2b.af").string(),
            d);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    Archive v2, v2b;
    ASSERT_TRUE(readArchive(d / "v2.af", v2, false));
    ASSERT_TRUE(readArchive(d / "v2b.af", v2b, true));
    // Equal identities speak for the table of contents; the check after it also goes through the
    // contents that the rebuilt archive stores.
    EXPECT_EQ(v2.header.tocIdentity, v2b.header.tocIdentity);
    EXPECT_TRUE(verifyArchiveContents(v2b));
    // Applied to the wrong archive it fails with one line on stderr.
    r = run(p + "delta apply " + (d / "af.delta").string() + " " + (d / "v2.af").string() + " " +
                (d / "bad.af").string(),
            d);
    // The delta was made from v1, so v2 does not match its source identity. The refusal must be
    // exit code 1, a single line of text and no output file left behind.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_FALSE(std::filesystem::exists(d / "bad.af"));

    // A damaged archive fails verification.
    auto bytes = readBytes(d / "v1.af");
    // Flipping one bit guarantees a changed byte. The archive is far longer than 200 bytes, since
    // it contains 5000 random bytes that do not compress.
    bytes[200] ^= 1;
    ASSERT_TRUE(writeBytes(d / "damaged.af", bytes));
    r = run(p + "af verify " + (d / "damaged.af").string(), d);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("damaged"), std::string::npos);

    // Containers and the table of contents.
    ASSERT_EQ(
        run(p + "kvcd pack " + (d / "v1/readme").string() + " " + (d / "c").string() + " --align 512", d)
            .exitCode,
        0);
    // The five bytes of "hello" are padded up to the 512 asked for with --align. Unpacking must
    // return just the five, so the padding may not leak into the content.
    EXPECT_EQ(std::filesystem::file_size(d / "c"), 512u);
    ASSERT_EQ(run(p + "kvcd unpack " + (d / "c").string() + " " + (d / "c.out").string(), d).exitCode, 0);
    EXPECT_EQ(readBytes(d / "c.out"), bytesOf("hello"));
    std::filesystem::create_directories(d / "game/data");
    std::filesystem::copy_file(d / "v1.af", d / "game/data/startup.af");
    std::filesystem::copy_file(d / "v2.af", d / "game/data/pcache.af");
    Md5Digest identity;
    // The archives are named with backslashes and relative to the game folder, although they lie
    // in game/data on disk. The call leaves the .toc file that the next command dumps.
    ASSERT_TRUE(BuildTOC(std::vector<std::u16string>{u"data\\startup.af", u"data\\pcache.af"}, d / "game",
                         &identity));
    r = run(p + "toc dump " + (d / "game/.toc").string(), d);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("data identity: " + identity.toHex()), std::string::npos) << r.out;
    // The table must list the archive under the same identity that was read from v2.af itself,
    // which ties the copy in the game folder to its source.
    EXPECT_NE(r.out.find("archive " + v2.header.tocIdentity.toHex()), std::string::npos) << r.out;

    // Usage errors.
    for (const char* args :
         {"", "af", "af pack", "af pack a b --kind 1", "delta apply x", "toc dump", "nope"}) {
        // The empty string runs the tool with no arguments at all. Each misuse must end in exit
        // code 1 with a message; a crash would show up as another code.
        r = run(p + args, d);
        EXPECT_EQ(r.exitCode, 1) << args;
        EXPECT_FALSE(r.err.empty()) << args;
    }
    // Asking for help is no usage error, so it ends with 0 where an unknown word such as "nope"
    // ends with 1.
    EXPECT_EQ(run(p + "--help", d).exitCode, 0);
}
