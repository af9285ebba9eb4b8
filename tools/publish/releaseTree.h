#pragma once
// Publishing versions into an update-server tree. Everything is built in a staging folder beside
// the tree and moved in at the end, "latest.version" last, so a failure leaves the tree as it was
// and players never see a version before all of its files are in place. Adding a version to an
// existing tree builds only its full torrent and the step from the newest published version.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "archive/deltaMaker.h"
#include "archive/md5.h"
#include "publish/launcherFiles.h"
#include "publish/sitePages.h"
#include "publish/stepBuilder.h"
#include "publish/torrentMaker.h"
#include "signature/signingKey.h"

namespace publish {

struct VersionInput {
    std::string name;
    std::filesystem::path folder;
};

struct ReleaseOptions {
    std::vector<VersionInput> versions;    // oldest first
    std::filesystem::path launcherFiles;   // empty: keep the tree's
    std::optional<LauncherMarker> marker;  // empty: keep the tree's
    SiteOptions site;
    TorrentOptions torrent;
    DeltaOptions delta = releaseDeltaOptions();
    // Signs every launcher file, "latest.version" and every update information; required for
    // a tree that is already signed.
    const signature::SigningKey* signingKey = nullptr;
};

struct PublishedVersion {
    std::string name;
    Md5Digest digest;
    uint64_t gameBytes = 0;
    std::string stepFrom;  // empty for the first version of a tree
    StepStatistics step;
};

struct ReleaseReport {
    std::vector<PublishedVersion> versions;
    std::vector<std::string> notes;  // launcher files found in version folders and left out
};

[[nodiscard]] bool releaseVersions(const std::filesystem::path& tree, const ReleaseOptions& options,
                                   ReleaseReport& report, std::string& error);

}  // namespace publish
