/*
 * Checks that a torrent cannot name files outside its folder, and that parseTorrentFile tells such
 * torrents from damaged ones. The path rule is tested alone first, then through whole torrent
 * files written by hand in bencoding, where every string carries its length in front. Torrents
 * made by the library serve as the accepted counterpart. The last test covers which priority lists
 * mean that nothing is to be downloaded.
 */
#include "engine/torrent/torrentPaths.h"

#include <gtest/gtest.h>
#include <libtorrent/torrent_info.hpp>

#include <string>

#include "integration/engine/torrent/sampleTorrent.h"
#include "engine/torrent/torrentEntry.h"
#include "support/tempFolder.h"

namespace launcher {
namespace {

struct PathCase {
    const char* path;
    bool safe;
};

TEST(TorrentPaths, RelativePathsInsideTheFolderAreSafe) {
    // Slash and backslash both separate components. Two dots are refused only as a whole
    // component, so ..a/b.. passes. A single letter before a colon counts as a drive, while 1:x
    // and ab:c do not.
    const PathCase cases[] = {
        {"a.bin", true},
        {"data/a.af", true},
        {"data\\a.af", true},
        {"..a/b..", true},
        {"a/./b", true},
        {"1:x", true},
        {"ab:c", true},
        {"", false},
        {"/etc/passwd", false},
        {"\\\\server\\x", false},
        {"\\x", false},
        {"C:/x", false},
        {"c:x", false},
        {"Z:", false},
        {"..", false},
        {"../x", false},
        {"a/../b", false},
        {"a/..", false},
        {"a\\..\\..\\b", false},
        {"a/..\\b", false},
        // The root folder is stripped when the torrent is added: no component may name a drive.
        {"_1.0/k:a.af", false},
        {"data\\c:x", false},
        {"data/ab:c", true},
    };
    for (const PathCase& c : cases)
        EXPECT_EQ(isSafeTorrentPath(c.path), c.safe) << c.path;
}

// Hand-written torrent files: the library would rewrite these names, so the raw check must
// catch them before it parses.
std::string singleFileTorrent(const std::string& name) {
    // The length prefix is computed from the name, so any name gives well-formed bencoding and a
    // refusal can only be due to the path. Five bytes fit in one piece, hence a single hash of 20
    // characters.
    return "d4:infod6:lengthi5e4:name" + std::to_string(name.size()) + ":" + name +
           "12:piece lengthi16384e6:pieces20:aaaaaaaaaaaaaaaaaaaaee";
}

std::string multiFileTorrent(const std::string& pathKey, const std::string& elements) {
    // The elements arrive already encoded: 2:..4:evil stands for the components .. and evil. The
    // key is a parameter so that path.utf-8 can be tried as well.
    return "d4:infod5:filesld6:lengthi5e" + std::to_string(pathKey.size()) + ":" + pathKey + "l" + elements +
           "eee4:name4:game12:piece lengthi16384e6:pieces20:aaaaaaaaaaaaaaaaaaaaee";
}

TEST(TorrentPaths, TorrentFilesWithPathsLeavingTheFolderAreUnusable) {
    // The first three put the path into the torrent's name, the next five into a file's path list.
    // The last uses a file tree, where folder names are dictionary keys.
    const std::string unsafe[] = {
        singleFileTorrent(".."),
        singleFileTorrent("/etc/x"),
        singleFileTorrent("C:x"),
        multiFileTorrent("path", "2:..4:evil"),
        multiFileTorrent("path", "1:a9:../../bad"),
        multiFileTorrent("path", "5:C:bad"),
        multiFileTorrent("path", "4:/abs"),
        multiFileTorrent("path.utf-8", "2:..1:x"),
        "d4:infod9:file treed2:..d1:xd0:d6:lengthi5eeeee4:name4:game12:piece lengthi16384eee",
    };
    for (const std::string& text : unsafe) {
        std::shared_ptr<const lt::torrent_info> torrent;
        EXPECT_EQ(parseTorrentFile(text, torrent), TorrentFileError::unsafePath) << text;
        // A refused torrent must not reach the caller, so the pointer stays null next to the
        // error.
        EXPECT_EQ(torrent, nullptr);
    }
    // The same shapes with harmless names are accepted.
    for (const std::string& text :
         {singleFileTorrent("game.bin"), multiFileTorrent("path", "4:data5:a..af")}) {
        std::shared_ptr<const lt::torrent_info> torrent;
        EXPECT_EQ(parseTorrentFile(text, torrent), TorrentFileError::none) << text;
        EXPECT_NE(torrent, nullptr);
    }
}

TEST(TorrentPaths, BrokenTorrentFilesAreUnparsable) {
    // Empty input, plain text, info that is no dictionary, a list at the top, missing fields, a
    // file cut off after 30 bytes, and 200 nested lists that are never closed.
    const std::string broken[] = {
        "",
        "garbage",
        "d4:infoi5ee",
        "le",
        "d4:infod4:name4:gameee",
        singleFileTorrent("game.bin").substr(0, 30),
        std::string(200, 'l'),
    };
    for (const std::string& text : broken) {
        std::shared_ptr<const lt::torrent_info> torrent;
        EXPECT_EQ(parseTorrentFile(text, torrent), TorrentFileError::unparsable) << text;
    }
}

TEST(TorrentPaths, MadeTorrentsParseWithTheirFiles) {
    testsupport::TempFolder work;
    const auto sample = torrenttest::makeSampleTorrent(
        work.path(), "_1.0", {{"kv.version", "1.0"}, {"data/a.af", std::string(20000, 'a')}});
    // Stops here on null, because the next line dereferences the pointer.
    ASSERT_NE(sample.info, nullptr);
    EXPECT_TRUE(torrentPathsAreSafe(*sample.info));
    // The file is looked up by its path without the torrent's name; a negative index would mean it
    // was not found.
    EXPECT_GE(sample.fileIndex("data/a.af"), 0);
}

// An empty list means no priorities were given, which is not the same as wanting nothing. Only the
// value 1 marks a wanted file, so 0 and 2 together still want nothing.
TEST(TorrentEntryWants, NothingOnlyWhenPrioritiesGivenWithoutAOne) {
    EXPECT_FALSE(wantsNothing({nullptr, {}}));
    EXPECT_FALSE(wantsNothing({nullptr, {0, 1, 0}}));
    EXPECT_TRUE(wantsNothing({nullptr, {0, 0}}));
    EXPECT_TRUE(wantsNothing({nullptr, {0, 2}}));
}

}  // namespace
}  // namespace launcher
