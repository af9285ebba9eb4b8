// Publishing throughput and step delta sizes.
//   VELMORA_BENCH_PUBLISH_SIZE  game data of the sample's first version (default 64M; K, M, G)
// 1. release of a new tree with the first version, then adding the second (full torrent + step):
//    MB/s of game data;
// 2. the step's delta files against `xdelta3 -e -9 -S djw -s OLD NEW` on the same old and new
//    files: total sizes per kind and their ratio (ours / xdelta3; below 1 is smaller).
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "contract/launcherFiles.h"
#include "contract/torrentNames.h"
#include "publish/gameFiles.h"
#include "publish/releaseTree.h"
#include "publish/sampleGame.h"
#include "publish/serverTree.h"
#include "support/benchEnv.h"
#include "support/benchRun.h"
#include "support/scratchFolder.h"

namespace fs = std::filesystem;

// The steps depend on each other: the sample's two versions are written, the first is released
// into an empty tree, the second is added to that same tree, and only then does a step between
// them exist to be compared. Exit status 2 means a bad size in the environment, 1 a step that
// failed.
int main() {
    uint64_t size = 0;
    if (!benchsupport::byteCountFromEnv("VELMORA_BENCH_PUBLISH_SIZE", 64u << 20, size))
        return 2;
    const benchsupport::ScratchFolder scratch("velmora-publish-bench");
    if (!scratch.created())
        return 1;
    const fs::path& root = scratch.path();

    std::string error;
    std::vector<std::string> names;
    publish::SampleOptions sample;
    sample.versions = 2;
    sample.size = size;
    // One clock variable serves all three timings, so it has to be restarted right before each
    // measured call.
    auto start = std::chrono::steady_clock::now();
    if (!publish::writeSampleGame(root / "build", sample, names, error)) {
        std::fprintf(stderr, "sample: %s\n", error.c_str());
        return 1;
    }
    // Sizes are printed in decimal megabytes while the K, M and G suffixes are binary, so the
    // default 64M (67108864 bytes) shows as 67 MB.
    std::printf("sample game, 2 versions of about %.0f MB: %.1f s\n", size / 1e6,
                benchsupport::secondsSince(start));
    fs::create_directories(root / "launcher");
    std::vector<std::string_view> launcherFiles = {contract::launcherFileName, contract::updaterFileName};
    launcherFiles.insert(launcherFiles.end(), std::begin(contract::companionFileNames),
                         std::end(contract::companionFileNames));
    // The launcher files are created empty: the release gets a file under each expected name, and
    // they add no bytes of their own to the work being timed.
    for (std::string_view name : launcherFiles) {
        std::FILE* file = std::fopen((root / "launcher" / std::string(name)).c_str(), "w");
        if (file == nullptr)
            return 1;
        std::fclose(file);
    }

    publish::ReleaseReport report;
    publish::ReleaseOptions first;
    first.versions = {{names[0], root / "build" / names[0]}};
    first.launcherFiles = root / "launcher";
    // Restarted here so that creating the launcher files stays out of the release time.
    start = std::chrono::steady_clock::now();
    if (!publish::releaseVersions(root / "tree", first, report, error)) {
        std::fprintf(stderr, "release: %s\n", error.c_str());
        return 1;
    }
    double seconds = benchsupport::secondsSince(start);
    std::printf("release, new tree (copy, digest, full torrent): %.1f MB in %.2f s = %.1f MB/s\n",
                report.versions[0].gameBytes / 1e6, seconds, report.versions[0].gameBytes / 1e6 / seconds);

    // Only the new version is named; the first is already in the tree, which is what the step
    // starts from.
    publish::ReleaseOptions second;
    second.versions = {{names[1], root / "build" / names[1]}};
    start = std::chrono::steady_clock::now();
    if (!publish::releaseVersions(root / "tree", second, report, error)) {
        std::fprintf(stderr, "release: %s\n", error.c_str());
        return 1;
    }
    seconds = benchsupport::secondsSince(start);
    // A reference into `report`, read again by the last line of output, so `report` must not be
    // refilled or cleared before then.
    const publish::PublishedVersion& added = report.versions[0];
    std::printf("release, added version (full torrent and step): %.1f MB in %.2f s = %.1f MB/s\n",
                added.gameBytes / 1e6, seconds, added.gameBytes / 1e6 / seconds);

    // The step's deltas against xdelta3 on the same pairs of files.
    const fs::path step = publish::seedContent(root / "tree", contract::stepTorrentName(names[0], names[1]));
    // Both full contents come from the published tree, and a file's path relative to the step
    // folder, less its suffix, finds it in either one.
    const fs::path oldData = publish::seedContent(root / "tree", contract::fullTorrentName(names[0]));
    const fs::path newData = publish::seedContent(root / "tree", contract::fullTorrentName(names[1]));
    uint64_t ours[2] = {0, 0}, reference[2] = {0, 0};
    int counts[2] = {0, 0};
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(step)) {
        const std::string path = entry.path().lexically_relative(step).generic_string();
        if (!entry.is_regular_file() || !path.ends_with(".delta"))
            continue;
        // Six is the length of ".delta": "data/x.af.delta" becomes "data/x.af" and counts as kind
        // 0, while "data/x.txt.delta" becomes "data/x.txt" and counts as kind 1.
        const std::string file = path.substr(0, path.size() - 6);
        const int kind = file.ends_with(".af") ? 0 : 1;
        // Every pair writes to this one path, hence `-f` to overwrite; its size has to be read
        // before the next pair runs.
        const fs::path out = root / "xdelta.out";
        const benchsupport::ChildRun xdelta =
            benchsupport::runProgram({"xdelta3", "-e", "-9", "-S", "djw", "-f", "-s",
                                      (oldData / file).string(), (newData / file).string(), out.string()});
        // One failure ends the comparison, since totals over different sets of files would give a
        // meaningless ratio.
        if (!xdelta.ok) {
            std::fprintf(stderr, "xdelta3 failed on %s (is xdelta3 installed?)\n", file.c_str());
            return 1;
        }
        ours[kind] += entry.file_size();
        reference[kind] += fs::file_size(out);
        ++counts[kind];
    }
    const char* labels[2] = {"archive deltas (KVAD)", "plain-file deltas (KVDF)"};
    for (int kind = 0; kind < 2; ++kind) {
        // A kind without files would divide zero by zero below.
        if (counts[kind] == 0)
            continue;
        // The ratio is of the totals, so large files weigh more: 10 against 20 KB and 1 against 1
        // KB give 11/21 = 0.524, not the mean 0.75.
        std::printf("%s: %d files, ours %.1f KB, xdelta3 -9 -S djw %.1f KB, ratio %.3f\n", labels[kind],
                    counts[kind], ours[kind] / 1e3, reference[kind] / 1e3,
                    static_cast<double>(ours[kind]) / static_cast<double>(reference[kind]));
    }
    std::printf("whole step: %.2f MB for %.1f MB of new game data\n", added.step.bytes / 1e6,
                added.gameBytes / 1e6);
    return 0;
}
