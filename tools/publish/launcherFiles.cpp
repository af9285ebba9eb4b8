/*
 * Puts the launcher-side files into a tree with an MD5 text beside each one, or rewrites the
 * launcher's checksum alone. publishLauncherFiles first checks that each required name exists,
 * then copies, hashes and describes one file at a time. writeLauncherChecksum hashes a launcher
 * that stays where it is. Both add the marker through markerText, and parseLauncherMarker turns
 * the same characters back into the enum, so a new marker has to be added to both functions.
 */
#include "publish/launcherFiles.h"
#include "publish/treeFile.h"

#include <fstream>
#include <system_error>
#include <vector>

#include "archive/fileIo.h"
#include "contract/checksumText.h"
#include "contract/launcherFiles.h"
#include "archive/md5.h"
#include "publish/gameFiles.h"

namespace publish {
namespace fs = std::filesystem;

namespace {

// Limit handed to readWholeFile, 2 GiB; checksumOf holds the whole file in memory while hashing
// it.
constexpr uint64_t kMaxLauncherFile = 1ull << 31;

bool checksumOf(const fs::path& file, std::string& hex, std::string& error) {
    std::vector<uint8_t> bytes;
    if (!readWholeFile(file, bytes, kMaxLauncherFile)) {
        error = file.string() + ": cannot read";
        return false;
    }
    hex = md5Of(bytes).toHex();
    return true;
}

// The none marker gives an empty string, so callers can append the result without a test and get
// the bare digest.
std::string markerText(LauncherMarker marker) {
    switch (marker) {
        case LauncherMarker::serversClosed:
            return std::string(1, contract::serversClosedMarker);
        case LauncherMarker::seed:
            return std::string(1, contract::seedingMarker);
        case LauncherMarker::none:
            break;
    }
    return {};
}

}  // namespace

// The marker constants are single characters without a terminating zero, so the views are built
// with an explicit length of 1. Text that matches nothing, the empty text included, returns false
// and leaves marker as it was.
bool parseLauncherMarker(std::string_view text, LauncherMarker& marker) {
    if (text == "none")
        marker = LauncherMarker::none;
    else if (text == std::string_view(&contract::serversClosedMarker, 1))
        marker = LauncherMarker::serversClosed;
    else if (text == std::string_view(&contract::seedingMarker, 1))
        marker = LauncherMarker::seed;
    else
        return false;
    return true;
}

// The launcher and the output folder are separate parameters because releaseVersions hashes the
// launcher in the existing tree but writes the checksum into its staging folder.
bool writeLauncherChecksum(const fs::path& launcher, const fs::path& tree, LauncherMarker marker,
                           std::string& error) {
    std::string hex;
    if (!checksumOf(launcher, hex, error))
        return false;
    return writeTextFile(tree / contract::checksumResourceName(contract::launcherFileName),
                         hex + markerText(marker), error);
}

bool publishLauncherFiles(const fs::path& folder, const fs::path& tree, LauncherMarker marker,
                          std::string& error) {
    std::vector<std::string> names = {std::string(contract::launcherFileName),
                                      std::string(contract::updaterFileName)};
    for (std::string_view companion : contract::companionFileNames)
        names.emplace_back(companion);
    std::error_code code;
    // This is a pass of its own so that a missing file is reported before the first copy is made.
    for (const std::string& name : names) {
        if (!fs::is_regular_file(folder / name, code)) {
            error = (folder / name).string() +
                    ": missing; the launcher, the updater and every companion file must be published";
            return false;
        }
    }
    for (const std::string& name : names) {
        fs::copy_file(folder / name, tree / name, fs::copy_options::overwrite_existing, code);
        if (code) {
            error = (folder / name).string() + ": cannot copy: " + code.message();
            return false;
        }
        // The checksum is taken from the copy, so it always describes the file served.
        std::string hex;
        if (!checksumOf(tree / name, hex, error))
            return false;
        // The marker goes on the launcher's checksum alone; the updater and the companion files
        // get the bare digest.
        const std::string text = name == contract::launcherFileName ? hex + markerText(marker) : hex;
        if (!writeTextFile(tree / contract::checksumResourceName(name), text, error))
            return false;
    }
    return true;
}

}  // namespace publish
