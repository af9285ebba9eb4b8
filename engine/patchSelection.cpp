/*
 * Works out which torrent files an update needs, has them downloaded and leaves a journal
 * describing how to install them. Control runs through downloadPatches: it fetches the torrent of
 * each version step, turns it into a path and size list, and for several steps lets
 * selectPatchFiles weigh each file's chain of steps against the whole file. Torrents, file lists
 * and priority lists share one order, the steps first and the full version last, and files are
 * named by their index in the torrent, so neither order may change. The journal is written after
 * the download loop reports completion, so an interrupted download leaves no new journal.
 */
#include "engine/patchSelection.h"

#include <libtorrent/torrent_info.hpp>

#include <algorithm>
#include <unordered_map>

#include "archive/kvcdContainer.h"
#include "contract/gameDataFiles.h"
#include "contract/torrentNames.h"
#include "kernel/logs.h"
#include "engine/engineContext.h"
#include "engine/failAndClose.h"
#include "http/httpconn.h"
#include "engine/progressState.h"
#include "engine/torrent/torrentEntry.h"
#include "platform/files.h"

namespace launcher {

namespace {

// Lines of the "unknown_error" text for the journal.
constexpr int journalPackLine = 1057;
constexpr int journalWriteLine = 1059;

// The two failures are kept apart because they show different messages: a failed request counts as
// a connection error, an unusable torrent as wrong update information.
enum class FetchResult { ok, requestFailed, unparsable };

// Requests a torrent file below the torrent base address over the update server's connection.
FetchResult fetchTorrent(HttpConnection& connection, const EngineContext& engine, const std::string& name,
                         bool close, std::shared_ptr<const lt::torrent_info>& torrent) {
    // Owns the bytes that the span below views, so it must stay alive and unchanged until parsing
    // is done.
    std::vector<std::uint8_t> body;
    if (!connection.query(engine.torrentsAddress, contract::torrentFileName(name), body, close))
        return FetchResult::requestFailed;
    const std::span<const char> bytes(reinterpret_cast<const char*>(body.data()), body.size());
    if (parseTorrentFile(bytes, torrent) != TorrentFileError::none) {
        LOG(LL_ERROR, "Torrent '%s.torrent' is not usable (%zu bytes)", name.c_str(), body.size());
        return FetchResult::unparsable;
    }
    return FetchResult::ok;
}

// Call it with a failure only: ok would be reported as wrong update information.
bool reportFetchFailure(FetchResult result, ProgressState& progress) {
    if (result == FetchResult::requestFailed) {
        (void)failAndCloseKey(progress, "error_connect");
    } else {
        (void)failAndCloseKey(progress, "error_wrong_update_info");
    }
    return false;
}

}  // namespace

TorrentFiles torrentFiles(const lt::torrent_info& torrent) {
    TorrentFiles out;
    const lt::file_storage& files = torrent.files();
    // The trailing slash makes the prefix match a whole folder: with the torrent name "a",
    // "a/data/x" becomes "data\x", while "ab/x" keeps its path.
    const std::string root = files.name() + "/";
    for (const lt::file_index_t index : files.file_range()) {
        std::string path;
        // A pad file still gets an entry, with an empty path. Skipping it would shift the later
        // positions away from the library's file indices, which the steps and priorities rely on.
        if (!files.pad_file_at(index)) {
            path = files.file_path(index);
            // A multi-file torrent's paths begin with its name; the files are saved without it.
            if (path.size() > root.size() && path.compare(0, root.size(), root) == 0)
                path.erase(0, root.size());
            std::replace(path.begin(), path.end(), '/', '\\');
        }
        out.paths.push_back(std::move(path));
        out.sizes.push_back(static_cast<std::uint64_t>(files.file_size(index)));
    }
    return out;
}

// Works in three passes: collect the steps of each changed file in version order, compare their
// cost with the full torrent, then turn the outcome into priorities. An entry left without steps
// is either taken whole from the full torrent or, when it isn't there, not downloaded at all.
void selectPatchFiles(std::span<const TorrentFiles> steps, const TorrentFiles& full,
                      std::vector<PatchedFile>& patchedFiles,
                      std::vector<std::vector<std::uint8_t>>& priorities) {
    patchedFiles.clear();
    // Maps the stripped path to an index, not a pointer, because patchedFiles may reallocate as it
    // grows.
    std::unordered_map<std::string, std::size_t> byPath;
    for (std::size_t t = 0; t < steps.size(); ++t) {
        const TorrentFiles& files = steps[t];
        for (std::size_t i = 0; i < files.paths.size(); ++i) {
            if (files.paths[i].empty())
                continue;  // pad file
            std::string_view stripped;
            const StepFileKind kind = splitStepFile(files.paths[i], stripped);
            // The size before the push is the index the new entry will get; for a known path the
            // value is ignored and the existing entry is reused.
            auto [found, added] = byPath.try_emplace(std::string(stripped), patchedFiles.size());
            if (added)
                patchedFiles.push_back(PatchedFile{std::string(stripped), 0, 0, -1, {}});
            PatchedFile& file = patchedFiles[found->second];
            // A deletion makes the earlier steps pointless, but the entry stays so that the
            // journal still names the file. A later step may add files to it again.
            if (kind == StepFileKind::deleted) {
                file.steps.clear();
                continue;
            }
            // A whole new file replaces all that came before it. With x.delta of 30 bytes in step
            // 0, x of 100 in step 1 and x.delta of 5 in step 2, the result is steps 1 and 2,
            // plainFirst 1 and patchBytes 105.
            if (kind == StepFileKind::plain) {
                file.steps.clear();
                file.plainFirst = 1;
                file.patchBytes = 0;
            }
            file.patchBytes += files.sizes[i];
            file.steps.push_back(PatchStep{static_cast<std::int32_t>(t), static_cast<std::int32_t>(i)});
        }
    }
    for (std::size_t i = 0; i < full.paths.size(); ++i) {
        const std::string& path = full.paths[i];
        if (path.empty() || contract::isLeftOutOfGameData(path))
            continue;
        // Full-version files that no step touched are skipped, since the installed copy needs no
        // change.
        const auto found = byPath.find(path);
        if (found == byPath.end())
            continue;
        PatchedFile& file = patchedFiles[found->second];
        file.fullIndex = static_cast<std::int32_t>(i);
        // With a full file of 1000000 bytes, steps totalling 1262144 are kept; one byte more
        // clears them, and the empty list selects the whole file below.
        if (file.patchBytes > full.sizes[i] + wholeFileAllowance)
            file.steps.clear();
    }

    // Each list is as long as its torrent's file list, pad files included, and starts at 0, so
    // whatever isn't chosen below is not requested.
    priorities.assign(steps.size() + 1, {});
    for (std::size_t t = 0; t < steps.size(); ++t)
        priorities[t].assign(steps[t].paths.size(), 0);
    priorities.back().assign(full.paths.size(), 0);
    for (const PatchedFile& file : patchedFiles) {
        // An index of -1 here means the target version has no such file to fetch, as after a
        // deletion.
        if (file.steps.empty()) {
            if (file.fullIndex != -1)
                priorities.back()[static_cast<std::size_t>(file.fullIndex)] = 1;
            continue;
        }
        for (const PatchStep& step : file.steps)
            priorities[static_cast<std::size_t>(step.torrent)][static_cast<std::size_t>(step.file)] = 1;
    }
}

PatchDownloadResult downloadPatches(HttpConnection& connection, const VersionChain& chain,
                                    EngineContext& engine, std::vector<std::uint8_t>& payload) {
    ProgressState& progress = engine.progress;
    PatchJournal journal;
    journal.gameFiles = engine.gameFiles;
    journal.chain = chain.members;
    journal.target = chain.target;
    // Must come before the code below, which reads members[0] and counts on at least one step.
    if (chain.members.empty()) {
        (void)failAndCloseKey(progress, "error_connect");
        return PatchDownloadResult::failed;
    }

    std::vector<TorrentEntry> entries;
    const std::size_t steps = chain.members.size();
    // A single step needs no choice between chain and whole file, so patchedFiles and the
    // priorities stay empty and the full torrent isn't fetched. This is the last request, so it
    // asks for the connection to be closed.
    if (steps == 1) {
        std::shared_ptr<const lt::torrent_info> torrent;
        const FetchResult fetched = fetchTorrent(
            connection, engine,
            contract::stepTorrentName(engine.installedVersion.nameView(), chain.members[0].nameView()), true,
            torrent);
        if (fetched != FetchResult::ok) {
            (void)reportFetchFailure(fetched, progress);
            return PatchDownloadResult::failed;
        }
        journal.torrents.push_back(torrentFiles(*torrent).paths);
        entries.push_back(TorrentEntry{torrent, {}});
    } else {
        std::vector<TorrentFiles> stepFiles;
        for (std::size_t t = 0; t < steps; ++t) {
            // Step t leads from the previous version to member t: step 0 starts at the installed
            // version, step 2 at members[1].
            const std::string_view from =
                t == 0 ? engine.installedVersion.nameView() : chain.members[t - 1].nameView();
            std::shared_ptr<const lt::torrent_info> torrent;
            const FetchResult fetched =
                fetchTorrent(connection, engine, contract::stepTorrentName(from, chain.members[t].nameView()),
                             false, torrent);
            if (fetched != FetchResult::ok) {
                (void)reportFetchFailure(fetched, progress);
                return PatchDownloadResult::failed;
            }
            stepFiles.push_back(torrentFiles(*torrent));
            entries.push_back(TorrentEntry{torrent, {}});
        }
        std::shared_ptr<const lt::torrent_info> fullTorrent;
        // The last request of this branch, hence the close flag that the step requests leave
        // false.
        const FetchResult fetched = fetchTorrent(
            connection, engine, contract::fullTorrentName(chain.target.nameView()), true, fullTorrent);
        if (fetched != FetchResult::ok) {
            (void)reportFetchFailure(fetched, progress);
            return PatchDownloadResult::failed;
        }
        const TorrentFiles full = torrentFiles(*fullTorrent);
        entries.push_back(TorrentEntry{fullTorrent, {}});

        std::vector<std::vector<std::uint8_t>> priorities;
        // Must run before the paths are moved into the journal below. It returns one list per step
        // plus one for the full torrent, matching entries one to one.
        selectPatchFiles(stepFiles, full, journal.patchedFiles, priorities);
        for (std::size_t t = 0; t < entries.size(); ++t)
            entries[t].filePriorities = std::move(priorities[t]);
        for (TorrentFiles& files : stepFiles)
            journal.torrents.push_back(std::move(files.paths));
        journal.torrents.push_back(full.paths);
    }

    // The download and the installation may take hours; the update server's connection is not
    // needed again.
    connection.close();
    progress.setStatusTextVersion("status_downloading_patches", chain.target.nameView());
    // An empty save path puts each torrent's files below "patches/" + its name.
    std::string fileError;
    // fileError is handed over by address and has to outlive the loop; its text is used in the
    // fileError case.
    switch (TorrentsDownloadLoop(std::string(), entries, engine.torrentLoop(&fileError))) {
        case TorrentLoopResult::complete:
            break;
        case TorrentLoopResult::stopped:
            return PatchDownloadResult::stopped;
        case TorrentLoopResult::unusable:
            (void)failAndCloseKey(progress, "error_wrong_update_info");
            return PatchDownloadResult::failed;
        case TorrentLoopResult::fileError:
            (void)failAndCloseWithCause(progress, "error_write_error", fileError);
            return PatchDownloadResult::failed;
    }

    // The caller gets the unpacked bytes, while the packed copy goes to disk. From here on payload
    // is filled even if packing or writing then fails.
    payload = encodeJournal(journal);
    std::vector<std::uint8_t> packed;
    if (!packContainer(packed, payload, 1)) {
        (void)failAndCloseLine(progress, journalPackLine);
        return PatchDownloadResult::failed;
    }
    const platform::Path journalPath = engine.root / journalFileName;
    // A folder that can't be created is turned into an ENOENT status, so both failures share the
    // report below.
    const platform::Status written = platform::createDirectories(journalPath.parent_path())
                                         ? platform::writeWholeFile(journalPath, packed)
                                         : platform::Status::failure(ENOENT);
    if (!written) {
        LOG(LL_ERROR, "Cannot write %s: %s", journalPath.c_str(),
            platform::errorText(written.error()).c_str());
        (void)failAndCloseLine(progress, journalWriteLine);
        return PatchDownloadResult::failed;
    }
    return PatchDownloadResult::downloaded;
}

}  // namespace launcher
