/*
 * Compares two sets of game files by path and writes what turns the first into the second. Files
 * of the new set go first: one without an older namesake is copied whole, the others go through
 * the archive or the loose-file route, which both skip unchanged content, try a delta and fall
 * back to a whole copy. Then come the markers for vanished files and last the version text. All
 * routes add to one statistics object, and the first failure stops the work, leaving the files
 * already written in place.
 */
#include "publish/stepBuilder.h"

#include <xdelta3.h>

#include <system_error>
#include <vector>

#include "contract/launcherFiles.h"
#include "archive/archiveFile.h"
#include "archive/fileIo.h"
#include "publish/serverTree.h"
#include "publish/treeFile.h"

namespace publish {
namespace fs = std::filesystem;

namespace {

// Loose files are patched in memory by the launcher; larger ones always travel whole.
constexpr uint64_t kMaxLooseDeltaSource = 1ull << 30;

// Puts the new file under its own path, without a suffix. A folder that could not be created shows
// up as a failed copy, because copy_file sets the code anew.
bool copyWhole(const GameFile& file, const fs::path& out, StepStatistics& statistics, std::string& error) {
    std::error_code code;
    const fs::path target = out / file.path;
    fs::create_directories(target.parent_path(), code);
    fs::copy_file(file.source, target, fs::copy_options::overwrite_existing, code);
    if (code) {
        error = file.source.string() + ": cannot copy: " + code.message();
        return false;
    }
    ++statistics.wholeFiles;
    statistics.bytes += file.size;
    return true;
}

// Appends ".delta" to the full name, so "data/a.bin" becomes "data/a.bin.delta". The caller counts
// the kind of delta; only the bytes are added here.
bool writeDelta(const GameFile& file, const std::vector<uint8_t>& delta, const fs::path& out,
                StepStatistics& statistics, std::string& error) {
    if (!writeTreeFile(out / (file.path + ".delta"), delta, error))
        return false;
    statistics.bytes += delta.size();
    return true;
}

bool stepArchive(const GameFile& older, const GameFile& newer, const fs::path& out,
                 const DeltaOptions& options, StepStatistics& statistics, std::string& error) {
    Archive oldArchive, newArchive;
    // This first pass, with false, is enough to compare the identities, so an unchanged archive
    // never gets the full read below.
    if (!readArchive(older.source, oldArchive, false)) {
        error = older.source.string() + ": not a readable archive";
        return false;
    }
    if (!readArchive(newer.source, newArchive, false)) {
        error = newer.source.string() + ": not a readable archive";
        return false;
    }
    if (oldArchive.header.tocIdentity == newArchive.header.tocIdentity) {
        ++statistics.unchanged;
        return true;
    }
    // The delta needs the archives' data, so both are read again with true; failing now is
    // reported as damaged data, since the first pass succeeded.
    if (!readArchive(older.source, oldArchive, true)) {
        error = older.source.string() + ": archive data is damaged";
        return false;
    }
    if (!readArchive(newer.source, newArchive, true)) {
        error = newer.source.string() + ": archive data is damaged";
        return false;
    }
    std::vector<uint8_t> delta;
    // A delta must be strictly smaller to be used: for a new archive of 1000 bytes, one of 999 is
    // written and one of 1000 gives way to the whole file. A delta that cannot be made is no error
    // either.
    if (makeArchiveDelta(oldArchive, newArchive, options, delta) && delta.size() < newer.size) {
        ++statistics.archiveDeltas;
        return writeDelta(newer, delta, out, statistics, error);
    }
    return copyWhole(newer, out, statistics, error);
}

bool stepLooseFile(const GameFile& older, const GameFile& newer, const fs::path& out,
                   const DeltaOptions& options, StepStatistics& statistics, std::string& error) {
    // The limit is 1 GiB for either side, and a file of exactly that size still gets a delta.
    // Beyond it the contents are not compared, so even an identical file is copied whole.
    if (older.size > kMaxLooseDeltaSource || newer.size > kMaxLooseDeltaSource)
        return copyWhole(newer, out, statistics, error);
    std::vector<uint8_t> oldBytes, newBytes;
    if (!readWholeFile(older.source, oldBytes, kMaxLooseDeltaSource)) {
        error = older.source.string() + ": cannot read";
        return false;
    }
    if (!readWholeFile(newer.source, newBytes, kMaxLooseDeltaSource)) {
        error = newer.source.string() + ": cannot read";
        return false;
    }
    // Loose files have no stored identity to compare here, so equality is decided byte by byte.
    if (oldBytes == newBytes) {
        ++statistics.unchanged;
        return true;
    }
    std::vector<uint8_t> delta;
    if (makeFileDelta(oldBytes, newBytes, options, delta) && delta.size() < newBytes.size()) {
        ++statistics.fileDeltas;
        return writeDelta(newer, delta, out, statistics, error);
    }
    return copyWhole(newer, out, statistics, error);
}

}  // namespace

DeltaOptions releaseDeltaOptions() {
    DeltaOptions options;
    options.payloadKind = 3;
    options.payloadLevel = 9;
    options.vcdiffFlags = XD3_SEC_DJW | XD3_COMPLEVEL_9;
    return options;
}

bool buildStep(const GameFileSet& from, const GameFileSet& to, const std::string& targetVersionText,
               const fs::path& out, const DeltaOptions& options, StepStatistics& statistics,
               std::string& error) {
    // Counts start from zero on each call, so one object can be reused but does not add up several
    // steps.
    statistics = {};
    for (const GameFile& newer : to.files) {
        const GameFile* older = from.find(newer.path);
        bool ok = true;
        if (older == nullptr)
            ok = copyWhole(newer, out, statistics, error);
        else if (newer.archive)
            ok = stepArchive(*older, newer, out, options, statistics, error);
        else
            ok = stepLooseFile(*older, newer, out, options, statistics, error);
        if (!ok)
            return false;
    }
    // The second pass runs over the old set, because a deleted file does not occur in the new one.
    // Its marker is empty and adds nothing to the byte count.
    for (const GameFile& older : from.files) {
        if (to.find(older.path) != nullptr)
            continue;
        if (!writeTreeFile(out / (older.path + ".deleted"), {}, error))
            return false;
        ++statistics.deleted;
    }
    // A view of the string's own bytes, without a terminating zero; it stays valid because the
    // string outlives the write.
    const std::span<const uint8_t> text(reinterpret_cast<const uint8_t*>(targetVersionText.data()),
                                        targetVersionText.size());
    if (!writeTreeFile(out / std::string(contract::versionFileInTorrent), text, error))
        return false;
    statistics.bytes += text.size();
    return true;
}

}  // namespace publish
