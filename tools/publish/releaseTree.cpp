/*
 * Publishes versions by building everything in a staging folder beside the tree and moving it in
 * at the end. releaseVersions checks the inputs, loads the newest published version, then for each
 * new version copies the data, computes its digest, makes the full torrent and builds the step
 * from its predecessor. Launcher files, site pages and signatures follow, in that order. The
 * Newest record carries the predecessor from one round to the next. Until the final move the tree
 * is only read, and Staging's destructor clears up when a step fails.
 */
#include "publish/releaseTree.h"
#include "publish/treeFile.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <random>
#include <set>
#include <system_error>

#include "archive/fileIo.h"
#include "contract/checksumText.h"
#include "contract/launcherFiles.h"
#include "contract/torrentNames.h"
#include "publish/gameFiles.h"
#include "publish/releaseSigning.h"
#include "publish/serverTree.h"
#include "publish/versionName.h"
#include "platform/ownProcess.h"
#include "platform/process.h"

namespace publish {
namespace fs = std::filesystem;

namespace {

// Limit for the small texts read through readText: latest.version and the launcher's checksum.
constexpr uint64_t kMaxVersionText = 4096;

// The staging folder beside the tree; removed unless it was moved into place.
class Staging {
public:
    ~Staging() {
        // The error code overload keeps a failed cleanup from throwing out of the destructor.
        std::error_code code;
        if (!path_.empty())
            fs::remove_all(path_, code);
    }
    bool create(const fs::path& tree, std::string& error) {
        // The folder is made beside the tree so that the final renames normally stay on one file
        // system, which rename needs. A bare name such as "updates" has an empty parent, so the
        // current folder is used.
        const fs::path parent = tree.parent_path().empty() ? fs::path(".") : tree.parent_path();
        std::error_code code;
        fs::create_directories(parent, code);
        std::random_device entropy;
        for (int attempt = 0; attempt < 16; ++attempt) {
            const fs::path candidate = parent / ("." + tree.filename().string() + ".staging-" +
                                                 std::to_string(platform::currentProcessId()) + "-" +
                                                 std::to_string(entropy() % 1000000));
            // create_directory returns false without an error when the name is taken, and the loop
            // then draws another number. The process id and the number keep releases running at
            // the same time apart: ".updates.staging-4021-77310".
            if (fs::create_directory(candidate, code)) {
                path_ = candidate;
                return true;
            }
        }
        error = parent.string() + ": cannot create a staging folder: " + code.message();
        return false;
    }
    const fs::path& path() const { return path_; }
    // Called once the folder has become the tree, so that the destructor has nothing left to
    // remove.
    void forget() { path_.clear(); }

private:
    fs::path path_;
};

bool readText(const fs::path& path, std::string& text, std::string& error) {
    std::vector<uint8_t> bytes;
    if (!readWholeFile(path, bytes, kMaxVersionText)) {
        error = path.string() + ": cannot read";
        return false;
    }
    text.assign(bytes.begin(), bytes.end());
    return true;
}

bool writeTorrent(const fs::path& staging, const std::string& name, const TorrentOptions& options,
                  std::string& error) {
    std::vector<char> torrent;
    // A torrent holds hashes of its content, so the files below seedBase must be complete before
    // this call; a later change would make them fail the check.
    if (!makeTorrent(seedBase(staging, name), name, options, torrent, error))
        return false;
    return writeTextFile(torrentFilePath(staging, name), std::string(torrent.begin(), torrent.end()), error);
}

// Copies a version's game files into the full torrent's folder; each unreadable file is named.
bool copyGameFiles(const GameFileSet& files, const fs::path& target, std::string& error) {
    std::error_code code;
    for (const GameFile& file : files.files) {
        const fs::path to = target / file.path;
        // The result is not tested here because a missing target folder makes the copy below fail,
        // and that error is reported with the file's name.
        fs::create_directories(to.parent_path(), code);
        fs::copy_file(file.source, to, fs::copy_options::overwrite_existing, code);
        if (code) {
            error = file.source.string() + ": cannot copy: " + code.message();
            return false;
        }
    }
    return true;
}

// Moves the staged entries of folder into the tree: folders first, so that torrents and their
// files are in place before anything names them, then files in the order given by rank.
bool moveInto(const fs::path& from, const fs::path& to, const std::vector<std::string>& lastFiles,
              std::string& error) {
    std::error_code code;
    std::vector<fs::path> folders, files;
    for (const fs::directory_entry& entry : fs::directory_iterator(from, code))
        (entry.is_directory() ? folders : files).push_back(entry.path());
    if (code) {
        error = from.string() + ": cannot list: " + code.message();
        return false;
    }
    std::sort(folders.begin(), folders.end());
    // Names outside the list rank -1 and so go first. The list may hold a name twice, and the
    // first place counts: for 1.0, 1.1, 1.1, 1.2, latest.version the ranks are 0, 1, 3 and 4.
    auto rank = [&](const fs::path& path) {
        auto it = std::find(lastFiles.begin(), lastFiles.end(), path.filename().string());
        return it == lastFiles.end() ? -1 : static_cast<int>(it - lastFiles.begin());
    };
    // Files of equal rank are ordered by path, so the order does not depend on how the file system
    // lists them.
    std::sort(files.begin(), files.end(), [&](const fs::path& a, const fs::path& b) {
        return std::make_pair(rank(a), a) < std::make_pair(rank(b), b);
    });
    for (const fs::path& folder : folders) {
        const fs::path target = to / folder.filename();
        // rename cannot replace a folder that has content, so a folder the tree already has is
        // merged entry by entry, while a new one moves in a single step. The nested call gets no
        // list because the version texts lie at the root.
        if (fs::is_directory(target, code)) {
            if (!moveInto(folder, target, {}, error))
                return false;
            continue;
        }
        fs::rename(folder, target, code);
        if (code) {
            error = target.string() + ": cannot move into place: " + code.message();
            return false;
        }
    }
    for (const fs::path& file : files) {
        // On POSIX systems rename replaces an existing file in one step, so a reader gets either
        // the old text or the new one, not a mixture.
        fs::rename(file, to / file.filename(), code);
        if (code) {
            error = (to / file.filename()).string() + ": cannot move into place: " + code.message();
            return false;
        }
    }
    return true;
}

// The version the next step starts from. It is filled from the tree at first and then replaced by
// each version just built. An empty name means there is no predecessor. The files must stay in
// place while buildStep reads them.
struct Newest {
    std::string name;
    Md5Digest digest;
    GameFileSet files;
};

// The tree's newest version, with its published files checked against its digest: every new
// step starts from them.
bool readNewest(const fs::path& tree, Newest& newest, std::string& error) {
    std::string text;
    if (!readText(tree / std::string(contract::latestVersionResource), text, error))
        return false;
    // An empty name is normal in a version's own text, where it means that no successor exists,
    // but latest.version has to name a version.
    if (!parseVersionText(text, newest.name, newest.digest) || newest.name.empty()) {
        error = (tree / std::string(contract::latestVersionResource)).string() + ": not a version text";
        return false;
    }
    const fs::path content = seedContent(tree, contract::fullTorrentName(newest.name));
    if (!collectGameFiles(content, newest.files, error)) {
        error = "the tree's newest version " + newest.name + " has no usable full data: " + error;
        return false;
    }
    Md5Digest digest;
    if (!computeDigest(newest.files, content, digest, error))
        return false;
    // A step built from data that differs from the published digest would not fit the
    // installations that hold the real version, so the release stops here.
    if (!(digest == newest.digest)) {
        error = content.string() + ": its data identity " + digest.toHex() +
                " differs from the digest latest.version gives";
        return false;
    }
    return true;
}

// Runs before the staging folder exists, so a refused input costs no copying. The names of all
// versions are checked before the first folder is scanned. On success inputs holds one entry per
// version in the same order, and releaseVersions pairs the two by index.
bool checkInputs(const fs::path& tree, bool existing, const ReleaseOptions& options,
                 std::vector<GameFileSet>& inputs, ReleaseReport& report, std::string& error) {
    std::set<std::string> names;
    for (const VersionInput& version : options.versions) {
        std::string why;
        if (!checkVersionName(version.name, why)) {
            error = "version name \"" + version.name + "\" " + why;
            return false;
        }
        if (!names.insert(version.name).second) {
            error = "version " + version.name + " is given twice";
            return false;
        }
        std::error_code code;
        // A version leaves a text, a torrent and a data folder, and one of them is enough to
        // refuse the name. A new tree skips this because releaseVersions has already made sure
        // that its place is missing or empty.
        if (existing && (fs::exists(tree / version.name, code) ||
                         fs::exists(torrentFilePath(tree, contract::fullTorrentName(version.name)), code) ||
                         fs::exists(seedBase(tree, contract::fullTorrentName(version.name)), code))) {
            error = "version " + version.name + " is already published in " + tree.string();
            return false;
        }
    }
    // An existing tree may be released into without versions, to renew the launcher files, the
    // marker or the pages.
    if (!existing && options.versions.empty()) {
        error = tree.string() + ": a new tree needs at least one version";
        return false;
    }
    if (!existing && options.launcherFiles.empty()) {
        error = "a new tree needs --launcher-files (the launcher, the updater and the companion files)";
        return false;
    }
    for (const VersionInput& version : options.versions) {
        GameFileSet files;
        if (!collectGameFiles(version.folder, files, error))
            return false;
        // Launcher files in a version folder are no error, but they are named in a note so that
        // nobody expects them in the torrents.
        for (const std::string& path : files.launcherFiles)
            report.notes.push_back((version.folder / path).string() +
                                   ": launcher file, not game data; left out of the torrents");
        inputs.push_back(std::move(files));
    }
    return true;
}

}  // namespace

bool releaseVersions(const fs::path& treeIn, const ReleaseOptions& options, ReleaseReport& report,
                     std::string& error) {
    report = {};
    // "updates/" has an empty file name, so its parent path "updates" is taken; Staging::create
    // builds its folder name from the last part.
    const fs::path tree = treeIn.lexically_normal().has_filename() ? treeIn.lexically_normal()
                                                                   : treeIn.lexically_normal().parent_path();
    std::error_code code;
    // latest.version is moved in last, so its presence tells a finished tree from a folder that
    // merely has content.
    const bool existing = fs::exists(tree / std::string(contract::latestVersionResource), code);
    if (!existing && fs::exists(tree, code) && !fs::is_empty(tree, code)) {
        error = tree.string() + ": not a release tree (it has files but no latest.version)";
        return false;
    }
    // A run that changes just the pages or the marker passes without a key, because neither the
    // pages nor the .md5 files are among the files signServedFiles covers.
    if (existing && options.signingKey == nullptr && treeIsSigned(tree) &&
        (!options.versions.empty() || !options.launcherFiles.empty())) {
        error = tree.string() + ": the tree is signed; give --signing-key so launchers accept what is added";
        return false;
    }
    std::vector<GameFileSet> inputs;
    if (!checkInputs(tree, existing, options, inputs, report, error))
        return false;

    Newest newest;
    // Reading the newest version hashes its complete data, so this is skipped when no step will be
    // built.
    if (existing && !options.versions.empty() && !readNewest(tree, newest, error))
        return false;

    Staging staging;
    if (!staging.create(tree, error))
        return false;
    // This refers to the member inside staging and turns empty after forget(), so it must not be
    // used past that point.
    const fs::path& stage = staging.path();
    // Each round adds the predecessor and then the new version, so an older text is replaced
    // before the one it points to is moved in; moveInto copes with the repeats.
    std::vector<std::string> infoOrder;  // version resources, moved in after everything else

    for (size_t i = 0; i < options.versions.size(); ++i) {
        const VersionInput& version = options.versions[i];
        const std::string full = contract::fullTorrentName(version.name);
        const fs::path content = seedContent(stage, full);
        if (!copyGameFiles(inputs[i], content, error))
            return false;
        GameFileSet published;
        Md5Digest digest;
        // Collected again from the copy, so that the digest, the sizes and the step describe the
        // bytes being served even if the source folder changes in the meantime.
        if (!collectGameFiles(content, published, error) || !computeDigest(published, content, digest, error))
            return false;
        const std::string text = versionText(version.name, digest);
        // The version text carries the digest, so it can be written only after the digest is
        // known, and it must be there before the torrent is made because the torrent includes it.
        if (!writeTextFile(content / std::string(contract::versionFileInTorrent), text, error) ||
            !writeTorrent(stage, full, options.torrent, error))
            return false;

        PublishedVersion result;
        result.name = version.name;
        result.digest = digest;
        for (const GameFile& file : published.files)
            result.gameBytes += file.size;
        // With 1.0, 1.1 and 1.2 given for a new tree, this builds the steps 1.0 to 1.1 and 1.1 to
        // 1.2, and none for 1.0.
        if (!newest.name.empty()) {
            const std::string step = contract::stepTorrentName(newest.name, version.name);
            std::error_code exists;
            if (fs::exists(torrentFilePath(tree, step), exists)) {
                error = "torrent " + step + " already exists in " + tree.string();
                return false;
            }
            fs::create_directories(seedContent(stage, step), code);
            if (!buildStep(newest.files, published, text, seedContent(stage, step), options.delta,
                           result.step, error) ||
                !writeTorrent(stage, step, options.torrent, error))
                return false;
            result.stepFrom = newest.name;
            // The previous newest version now names its successor.
            if (!writeTextFile(stage / newest.name, versionText(version.name, newest.digest), error))
                return false;
            infoOrder.push_back(newest.name);
        }
        // The empty name says that this is the newest version. The next round, or a later release,
        // replaces the text with one that names the successor.
        if (!writeTextFile(stage / version.name, versionText("", digest), error))
            return false;
        infoOrder.push_back(version.name);
        report.versions.push_back(result);
        newest.name = version.name;
        newest.digest = digest;
        // Comes last in the round because the move empties published, which the size total and
        // buildStep read above.
        newest.files = std::move(published);
    }
    // Written once, for the last version given. Without new versions nothing is staged under this
    // name and the tree keeps its own.
    if (!options.versions.empty() && !writeTextFile(stage / std::string(contract::latestVersionResource),
                                                    versionText(newest.name, newest.digest), error))
        return false;

    LauncherMarker marker = options.marker.value_or(LauncherMarker::none);
    if (!options.marker && existing) {
        // Keep the marker the tree's launcher checksum carries.
        std::string text;
        // The text is the digest with at most a marker after it, so one longer than checksumDigits
        // ends in the marker: "...9f@" gives '@'. A missing checksum or an unknown character
        // results in none.
        if (readText(tree / contract::checksumResourceName(contract::launcherFileName), text, error) &&
            text.size() > contract::checksumDigits &&
            !parseLauncherMarker(text.substr(text.size() - 1), marker))
            marker = LauncherMarker::none;
    }
    // New launcher files are staged with their checksums. With a marker alone, just the launcher's
    // checksum is made again, from the launcher in the tree; checkInputs guarantees that this is
    // an existing tree. With neither, the tree's files stay as they are.
    if (!options.launcherFiles.empty()) {
        if (!publishLauncherFiles(options.launcherFiles, stage, marker, error))
            return false;
    } else if (options.marker) {
        if (!writeLauncherChecksum(tree / std::string(contract::launcherFileName), stage, marker, error))
            return false;
    }
    // An empty path tells writeSitePages that there is no earlier tree.
    if (!writeSitePages(stage, existing ? tree : fs::path(), options.site, error))
        return false;
    if (options.signingKey != nullptr &&
        !signServedFiles(existing ? tree : fs::path(), stage, *options.signingKey, error))
        return false;

    if (!existing) {
        // An empty folder at the tree's place is replaced as a whole.
        fs::remove(tree, code);
        fs::rename(stage, tree, code);
        if (code) {
            error = tree.string() + ": cannot move the new tree into place: " + code.message();
            return false;
        }
        staging.forget();
        return true;
    }
    // Goes to the end of the order, so whoever reads the new latest.version finds the torrents,
    // data and texts it leads to already in place. The emptied staging folder is removed on
    // return.
    infoOrder.push_back(std::string(contract::latestVersionResource));
    return moveInto(stage, tree, infoOrder, error);
}

}  // namespace publish
