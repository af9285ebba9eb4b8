/*
 * Empties the patches folder in two steps: the parked journal, if one can be read, is turned into
 * a set of relative paths, and the folder's content is then removed with that set as the list of
 * exceptions. Without a readable parked journal the set stays empty and nothing is spared. Both
 * sides must spell paths alike, relative to patches/ and in generic form, or a needed file would
 * not be found in the set.
 */
#include "engine/patchFolder.h"

#include <set>
#include <string>
#include <vector>

#include "kernel/logs.h"
#include "engine/patchJournal.h"
#include "contract/torrentNames.h"
#include "engine/patchSelection.h"
#include "platform/folderContent.h"
#include "platform/gamePath.h"

namespace launcher {

namespace {

constexpr std::string_view patchFolderName = "patches";

// The files below "patches/" the parked journal installs from (relative, generic form).
std::set<std::string> filesOfParkedJournal(const platform::Path& root, std::string_view installedName) {
    std::set<std::string> needed;
    const std::string parked(parkedJournalFileName);
    std::vector<std::uint8_t> payload;
    PatchJournal journal;
    if (!readJournalFile(root / parked, payload) || decodeJournal(payload, journal) != JournalReadResult::ok)
        return needed;
    needed.insert(platform::Path(parked).lexically_relative(patchFolderName).generic_string());
    // A step starts at the version the one before it reached: with A installed and the chain B, C,
    // step 0 goes from A to B and step 1 from B to C.
    const auto stepFolder = [&](std::size_t step) {
        const std::string_view from = step == 0 ? installedName : journal.chain[step - 1].nameView();
        return platform::Path(contract::stepTorrentName(from, journal.chain[step].nameView()));
    };
    const auto add = [&](const platform::Path& folder, const std::string& path) {
        if (!path.empty())
            needed.insert((folder / platform::fromGamePath(path)).generic_string());
    };
    if (journal.singleStep()) {
        for (const std::string& path : journal.torrents[0])
            add(stepFolder(0), path);
        return needed;
    }
    const platform::Path fullFolder(contract::fullTorrentName(journal.target.nameView()));
    for (const PatchedFile& file : journal.patchedFiles) {
        for (const PatchStep& step : file.steps) {
            const auto torrent = static_cast<std::size_t>(step.torrent);
            add(stepFolder(torrent), journal.torrents[torrent][static_cast<std::size_t>(step.file)]);
        }
        // A file with no steps and fullIndex -1 is to be deleted, so it needs nothing from the
        // folder.
        if (file.steps.empty() && file.fullIndex != -1)
            add(fullFolder, journal.torrents.back()[static_cast<std::size_t>(file.fullIndex)]);
    }
    return needed;
}

}  // namespace

void cleanPatchFolder(const platform::Path& root, std::string_view installedName) {
    const std::set<std::string> needed = filesOfParkedJournal(root, installedName);
    const platform::Status removed = platform::removeFolderContent(
        root / patchFolderName,
        [&needed](const platform::Path& relative) { return needed.contains(relative.generic_string()); });
    if (!removed)
        LOG(LL_ERROR, "Cannot empty the patches folder: %s", platform::errorText(removed.error()).c_str());
}

}  // namespace launcher
