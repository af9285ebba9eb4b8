// Bad input to a release: a clear error naming the problem, and the tree exactly as it was,
// with no staging folder left beside it.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "publish/releaseTree.h"
#include "publish/sampleGame.h"
#include "publish/serverTree.h"
#include "support/fileContent.h"
#include "support/sampleSources.h"
#include "support/tempFolder.h"
#include "support/treeSnapshot.h"

namespace {
namespace fs = std::filesystem;

// Publishes the first of two sample versions once for the suite, then feeds deliberately spoiled
// releases of the second to the publisher and compares snapshots of the trees' parent folder
// before and after each. The published tree is shared state: the refusal cases use it as a target
// that must not change, and the launcher-file test later compares its digest with that of a tree
// of its own. Working copies and new trees therefore get folders of their own under the same root.
class ReleaseRefusalsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = new testsupport::TempFolder("velmora-publish");
        const fs::path root = folder_->path();
        std::string error;
        ASSERT_TRUE(testsupport::writeSampleSources(root, {.versions = 2, .size = 256 * 1024}, names_, error))
            << error;
        publish::ReleaseOptions options;
        // Only names_[0] goes into the tree. names_[1] stays unpublished, so each refusal case can
        // offer it as a new version and fail for its own reason alone.
        options.versions = {{names_[0], root / "build" / names_[0]}};
        options.launcherFiles = root / "launcher";
        publish::ReleaseReport report;
        ASSERT_TRUE(publish::releaseVersions(root / "trees" / "tree", options, report, error)) << error;
    }
    static void TearDownTestSuite() { delete folder_; }

    static testsupport::TempFolder* folder_;
    // Index 0 is the version already in trees/tree, index 1 the candidate that the refusal cases
    // spoil.
    static std::vector<std::string> names_;
};

testsupport::TempFolder* ReleaseRefusalsTest::folder_ = nullptr;
std::vector<std::string> ReleaseRefusalsTest::names_;

struct Refusal {
    const char* what;
    // True aims the release at trees/fresh, which does not exist, so launcher files are required;
    // false aims at the published tree, where leaving them out is accepted and the error comes
    // from the spoiled input instead.
    bool newTree;
    // Changes the copy of the second version (in folder) or the options.
    std::function<void(const fs::path& folder, publish::ReleaseOptions& options)> prepare;
    // Searched for as a substring, so the rest of the message may be reworded freely.
    const char* expected;  // part of the error
};

TEST_F(ReleaseRefusalsTest, BadInputIsRefusedAndLeavesTheTreeAsItWas) {
    const fs::path root = folder_->path();
    const Refusal refusals[] = {
        {"no pcache archive", false, [](const fs::path& v, auto&) { fs::remove(v / "data/pcache.af"); },
         "no data/pcache.af"},
        {"no startup archive", false, [](const fs::path& v, auto&) { fs::remove(v / "data/startup.af"); },
         "no data/startup.af"},
        {"name of 64 characters", false,
         [](const fs::path&, auto& o) { o.versions[0].name = std::string(64, '7'); }, "64 characters"},
        {"name with a colon", false, [](const fs::path&, auto& o) { o.versions[0].name = "1.1:0"; }, "':'"},
        {"name with a separator", false, [](const fs::path&, auto& o) { o.versions[0].name = "1\\1"; },
         "'\\'"},
        {"name ..", false, [](const fs::path&, auto& o) { o.versions[0].name = ".."; }, "\"..\""},
        {"name with a blank", false, [](const fs::path&, auto& o) { o.versions[0].name = "1.1 beta"; },
         "' '"},
        {"unreadable file", false,
         [](const fs::path& v, auto&) { fs::create_symlink(v / "nowhere", v / "data/gone.bin"); },
         "data/gone.bin: cannot be read"},
        {"damaged archive", false,
         [](const fs::path& v, auto&) { testsupport::writeFile(v / "data/world.af", "not an archive"); },
         "data/world.af: not a readable archive"},
        {"game file named like a delta", false,
         [](const fs::path& v, auto&) { testsupport::writeFile(v / "maps/x.delta", "x"); }, "\".delta\""},
        {"version already published", false,
         [&](const fs::path&, auto& o) { o.versions[0].name = names_[0]; }, "already published"},
        {"new tree without launcher files", true, [](const fs::path&, auto&) {}, "--launcher-files"},
        {"launcher files without a companion", true,
         [&](const fs::path&, auto& o) {
             // Without the recursive option this copies just the files directly inside launcher.
             // The copy lies outside trees, so the snapshots do not see it.
             fs::copy(root / "launcher", root / "partialLauncher");
             fs::remove(root / "partialLauncher/vodaza.exe");
             o.launcherFiles = root / "partialLauncher";
         },
         "vodaza.exe: missing"},
    };
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.what);
        const fs::path version = root / "work" / names_[1];
        // Each case starts from a fresh copy, since prepare removes or overwrites files in it.
        // Leftovers would let an earlier case's damage cause the refusal, and fs::copy throws when
        // a target file already exists. remove_all accepts a missing folder, so the first pass
        // works too.
        fs::remove_all(root / "work");
        fs::remove_all(root / "partialLauncher");
        fs::create_directories(root / "work");
        fs::copy(root / "build" / names_[1], version, fs::copy_options::recursive);
        const fs::path tree = root / "trees" / (refusal.newTree ? "fresh" : "tree");
        // The staging folder would appear beside the tree, so the whole parent is compared.
        const auto before = testsupport::snapshot(root / "trees");

        publish::ReleaseOptions options;
        options.versions = {{names_[1], version}};
        // Runs after the default options are set, so a case can replace the name or add launcher
        // files, and before the release reads the folder.
        refusal.prepare(version, options);
        publish::ReleaseReport report;
        std::string error;
        EXPECT_FALSE(publish::releaseVersions(tree, options, report, error));
        EXPECT_NE(error.find(refusal.expected), std::string::npos) << error;
        EXPECT_TRUE(testsupport::snapshot(root / "trees") == before) << "the trees changed";
    }
}

TEST_F(ReleaseRefusalsTest, LauncherFilesInAVersionFolderStayOutOfTheGameData) {
    const fs::path root = folder_->path();
    const fs::path version = root / "withLauncher" / names_[0];
    // Just the parent is created here; fs::copy makes the last folder itself.
    fs::create_directories(version.parent_path());
    fs::copy(root / "build" / names_[0], version, fs::copy_options::recursive);
    testsupport::writeFile(version / "vodaza.exe", "a client the studio built");
    testsupport::writeFile(version / "kvver.txt", "old");
    publish::ReleaseOptions options;
    options.versions = {{names_[0], version}};
    options.launcherFiles = root / "launcher";
    publish::ReleaseReport report;
    std::string error;
    ASSERT_TRUE(publish::releaseVersions(root / "withLauncherTree", options, report, error)) << error;
    // One note for each of the two launcher files written above.
    EXPECT_EQ(report.notes.size(), 2u);
    EXPECT_FALSE(fs::exists(root / "withLauncherTree/torrents" / ("_" + names_[0]) / ("_" + names_[0]) /
                            "vodaza.exe"));
    // The same digest as the version without them: they are not game data.
    std::string name;
    Md5Digest published, plain;
    ASSERT_TRUE(publish::parseVersionText(testsupport::readFile(root / "withLauncherTree/latest.version"),
                                          name, published));
    // name is overwritten by this second parse, which is harmless because only the two digests are
    // compared.
    ASSERT_TRUE(
        publish::parseVersionText(testsupport::readFile(root / "trees/tree/latest.version"), name, plain));
    EXPECT_EQ(published, plain);
}

}  // namespace
