/*
 * Writes signatures for the files a release tree serves. signServedFiles starts from fixed names,
 * adds the version texts found at the root of the tree and of the staging folder, and signs one
 * file per name. The set merges a name found in both places. The tree is only read, and new
 * signatures land in the staging folder, so they reach the tree with the rest of the release. The
 * call has to come after the other files are staged, since a signature covers the content as it is
 * at that moment.
 */
#include "publish/releaseSigning.h"

#include <set>
#include <system_error>
#include <vector>

#include "archive/fileIo.h"
#include "contract/launcherFiles.h"
#include "publish/gameFiles.h"
#include "publish/serverTree.h"
#include "publish/treeFile.h"
#include "publish/versionName.h"
#include "signature/releaseSignature.h"

namespace publish {
namespace fs = std::filesystem;

namespace {

constexpr uint64_t kMaxSignedFile = 1ull << 31;
// Keeps large files at the root from being loaded just to find out that they are not version
// texts.
constexpr uint64_t kMaxVersionText = 4096;

std::string signatureName(const std::string& name) {
    return name + std::string(signature::signatureSuffix);
}

// Update information is a small version text at the tree's root named like a version.
bool isUpdateInformation(const fs::directory_entry& entry) {
    std::error_code code;
    const std::string name = entry.path().filename().string();
    std::string why, version;
    Md5Digest digest;
    // The tests that need no content come first, so few files are opened. latest.version has the
    // same format but is left out because signServedFiles lists it itself. If the size cannot be
    // read, file_size returns the largest possible value and the entry is refused too.
    if (!entry.is_regular_file(code) || name == contract::latestVersionResource ||
        !checkVersionName(name, why) || entry.file_size(code) > kMaxVersionText)
        return false;
    std::vector<uint8_t> bytes;
    return readWholeFile(entry.path(), bytes, kMaxVersionText) &&
           parseVersionText(std::string(bytes.begin(), bytes.end()), version, digest);
}

void collectUpdateInformation(const fs::path& folder, std::set<std::string>& names) {
    std::error_code code;
    // A folder that does not exist adds no names and is no error; for a new tree the caller passes
    // an empty path.
    if (!fs::is_directory(folder, code))
        return;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, code)) {
        if (isUpdateInformation(entry))
            names.insert(entry.path().filename().string());
    }
}

}  // namespace

bool treeIsSigned(const fs::path& tree) {
    std::error_code code;
    return fs::exists(tree / signatureName(std::string(contract::latestVersionResource)), code);
}

bool signServedFiles(const fs::path& tree, const fs::path& stage, const signature::SigningKey& key,
                     std::string& error) {
    std::set<std::string> names = {std::string(contract::latestVersionResource),
                                   std::string(contract::launcherFileName),
                                   std::string(contract::updaterFileName)};
    for (std::string_view companion : contract::companionFileNames)
        names.emplace(companion);
    collectUpdateInformation(tree, names);
    collectUpdateInformation(stage, names);

    std::error_code code;
    for (const std::string& name : names) {
        // The staged copy wins because it will replace the tree's file; signing the old content
        // would leave a signature that does not match after the move.
        const fs::path source = fs::exists(stage / name, code) ? stage / name : tree / name;
        if (!fs::is_regular_file(source, code))
            continue;  // not published in this tree
        std::vector<uint8_t> content;
        if (!readWholeFile(source, content, kMaxSignedFile)) {
            error = source.string() + ": cannot read to sign";
            return false;
        }
        // The key signs under the bare served name, not the path, which for a staged file contains
        // a folder that is gone after the release.
        const auto text = signature::signRelease(key, name, content);
        if (!text) {
            error = source.string() + ": cannot sign";
            return false;
        }
        // Written even when the tree already has a signature for this name, which is how a changed
        // key reaches files from earlier releases.
        if (!writeTextFile(stage / signatureName(name), *text, error))
            return false;
    }
    return true;
}

}  // namespace publish
