// Publishing the same versions again, later, gives byte-identical torrents: a studio can rebuild
// a tree and peers keep seeding what they already have.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <thread>

#include "publish/releaseTree.h"
#include "support/sampleSources.h"
#include "support/tempFolder.h"
#include "support/treeSnapshot.h"

namespace {
namespace fs = std::filesystem;

std::vector<std::pair<std::string, std::string>> torrentsOf(const fs::path& tree) {
    std::vector<std::pair<std::string, std::string>> torrents;
    for (auto& file : testsupport::snapshot(tree))
        if (file.first.ends_with(".torrent"))
            torrents.push_back(std::move(file));
    return torrents;
}

TEST(ReleaseRepeatTest, TheSameVersionsPublishedLaterMakeTheSameTorrents) {
    testsupport::TempFolder folder("velmora-publish");
    const fs::path root = folder.path();
    std::vector<std::string> names;
    std::string error;
    ASSERT_TRUE(testsupport::writeSampleSources(root, {.versions = 2, .size = 256 * 1024}, names, error))
        << error;

    publish::ReleaseOptions options;
    options.versions = {{names[0], root / "build" / names[0]}, {names[1], root / "build" / names[1]}};
    options.launcherFiles = root / "launcher";
    publish::ReleaseReport report;
    ASSERT_TRUE(publish::releaseVersions(root / "first", options, report, error)) << error;
    // A time stamp in the torrent would differ from here on: it counts whole seconds.
    const std::time_t published = std::time(nullptr);
    while (std::time(nullptr) == published)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(publish::releaseVersions(root / "second", options, report, error)) << error;

    const auto first = torrentsOf(root / "first");
    ASSERT_EQ(first.size(), 3u) << "two full torrents and one step";
    const auto second = torrentsOf(root / "second");
    ASSERT_EQ(second.size(), first.size());
    for (size_t i = 0; i < first.size(); ++i) {
        EXPECT_EQ(second[i].first, first[i].first);
        EXPECT_TRUE(second[i].second == first[i].second) << first[i].first << " differs";
    }
}

}  // namespace
