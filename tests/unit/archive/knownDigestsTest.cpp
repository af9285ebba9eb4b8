// A small installation whose digests were worked out without this code, by
// tests/fixtures/knownDigests/makeKnownDigests.py from the file layouts alone: the archive
// checksums, the TOC identity and the installation's data identity must agree with it. Round
// trips cannot catch a range or field that reader and writer get wrong the same way.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "archive/archiveFile.h"
#include "archive/tableOfContents.h"
#include "platform/gamePath.h"
#include "support/fileContent.h"
#include "support/tempFolder.h"
#include "unit/archive/archiveTestSupport.h"

using namespace archive_test;

namespace {
namespace fs = std::filesystem;

const fs::path kFixture = fs::path(VELMORA_SOURCE_DIR) / "tests/fixtures/knownDigests";

// expected.txt: "file PATH" lines (the game file list), "WHAT PATH HEX" digests and
// "dataIdentity HEX"; paths are game paths.
struct KnownDigests {
    std::vector<std::string> gameFiles;
    std::map<std::string, std::map<std::string, Md5Digest>> byPath;  // path -> what -> digest
    Md5Digest dataIdentity;

    bool load() {
        std::ifstream in(kFixture / "expected.txt");
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string what, path, hex;
            fields >> what >> path >> hex;
            if (what.empty() || what[0] == '#')
                continue;
            if (what == "file")
                gameFiles.push_back(path);
            else if (what == "dataIdentity" ? !Md5Digest::fromHex(path, dataIdentity)
                                            : !Md5Digest::fromHex(hex, byPath[path][what]))
                return false;
        }
        return !gameFiles.empty() && !byPath.empty();
    }
};

class KnownDigestsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(known.load()) << kFixture / "expected.txt"; }

    KnownDigests known;
};

}  // namespace

TEST_F(KnownDigestsTest, ArchiveChecksumsAndTocIdentityMatch) {
    StoreBuffer store(1u << 20);
    for (const auto& [path, digests] : known.byPath) {
        if (!digests.contains("tocIdentity"))
            continue;
        SCOPED_TRACE(path);
        Archive archive;
        // Reading with data checks the file MD5 and the TOC MD5 against the header.
        ASSERT_TRUE(readArchive(kFixture / "installation" / platform::fromGamePath(path), archive, true));
        EXPECT_EQ(archive.header.fileMd5, digests.at("fileMd5"));
        EXPECT_EQ(archive.header.tocMd5, digests.at("tocMd5"));
        EXPECT_EQ(computeTocIdentity(archive), digests.at("tocIdentity"));
        EXPECT_TRUE(verifyArchiveContents(archive));

        // Our writer, given the same entries, must arrive at the same identity.
        store.reset();
        TocBuilder toc;
        for (const ArchiveEntry& entry : archive.entries) {
            std::vector<uint8_t> content;
            ASSERT_TRUE(readEntry(archive, entry, content));
            const int level = (entry.flags & kLowLevelFlag) != 0 ? 6 : 9;
            ASSERT_TRUE(addFile(toc, store, static_cast<int>(entry.kind()), content, entry.name, level));
        }
        BuiltArchive built;
        ASSERT_TRUE(finishArchive(built, store, archive.header.dataKind, toc, 9));
        EXPECT_EQ(built.header.tocIdentity, digests.at("tocIdentity"));
    }
}

TEST_F(KnownDigestsTest, TableOfContentsRecordsAndDataIdentityMatch) {
    testsupport::TempFolder installation;
    fs::copy(kFixture / "installation", installation.path(), fs::copy_options::recursive);
    std::vector<std::u16string> list;
    for (const std::string& path : known.gameFiles)
        list.push_back(*platform::utf8ToUtf16(path));

    Md5Digest identity;
    ASSERT_TRUE(BuildTOC(list, installation.path(), &identity));
    EXPECT_EQ(identity, known.dataIdentity);
    TocImage image;
    ASSERT_TRUE(image.load(testsupport::readBytes(installation.path() / kTocFileName)));
    EXPECT_EQ(image.dataIdentity(), known.dataIdentity);
    ASSERT_EQ(image.records().size(), known.gameFiles.size());
    for (const TocFileRecord& record : image.records()) {
        const std::string path = *platform::utf16ToUtf8(record.path);
        const auto& digests = known.byPath.at(path);
        EXPECT_EQ(record.identity, digests.at(record.kind == kTocArchive ? "tocIdentity" : "md5")) << path;
    }
}
