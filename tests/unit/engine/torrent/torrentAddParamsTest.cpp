/*
 * Checks what is prepared before a torrent is handed to libtorrent: file paths without the
 * torrent's root folder, extra web seeds, one priority per file, and local files cut to size.
 * Sample torrents are built from small contents in a temporary folder, and most checks look at the
 * resulting add_torrent_params. The steps build on each other: makeAddTorrentParams sets the
 * paths, setFilePriorities adds the wanted files, and cutOversizedFiles works from both.
 */
#include "engine/torrent/torrentAddParams.h"

#include <gtest/gtest.h>
#include <libtorrent/torrent_info.hpp>

#include <set>

#include "integration/engine/torrent/sampleTorrent.h"
#include "support/fileContent.h"
#include "support/tempFolder.h"

namespace launcher {
namespace {

using torrenttest::makeSampleTorrent;

TEST(TorrentAddParams, MultiFileTorrentsLoseTheirRootFolder) {
    testsupport::TempFolder work;
    // Hybrid torrents carry pad files between the files.
    const auto sample = makeSampleTorrent(work.path(), "1.0-1.1",
                                          {{"kv.version", "1.1"},
                                           {"data/a.af.delta", std::string(20000, 'd')},
                                           {"vodaza.exe", std::string(5000, 'v')}});
    // The torrent's own name is the first path component and is dropped: 1.0-1.1/data/a.af.delta
    // becomes data/a.af.delta, directly below the save path.
    const lt::add_torrent_params params = makeAddTorrentParams(sample.info, "patches/x");
    EXPECT_EQ(params.save_path, "patches/x");
    std::set<std::string> renamed;
    for (const auto& [index, path] : params.renamed_files) {
        EXPECT_FALSE(sample.info->files().pad_file_at(index));
        renamed.insert(path);
    }
    EXPECT_EQ(renamed, (std::set<std::string>{"kv.version", "data/a.af.delta", "vodaza.exe"}));
    // Without pad files in the sample, the pad check in the loop above would pass without testing
    // anything.
    ASSERT_GT(sample.info->num_files(), 3) << "expected pad files";
}

TEST(TorrentAddParams, SingleFileTorrentKeepsItsName) {
    testsupport::TempFolder work;
    // The only file has the torrent's name, so there is no root folder to remove and no rename is
    // needed.
    const auto sample = makeSampleTorrent(work.path(), "game.bin", {{"game.bin", "12345"}});
    EXPECT_TRUE(makeAddTorrentParams(sample.info, ".").renamed_files.empty());
}

TEST(TorrentAddParams, WebSeedsCarryTheTorrentName) {
    testsupport::TempFolder work;
    const auto sample = makeSampleTorrent(work.path(), "_1.0", {{"a", "1"}, {"b/c", "2"}});
    // Seeds are added to a copy, which leaves the sample's own torrent as it was made.
    lt::torrent_info torrent(*sample.info);
    torrent.add_url_seed("http://mirror.example/files");
    // The address is given without a scheme: addWebSeeds puts http in front and the torrent's name
    // behind. The seed already present stays first and is the extra one in the count below.
    addWebSeeds(torrent, "127.0.0.1:8080/torrents/", kWebSeedCount);
    ASSERT_EQ(torrent.web_seeds().size(), 1u + kWebSeedCount);
    EXPECT_EQ(torrent.web_seeds()[0].url, "http://mirror.example/files/_1.0/");
    for (size_t i = 1; i < torrent.web_seeds().size(); ++i)
        EXPECT_EQ(torrent.web_seeds()[i].url, "http://127.0.0.1:8080/torrents/_1.0/");
}

TEST(TorrentAddParams, PrioritiesWantOnlyOnesAndNeverPadFiles) {
    testsupport::TempFolder work;
    const auto sample =
        makeSampleTorrent(work.path(), "t", {{"a", std::string(20000, 'a')}, {"b", std::string(20000, 'b')}});
    lt::add_torrent_params params = makeAddTorrentParams(sample.info, ".");
    // Every byte 1, and one short: the missing file is not wanted.
    std::vector<uint8_t> all(static_cast<size_t>(sample.info->num_files()), 1);
    // Now one entry shorter than the file list, as when priorities and torrent do not match.
    all.pop_back();
    setFilePriorities(params, all);
    const lt::file_storage& files = sample.info->files();
    // The short list is filled up to the full number of files, so the last file has an explicit
    // entry and does not fall back to a default.
    ASSERT_EQ(params.file_priorities.size(), static_cast<size_t>(files.num_files()));
    for (const lt::file_index_t index : files.file_range()) {
        const auto i = static_cast<size_t>(static_cast<int>(index));
        // Pad files are never wanted, even with priority 1. i + 1 < size leaves out exactly the
        // last file, the one without a given byte.
        const bool wanted = !files.pad_file_at(index) && i + 1 < params.file_priorities.size();
        EXPECT_EQ(params.file_priorities[i], wanted ? lt::default_priority : lt::dont_download) << i;
    }
}

TEST(TorrentAddParams, WantedFilesLongerOnDiskAreCutToTheirSize) {
    testsupport::TempFolder work;
    const auto sample = makeSampleTorrent(work.path(), "_1.0",
                                          {{"long.bin", std::string(3000, 'a')},
                                           {"short.bin", std::string(3000, 'b')},
                                           {"skipped.bin", std::string(3000, 'c')},
                                           {"sub/exact.bin", std::string(3000, 'd')}});
    const auto install = work.path() / "install";
    // Size before and size expected after. Each file is 3000 bytes in the torrent: a longer wanted
    // file is cut, a shorter one is not extended, and an unwanted one keeps its 5000 bytes.
    const struct {
        const char* name;
        size_t onDisk;
        size_t after;
    } files[] = {{"long.bin", 5000, 3000},
                 {"short.bin", 1000, 1000},
                 {"skipped.bin", 5000, 5000},
                 {"sub/exact.bin", 3000, 3000}};
    for (const auto& f : files)
        testsupport::writeFile(install / f.name, std::string(f.onDisk, 'x'));
    lt::add_torrent_params params = makeAddTorrentParams(sample.info, install.string());
    // Only skipped.bin is unwanted; the missing one at the end is never touched.
    std::vector<uint8_t> priorities(static_cast<size_t>(sample.info->num_files()), 1);
    // The entry is found by name, because pad files between the real ones shift the indexes.
    for (const lt::file_index_t index : sample.info->files().file_range()) {
        if (sample.info->files().file_name(index) == "skipped.bin")
            priorities[static_cast<size_t>(static_cast<int>(index))] = 0;
    }
    // Must come before the cut, which learns from these priorities which files it may touch.
    setFilePriorities(params, priorities);
    cutOversizedFiles(params);
    for (const auto& f : files) {
        EXPECT_EQ(std::filesystem::file_size(install / f.name), f.after) << f.name;
        // The content is compared as well, so a file of the right size with other bytes would
        // fail: cutting keeps the beginning.
        EXPECT_EQ(testsupport::readFile(install / f.name), std::string(f.after, 'x')) << f.name;
    }
}

}  // namespace
}  // namespace launcher
