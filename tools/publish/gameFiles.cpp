/*
 * Decides which files of a version folder are game data and computes the digest over them.
 * collectGameFiles walks the folder, sets the launcher's own files apart, checks the rest and
 * sorts them by path. computeDigest then takes that set, with the same folder, and builds a table
 * of contents whose digest is the result. Both stop at the first problem and describe it in error.
 */
#include "publish/gameFiles.h"

#include <algorithm>
#include <system_error>

#include "archive/archiveFile.h"
#include "archive/tableOfContents.h"
#include "contract/gameDataFiles.h"
#include "contract/launcherFiles.h"
#include "platform/gamePath.h"
#include "publish/versionName.h"

namespace publish {
namespace fs = std::filesystem;

namespace {

// Besides the launcher's files the players share, what a launcher leaves in its folder.
constexpr std::string_view kLauncherOwnedRootFiles[] = {".toc",
                                                        "roreravuru.ini",
                                                        "roreravuru.log",
                                                        contract::oldLauncherFileName,
                                                        "roreravuru.new.exe",
                                                        "roreravuru.exe.new",
                                                        "roreravuru.exe.tmp"};
constexpr std::string_view kLauncherOwnedFolders[] = {"patches/", "localupdates/", "cache/launcher/",
                                                      "_____padding_file_/", ".pad/"};
// The table of contents keeps a path in 128 UTF-16 units with its terminating zero.
constexpr size_t kMaxPathUnits = 127;

// On failure why holds the end of a sentence, which collectGameFiles puts after "the game file
// name ".
bool checkGamePath(std::string_view path, std::string& why) {
    size_t begin = 0;
    while (begin <= path.size()) {
        // find returns npos for the last part, and min turns that into the path's length. For
        // "data/a.af" the parts are 0 to 4 and 5 to 9; begin then becomes 10, past the size, and
        // the loop ends.
        const size_t end = std::min(path.find('/', begin), path.size());
        if (!checkWindowsFileName(path.substr(begin, end - begin), why))
            return false;
        begin = end + 1;
    }
    if (path.ends_with(".delta") || path.ends_with(".deleted")) {
        why = "ends in \".delta\" or \".deleted\", which a patch reads as a delta or a deletion";
        return false;
    }
    auto utf16 = platform::utf8ToUtf16(path);
    if (!utf16) {
        why = "is not valid UTF-8";
        return false;
    }
    // Counts UTF-16 units, not letters: a character outside the Basic Multilingual Plane takes two
    // of the 127.
    if (utf16->size() > kMaxPathUnits) {
        why =
            "is longer than the " + std::to_string(kMaxPathUnits) + " characters the table of contents holds";
        return false;
    }
    return true;
}

}  // namespace

// The binary search relies on files being sorted by path, as collectGameFiles leaves them. The
// pointer refers into the vector and lasts only until that changes.
const GameFile* GameFileSet::find(std::string_view path) const {
    auto it = std::lower_bound(files.begin(), files.end(), path,
                               [](const GameFile& file, std::string_view p) { return file.path < p; });
    return it != files.end() && it->path == path ? &*it : nullptr;
}

// Expects a path relative to the version folder with forward slashes. The name lists are compared
// with the whole path, so their ".toc" entry does not match "data/.toc".
bool isLauncherOwned(std::string_view path) {
    if (contract::isLeftOutOfGameData(path) || path == contract::updaterFileName)
        return true;
    for (std::string_view name : contract::companionFileNames)
        if (path == name)
            return true;
    for (std::string_view name : kLauncherOwnedRootFiles)
        if (path == name)
            return true;
    // The slash ending each entry keeps the match to whole folder names: "patches/a" matches,
    // "patches.af" does not.
    for (std::string_view folder : kLauncherOwnedFolders)
        if (path.starts_with(folder))
            return true;
    return false;
}

// Clears out first and fills it during the walk, so after a failure it may hold a partial,
// unsorted set.
bool collectGameFiles(const fs::path& folder, GameFileSet& out, std::string& error) {
    out = {};
    std::error_code code;
    if (!fs::is_directory(folder, code)) {
        error = folder.string() + ": not a folder";
        return false;
    }
    fs::recursive_directory_iterator it(folder, code), end;
    if (code) {
        error = folder.string() + ": cannot list: " + code.message();
        return false;
    }
    for (; it != end; it.increment(code)) {
        if (code)
            break;
        const fs::directory_entry& entry = *it;
        const std::string path = entry.path().lexically_relative(folder).generic_string();
        if (entry.is_directory(code))
            continue;
        if (!entry.is_regular_file(code)) {
            error = entry.path().string() +
                    (entry.exists(code) ? ": not a regular file" : ": cannot be read (a link to nothing)");
            return false;
        }
        // Comes before the name and size checks, so a launcher file is not refused for breaking
        // rules meant for game data.
        if (isLauncherOwned(path)) {
            out.launcherFiles.push_back(path);
            continue;
        }
        std::string why;
        if (!checkGamePath(path, why)) {
            error = entry.path().string() + ": the game file name " + why;
            return false;
        }
        GameFile file;
        file.path = path;
        file.source = entry.path();
        file.size = entry.file_size(code);
        if (code)
            break;
        // The largest size accepted is 4294967295 bytes, one less than 4 GiB.
        if (file.size > UINT32_MAX) {
            error = entry.path().string() + ": larger than the 4 GiB a table of contents can record";
            return false;
        }
        file.archive = path.ends_with(".af");
        out.files.push_back(std::move(file));
    }
    // A failed increment turns the iterator into the end iterator, so the loop can finish as if
    // complete; only the code left behind tells a broken listing from a full one.
    if (code) {
        error = folder.string() + ": cannot list: " + code.message();
        return false;
    }
    // Has to come before the find calls below, which search by halves. It also gives computeDigest
    // an order that does not depend on how the file system lists entries.
    std::sort(out.files.begin(), out.files.end(),
              [](const GameFile& a, const GameFile& b) { return a.path < b.path; });
    for (std::string_view required : {kStartupArchive, kPcacheArchive}) {
        if (out.find(required) == nullptr) {
            error = folder.string() + ": no " + std::string(required) +
                    " (every version needs data/startup.af and data/pcache.af)";
            return false;
        }
    }
    return true;
}

// Only digest is handed back; the table image is built because buildTocImage produces both, and is
// dropped on return.
bool computeDigest(const GameFileSet& files, const fs::path& folder, Md5Digest& digest, std::string& error) {
    std::vector<std::u16string> gameList;
    for (const GameFile& file : files.files) {
        if (file.archive) {
            // BuildTOC gives no reason; reading each archive first names the broken one.
            Archive archive;
            if (!readArchive(file.source, archive, false)) {
                error = file.source.string() + ": not a readable archive";
                return false;
            }
        }
        auto path = platform::utf8ToUtf16(platform::toGamePath(fs::path(file.path)));
        if (!path) {
            error = file.source.string() + ": name is not valid UTF-8";
            return false;
        }
        // Names are added in the order of files.files, so the table is built from the sorted list.
        gameList.push_back(std::move(*path));
    }
    std::vector<uint8_t> image;
    if (!buildTocImage(gameList, folder, image, digest)) {
        error = folder.string() + ": cannot build the table of contents (a file is unreadable)";
        return false;
    }
    return true;
}

}  // namespace publish
