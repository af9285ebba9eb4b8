// What is left in "patches/" after an update: everything goes, but a parked journal keeps itself
// and exactly the step files it still installs from; links are removed, never followed.
#include "engine/patchFolder.h"

#include <gtest/gtest.h>

#include <optional>

#include "engine/clientVersionInfo.h"
#include "engine/patchJournal.h"
#include "support/fileContent.h"
#include "support/tempFolder.h"
#include "support/treeSnapshot.h"

namespace {

namespace fs = std::filesystem;
using launcher::PatchJournal;

// A refused name is recorded as a failure without ending the test, so the record is returned
// either way. Only the name is set here.
launcher::ClientVersionInfo version(const std::string& name) {
    launcher::ClientVersionInfo record;
    EXPECT_TRUE(record.setName(name));
    return record;
}

// 1.0 -> 1.1 in one step.
PatchJournal singleStep() {
    PatchJournal journal;
    journal.gameFiles = {u"readme.txt"};
    journal.chain = {version("1.1")};
    journal.target = version("1.1");
    // Torrent 0 is the step 1.0 to 1.1. Its paths use backslashes, while the folder listing uses
    // '/', so "data\\a.af.delta" is the file 1.0-1.1/data/a.af.delta. The empty entry is a pad
    // file and has nothing on disk.
    journal.torrents = {{"readme.txt.delta", "data\\a.af.delta", "", "kv.version"}};
    return journal;
}

// 1.0 -> 1.1 -> 1.2: a chain of deltas for one file, one file from the full version, one deleted.
PatchJournal twoSteps() {
    PatchJournal journal = singleStep();
    journal.chain.push_back(version("1.2"));
    journal.target = version("1.2");
    // One torrent per step, then the full version: they match the folders 1.0-1.1, 1.1-1.2 and
    // _1.2 in this order.
    journal.torrents = {{"readme.txt.delta", "data\\a.af.delta"},
                        {"readme.txt.delta", "data\\a.af.delta", "old.txt.deleted"},
                        {"readme.txt", "data\\a.af"}};
    // The readme has both a delta chain and a place in the full version. The chain wins, so
    // _1.2/readme.txt is expected to go. The archive has no steps and full index 1, so only
    // _1.2/data/a.af stays for it. The old file has neither, and its ".deleted" marker is not
    // kept.
    launcher::PatchedFile readme{"readme.txt", 0, 0, 0, {{0, 0}, {1, 0}}};
    launcher::PatchedFile archive{"data\\a.af", 0, 0, 1, {}};
    launcher::PatchedFile old{"old.txt", 0, 0, -1, {}};
    journal.patchedFiles = {readme, archive, old};
    return journal;
}

TEST(PatchFolder, EverythingGoesButAParkedJournalAndWhatItNeeds) {
    // Everything a download leaves: the step folders of both journals, the full version, an
    // unfinished journal, a loose file and an empty folder.
    const std::vector<std::string> downloaded = {
        "1.0-1.1/readme.txt.delta",
        "1.0-1.1/data/a.af.delta",
        "1.0-1.1/kv.version",
        "1.1-1.2/readme.txt.delta",
        "1.1-1.2/data/a.af.delta",
        "1.1-1.2/old.txt.deleted",
        "_1.2/readme.txt",
        "_1.2/data/a.af",
        "0.9-1.0/readme.txt.delta",
        "install_patches_info",
        "stray.tmp",
    };
    struct Case {
        const char* label;
        std::optional<PatchJournal> parked;
        std::vector<std::string> kept;
    };
    // The kept paths stand in the order of the snapshot, folders included with a trailing '/',
    // because the lists are compared element by element.
    const Case cases[] = {
        {"nothing parked", std::nullopt, {}},
        {"one step parked",
         singleStep(),
         {"1.0-1.1/", "1.0-1.1/data/", "1.0-1.1/data/a.af.delta", "1.0-1.1/kv.version",
          "1.0-1.1/readme.txt.delta", "install_patches_info_paused"}},
        {"two steps parked",
         twoSteps(),
         {"1.0-1.1/", "1.0-1.1/readme.txt.delta", "1.1-1.2/", "1.1-1.2/readme.txt.delta", "_1.2/",
          "_1.2/data/", "_1.2/data/a.af", "install_patches_info_paused"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        testsupport::TempFolder root;
        const fs::path patches = root.path() / "patches";
        for (const std::string& path : downloaded)
            testsupport::writeFile(patches / path, "x");
        fs::create_directories(patches / "empty" / "deeper");
        if (c.parked) {
            std::vector<std::uint8_t> packed;
            ASSERT_TRUE(launcher::packJournal(*c.parked, packed));
            testsupport::writeFile(patches / "install_patches_info_paused",
                                   std::string(packed.begin(), packed.end()));
        }
        // The journal does not record the version it starts from. "1.0" supplies it: joined with
        // the first chain entry it gives the folder 1.0-1.1.
        launcher::cleanPatchFolder(root.path(), "1.0");
        std::vector<std::string> left;
        for (const auto& [path, content] : testsupport::snapshot(patches))
            left.push_back(path);
        EXPECT_EQ(left, c.kept);
        EXPECT_TRUE(fs::is_directory(patches));
    }
}

TEST(PatchFolder, LinksAreRemovedNotFollowed) {
    testsupport::TempFolder root;
    testsupport::TempFolder elsewhere;
    testsupport::writeFile(elsewhere.path() / "game" / "precious.txt", "keep");
    fs::create_directories(root.path() / "patches" / "1.0-1.1");
    // The link sits where a step folder has its real "data" folder, so a recursive removal that
    // followed it would delete precious.txt.
    fs::create_directory_symlink(elsewhere.path() / "game", root.path() / "patches" / "1.0-1.1" / "data");
    fs::create_symlink(elsewhere.path() / "game" / "precious.txt", root.path() / "patches" / "file");
    launcher::cleanPatchFolder(root.path(), "1.0");
    // is_empty throws for a missing path, so this also needs "patches" itself to survive.
    EXPECT_TRUE(fs::is_empty(root.path() / "patches"));
    EXPECT_EQ(testsupport::readFile(elsewhere.path() / "game" / "precious.txt"), "keep");
}

}  // namespace
