// Faults of the file system during an update, made through the platform layer's seam: the disk
// fills up midway through a write, a file cannot be opened for writing, a rename fails. The
// run shows its message and leaves every file old or new; the next run (resuming the journal,
// or deciding again when there is none) brings the installation to the target.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>

#include "integration/hostile/releaseFixture.h"
#include "engine/failAndClose.h"
#include "platform/faultInjection.h"
#include "support/logCapture.h"

namespace {

using namespace reliability;
using launcher::UpdateState;
using platform::FaultPoint;

struct FaultCase {
    const char* label;
    int installed;
    FaultPoint point;
    // Which file (relative to the installation, '/' separators) the fault strikes: the first match.
    std::function<bool(const std::string&)> strikes;
    int error;
    std::size_t bytesBeforeError;
    std::string message;   // the start of the message the run ends with
    UpdateState recovery;  // where the next run starts
    std::string cause;     // the system's reason the message ends with; empty: none given
};

// The hidden sibling an archive is written to before it replaces the old one.
bool isArchiveTemporary(const std::string& path) {
    const std::string name = fs::path(path).filename().string();
    return name.starts_with(".") && name.find(".af.tmp-") != std::string::npos;
}
bool isArchive(const std::string& path) {
    return path.starts_with("data/") && (path.ends_with(".af") || isArchiveTemporary(path));
}
bool isLooseGameFile(const std::string& path) {
    return !path.starts_with("patches/") && !path.ends_with(".af") && !isArchiveTemporary(path) &&
           path.find("kvver.txt") == std::string::npos && path.find(".toc") == std::string::npos;
}

class FaultInjectionTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(publishedSample().error.empty()) << publishedSample().error; }
};

TEST_F(FaultInjectionTest, FailedWritesLeaveEachFileOldOrNewAndTheNextRunRecovers) {
    const PublishedSample& sample = publishedSample();
    const std::string unknown = std::string(kUnknown) + " (line: ";
    const std::string full = " (No space left on device)";
    const std::vector<FaultCase> cases{
        {"disk full midway through an archive", 0, FaultPoint::Write, isArchive, ENOSPC, 4096, kWriteError,
         UpdateState::installPatches, full},
        {"disk full midway through an archive, single step", 1, FaultPoint::Write, isArchive, ENOSPC, 100,
         std::string(kApplyPatch) + " data\\", UpdateState::installPatches, full},
        {"disk full midway through a loose file", 0, FaultPoint::Write, isLooseGameFile, ENOSPC, 10,
         kWriteError, UpdateState::installPatches, full},
        {"archive cannot be opened for writing", 0, FaultPoint::OpenForWrite,
         [](const std::string& p) { return p.starts_with("data/") && p.ends_with(".af"); }, EACCES, 0,
         std::string(kInUse) + " data\\", UpdateState::installPatches, ""},
        {"temporary archive cannot be created", 0, FaultPoint::OpenForWrite, isArchiveTemporary, EROFS, 0,
         kWriteError, UpdateState::installPatches, " (Read-only file system)"},
        {"archive cannot be renamed into place", 0, FaultPoint::Rename, isArchive, EIO, 0, kWriteError,
         UpdateState::installPatches, " (Input/output error)"},
        {"archive cannot be renamed into place, single step", 1, FaultPoint::Rename, isArchive, EIO, 0,
         std::string(kApplyPatch) + " data\\", UpdateState::installPatches, " (Input/output error)"},
        {"journal cannot be written", 0, FaultPoint::Write,
         [](const std::string& p) { return p.find("install_patches_info") != std::string::npos; }, ENOSPC, 10,
         unknown + "1059)", UpdateState::gatherAndDownload, ""},
        {"version file cannot be renamed into place", 0, FaultPoint::Rename,
         [](const std::string& p) { return p == "kvver.txt"; }, EIO, 0, kWriteError, UpdateState::dataCheck,
         ""},
        {"table of contents cannot be written", 0, FaultPoint::Write,
         [](const std::string& p) { return p.find(".toc") != std::string::npos; }, ENOSPC, 0,
         unknown + "1237)", UpdateState::dataCheck, ""},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.label);
        const int target = 2;
        Installation installation(sample, c.installed, sample.nginx->baseAddress());
        std::atomic<bool> fired{false};
        const fs::path root = installation.root();
        testsupport::LogCapture log(LL_ERROR);
        {
            platform::ScopedFaultHook hook([&](FaultPoint point, const fs::path& path, std::size_t) {
                if (point != c.point || fired.load())
                    return platform::FaultDecision{};
                const fs::path relative = path.is_absolute() ? path.lexically_relative(root) : path;
                const std::string name = relative.generic_string();
                if (name.starts_with("..") || !c.strikes(name) || fired.exchange(true))
                    return platform::FaultDecision{};
                return platform::FaultDecision{c.error, c.bytesBeforeError};
            });
            const auto result = installation.runWorker(UpdateState::gatherAndDownload);
            ASSERT_TRUE(result.has_value());
            EXPECT_EQ(*result, launcher::workerResultEnded);
        }
        ASSERT_TRUE(fired.load()) << "the fault never struck";
        const std::vector<std::string> shown = installation.messages();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_TRUE(shown[0].starts_with(c.message)) << shown[0];
        if (!c.cause.empty()) {
            EXPECT_TRUE(shown[0].ends_with(c.cause)) << shown[0];
            // The studio reads the same reason in the log, with the file it concerns.
            EXPECT_TRUE(log.contains("Cannot install ")) << c.label;
            EXPECT_TRUE(log.contains(c.cause.substr(2, c.cause.size() - 3))) << c.label;
        }
        installation.expectEachFileOldOrNew(c.installed, target);
        installation.expectNothingOutside();

        // The next run, without the fault.
        const auto again = installation.runWorker(c.recovery);
        ASSERT_TRUE(again.has_value());
        EXPECT_EQ(installation.messages().size(), 1u) << installation.messages().back();
        EXPECT_EQ(installation.progress().updateState.load(), UpdateState::ready);
        const auto digest = dataDigest(root);
        ASSERT_TRUE(digest.has_value());
        EXPECT_EQ(digest->toHex(), sample.digests[target].toHex());
        launcher::ClientVersionInfo version;
        ASSERT_TRUE(launcher::readVersionFile(version, (root / "kvver.txt").string()));
        EXPECT_EQ(version.nameView(), sample.names[target]);
        EXPECT_FALSE(fs::exists(root / "patches" / "install_patches_info"));
        installation.expectNothingOutside();
    }
}

}  // namespace
