// The rights probe on real folders: what a "test" entry left in the installation means.

#include "launcher/app/instanceGuard.h"
#include "support/fileContent.h"
#include "support/tempFolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

namespace launcher {
namespace {

namespace fs = std::filesystem;

// Runs checkRights on a new temporary folder for each case, with a different "test" entry prepared
// in it, and compares both the answer and whether the entry is still there afterwards. An entry
// the probe can clear away leaves the folder writable; one it cannot clear away makes the answer
// false and stays.
TEST(RightsProbe, WhatATestEntryLeftInTheFolderMeans) {
    enum class Left { nothing, emptyFolder, fullFolder, readOnlyFile };
    struct Case {
        const char* name;
        Left left;
        bool writable;
        bool testRemains;
    };
    const Case cases[] = {
        {"clean folder", Left::nothing, true, false},
        // Left by an earlier probe: removed, and no restart with raised rights.
        {"empty test folder", Left::emptyFolder, true, false},
        {"test folder that cannot be removed", Left::fullFolder, false, true},
        {"read-only test file", Left::readOnlyFile, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempFolder folder;
        const fs::path test = folder.path() / "test";
        switch (c.left) {
            case Left::nothing:
                break;
            case Left::emptyFolder:
                fs::create_directory(test);
                break;
            case Left::fullFolder:
                // The file inside keeps the folder from being removed as an empty one.
                testsupport::writeFile(test / "kept.txt", "kept");
                break;
            case Left::readOnlyFile:
                testsupport::writeFile(test, "");
                ::chmod(test.c_str(), 0444);
                break;
        }
        EXPECT_EQ(checkRights(folder.path()), c.writable);
        // In the two writable cases nothing named "test" may remain, so a later probe starts from
        // a clean folder.
        EXPECT_EQ(fs::exists(test), c.testRemains);
    }
}

}  // namespace
}  // namespace launcher
