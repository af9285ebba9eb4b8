/*
 * Turns a decoded journal into changed game files. installPatches hands the journal to an
 * Installer, whose run() checks write access, then works through either the one torrent's files or
 * the list of patched files, and ends in finish(). The engine's gameFiles is shared by these
 * stages: it is loaded from the journal, brought to the target's content during the work and
 * finally gives the table of contents whose digest decides success. Archive deltas build their
 * result in the shared StoreBuffer, which is reset after each archive. The Installer shows a
 * failure where it occurs, so its callers only pass the result on.
 */
#include "engine/patchInstaller.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "archive/archiveDelta.h"
#include "archive/archiveFile.h"
#include "archive/fileDelta.h"
#include "archive/md5.h"
#include "archive/storeBuffer.h"
#include "archive/tableOfContents.h"
#include "contract/gameDataFiles.h"
#include "contract/launcherFiles.h"
#include "contract/torrentNames.h"
#include "kernel/logs.h"
#include "engine/engineContext.h"
#include "engine/failAndClose.h"
#include "engine/messageBox.h"
#include "engine/patchFolder.h"
#include "engine/patchJournal.h"
#include "engine/patchSelection.h"
#include "engine/progressState.h"
#include "engine/torrent/torrentSession.h"
#include "platform/gamePath.h"

namespace launcher {

namespace {

// Lines of the "unknown_error" text per failure point.
constexpr int archiveReadLine = 1180;
constexpr int archiveReloadLine = 1186;
constexpr int archiveDeltaLine = 1197;
constexpr int fileDeltaLine = 1219;
constexpr int tocBuildLine = 1237;

// Both delta kinds carry, at bytes 56-71 of their 84-byte header, the identity of what they
// produce: an archive's TOC identity or a plain file's MD5.
constexpr std::size_t deltaHeaderSize = 84;
constexpr std::size_t deltaTargetOffset = 56;

using contract::versionFileInTorrent;

// Reads the identity a delta promises without applying it. A delta of 84 bytes or fewer has
// nothing behind its header and gives no identity; with more, bytes 56 to 71 are sure to be there.
std::optional<Md5Digest> promisedTarget(const platform::Path& deltaPath) {
    auto bytes = platform::readWholeFile(deltaPath, platform::ShareRead | platform::ShareWrite);
    if (!bytes || bytes->size() <= deltaHeaderSize)
        return std::nullopt;
    return Md5Digest::fromBytes(std::span<const std::uint8_t, 16>(bytes->data() + deltaTargetOffset, 16));
}

// Text that cannot be converted is still shown: each byte then becomes one unit, so callers need
// no error path.
std::u16string utf16(std::string_view text) {
    auto converted = platform::utf8ToUtf16(text);
    return converted ? *converted : std::u16string(text.begin(), text.end());
}

// The system's wide text for "%ls".
std::wstring wide(std::string_view text) {
    std::wstring out;
    const std::u16string units = utf16(text);
    for (std::size_t i = 0; i < units.size(); ++i) {
        char32_t c = units[i];
        // A surrogate pair is joined into one character: D83D DE00 gives 0x10000 + (0x3D << 10) +
        // 0x200 = 0x1F600. The ++i consumes the second unit; a high surrogate at the very end is
        // copied as it is.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < units.size())
            c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
        out.push_back(static_cast<wchar_t>(c));
    }
    return out;
}

// The pre-check's log line carries the worker's name, as every installation message does.
void logOpenForWriteFailure(std::string_view path, int error) {
    // Tested first so that the path is converted only when the line will be written.
    if (!LogSystem::wouldLog(LL_ERROR))
        return;
    const LogRecord record{__FILE__, __LINE__, "WorkingThread", "", LL_ERROR};
    LogSystem::print(record, "CreateFileW(%ls) failed with code %i", wide(path).c_str(), error);
}

// A missing file counts as empty content, so a delta can still be tried on it; other errors go
// back to the caller.
platform::Result<std::vector<std::uint8_t>> readInstalled(const platform::Path& path) {
    auto bytes = platform::readWholeFile(path, platform::ShareRead | platform::ShareWrite);
    if (!bytes && bytes.error() == ENOENT)
        return std::vector<std::uint8_t>{};
    return bytes;
}

// Ends the installation with `text` for a file that could not be installed. When the system
// said why (a full disk, a read-only file system, missing rights), the message and the log
// carry that too: the texts alone only guess.
void failFile(ProgressState& progress, std::u16string text, std::string_view path, int error) {
    // An error of 0 means the system gave no reason, and the text is shown unchanged.
    if (error != 0) {
        const std::string cause = platform::errorText(error);
        LOG(LL_ERROR, "Cannot install %.*s: %s", static_cast<int>(path.size()), path.data(), cause.c_str());
        text += u" (" + utf16(cause) + u")";
    }
    (void)failAndClose(progress, text);
}

std::u16string keyWithPath(std::string_view key, std::string_view path) {
    return lookup(textTable(), key) + u" " + utf16(path);
}

// One installation, meant for a single run(): done_ only counts up and is not set back. The engine
// is held by reference and must outlive the object, while the journal is owned, so views into its
// paths stay valid during the run.
class Installer {
public:
    Installer(EngineContext& engine, PatchJournal journal) : engine_(engine), journal_(std::move(journal)) {}

    InstallResult run();

private:
    [[nodiscard]] bool preCheck();
    [[nodiscard]] bool beforeFile(std::string_view path);
    void park();
    [[nodiscard]] InstallResult singleStep();
    [[nodiscard]] InstallResult severalSteps();
    [[nodiscard]] bool installArchiveChain(const PatchedFile& file, const platform::Path& target);
    [[nodiscard]] bool installFileChain(const PatchedFile& file, const platform::Path& target);
    [[nodiscard]] bool finish();

    // The version a step starts from, which is part of its folder's name. Step 0 reads
    // installedVersion, so that must stay the old version for as long as step files are looked up.
    std::string_view fromName(std::size_t step) const {
        return step == 0 ? engine_.installedVersion.nameView() : journal_.chain[step - 1].nameView();
    }
    platform::Path stepFolder(std::size_t step) const {
        return engine_.root / "patches" /
               contract::stepTorrentName(fromName(step), journal_.chain[step].nameView());
    }
    // The downloaded file of one step (the journal's paths were checked when it was read).
    platform::Path stepFile(const PatchStep& step) const {
        const std::string& path =
            journal_.torrents[static_cast<std::size_t>(step.torrent)][static_cast<std::size_t>(step.file)];
        return stepFolder(static_cast<std::size_t>(step.torrent)) / platform::fromGamePath(path);
    }

    EngineContext& engine_;
    PatchJournal journal_;
    std::size_t done_ = 0;
    std::size_t toDo_ = 0;
};

// Tries to open the files to be changed before the first one is touched, so that a file that
// cannot be written stops the installation while the game data is still unchanged. The paths come
// from the torrent for one step and from patchedFiles for several.
bool Installer::preCheck() {
    struct Checked {
        std::string_view path;
        bool stepNamed;  // a step file names it as patched or deleted
        bool patched;    // a delta starts from it, so it must be there
    };
    std::vector<Checked> paths;
    if (journal_.singleStep()) {
        for (const std::string& path : journal_.torrents[0]) {
            if (path.empty())
                continue;
            std::string_view stripped;
            const StepFileKind kind = splitStepFile(path, stripped);
            paths.push_back({stripped, kind != StepFileKind::plain, kind == StepFileKind::delta});
        }
    } else {
        for (const PatchedFile& file : journal_.patchedFiles) {
            // With plainFirst the chain starts from a downloaded whole file, so only a chain that
            // begins with a delta depends on the installed one.
            const bool patched = !file.steps.empty() && file.plainFirst == 0;
            paths.push_back({file.path, patched, patched});
        }
    }
    for (const Checked& checked : paths) {
        const std::string_view stripped = checked.path;
        const bool listed = std::find(engine_.gameFiles.begin(), engine_.gameFiles.end(), utf16(stripped)) !=
                            engine_.gameFiles.end();
        // A whole file that is not in gameFiles is new to the installation, so there is nothing to
        // open. This relies on the list still being the old version's.
        if ((!checked.stepNamed && !listed) || stripped == versionFileInTorrent)
            continue;
        // OpenExisting keeps the check from creating files that are not there.
        auto opened = platform::File::open(engine_.resolve(stripped), platform::Access::Write,
                                           platform::Disposition::OpenExisting,
                                           platform::ShareRead | platform::ShareWrite);
        if (opened)
            continue;
        logOpenForWriteFailure(stripped, opened.error());
        // A missing file is held by nobody: fine when it is deleted or replaced whole, but a
        // delta has nothing to start from, and would fail only after other files changed.
        if (opened.error() == ENOENT && !checked.patched)
            continue;
        (void)failAndCloseKey(engine_.progress, "error_open_patching_file_for_writing",
                              {{u"<filename>", utf16(stripped)}});
        return false;
    }
    return true;
}

// A failed move is only logged, and the caller reports parked either way.
void Installer::park() {
    const platform::Status moved =
        platform::moveFile(engine_.root / journalFileName, engine_.root / parkedJournalFileName, true);
    if (!moved)
        LOG(LL_ERROR, "Cannot park the installation journal: %s", platform::errorText(moved.error()).c_str());
}

// Runs before each file in both modes. A shutdown is noticed only here, not in the middle of a
// file, and false makes the caller return parked with the earlier files complete.
bool Installer::beforeFile(std::string_view path) {
    if (engine_.progress.shutdownRequested.load()) {
        park();
        return false;
    }
    // 3 files done of 12 shows 0.25; an empty work list shows 0 instead of dividing by zero.
    engine_.progress.setFraction(toDo_ == 0 ? 0.0f : static_cast<float>(done_) / static_cast<float>(toDo_));
    // A new file may belong in a folder that does not exist yet. A failure here is ignored,
    // because a write into a missing folder fails by itself and is reported there.
    const platform::Path target = engine_.resolve(path);
    if (!target.empty() && target.has_parent_path())
        (void)platform::createDirectories(target.parent_path());
    return true;
}

InstallResult Installer::singleStep() {
    const platform::Path source = stepFolder(0);
    const std::vector<std::string>& files = journal_.torrents[0];
    // Empty paths are pad files. They are not counted, since the loop skips them without raising
    // done_, and the fraction would otherwise stop short of 1.
    toDo_ = static_cast<std::size_t>(
        std::count_if(files.begin(), files.end(), [](const auto& p) { return !p.empty(); }));
    for (const std::string& path : files) {
        if (path.empty())
            continue;
        std::string_view stripped;
        (void)splitStepFile(path, stripped);
        if (!beforeFile(stripped))
            return InstallResult::parked;
        bool deleted = false;
        int error = 0;
        if (!installPatchFile(engine_, path, deleted, source, &error)) {
            failFile(engine_.progress, keyWithPath("error_apply_patch_file", path), path, error);
            return InstallResult::failed;
        }
        // Keeps the list in agreement with the disk for BuildTOC: a deleted file leaves it and a
        // new one joins it. Searching first keeps a replaced or patched file from being listed
        // twice.
        const std::u16string listed = utf16(stripped);
        auto& gameFiles = engine_.gameFiles;
        const auto found = std::find(gameFiles.begin(), gameFiles.end(), listed);
        if (deleted && found != gameFiles.end())
            gameFiles.erase(found);
        if (!deleted && found == gameFiles.end())
            gameFiles.push_back(listed);
        ++done_;
    }
    return InstallResult::installed;
}

// Each delta turns the archive in memory into the next one, and only the last result is written.
// For the deltas d1 and d2, the target is read, d1 builds the middle archive in memory, that is
// reloaded as the source of d2, and the result of d2 replaces the target.
bool Installer::installArchiveChain(const PatchedFile& file, const platform::Path& target) {
    ProgressState& progress = engine_.progress;
    // With plainFirst, steps[0] is the whole file and not a delta: for whole, d1, d2 the loop
    // below runs over 1 and 2.
    const std::size_t firstDelta = file.plainFirst ? 1 : 0;
    const platform::Path plainSource = file.plainFirst ? stepFile(file.steps[0]) : platform::Path();
    if (file.plainFirst && file.steps.size() == 1) {
        const platform::Status copied = platform::copyFile(plainSource, target);
        if (!copied) {
            failFile(progress, keyWithPath("error_copy_file", file.path), file.path, copied.error());
            return false;
        }
        return true;
    }
    // A whole archive that deltas continue from is read where it was downloaded: the installed
    // file is replaced only once, by the final result.
    Archive archive;
    if (!readArchive(file.plainFirst ? plainSource : target, archive, true)) {
        (void)failAndCloseLine(progress, archiveReadLine);
        return false;
    }
    // Taken before the loop, because archive is replaced from the second delta on.
    const Md5Digest installedIdentity = archive.header.tocIdentity;
    StoreBuffer& store = StoreBuffer::instance();
    BuiltArchive built;
    for (std::size_t j = firstDelta; j < file.steps.size(); ++j) {
        // The previous result exists only as header bytes, store contents and TOC block, so it is
        // loaded from those to serve as the next source.
        if (j > firstDelta) {
            Archive previous;
            if (!loadArchiveFromMemory(previous, built.headerBytes, store.contents(), built.tocBlock)) {
                store.reset();
                (void)failAndCloseLine(progress, archiveReloadLine);
                return false;
            }
            archive = std::move(previous);
        }
        const bool last = j + 1 == file.steps.size();
        // Three deltas pass 0, 0 and 9: the 9 goes only with the result that is written to disk.
        if (applyArchiveDelta(stepFile(file.steps[j]), archive, store, built, last ? 9 : 0))
            continue;
        store.reset();
        // The first delta can be refused because an interrupted run already wrote the final
        // archive. The comparison is therefore with the promise of the last delta: after A to B to
        // C the file is at C, which the delta from A refuses although nothing is left to do. From
        // step 1 on the source is not the installed file, so a refusal there is a real failure.
        if (j == 0) {
            const auto promised = promisedTarget(stepFile(file.steps.back()));
            if (promised && *promised == installedIdentity)
                return true;  // already patched
        }
        (void)failAndCloseLine(progress, archiveDeltaLine);
        return false;
    }
    // The store holds data that is being written, so it is reset only afterwards, and before the
    // outcome is looked at so that both paths leave it empty for the next archive.
    const platform::Status written = writeArchive(target, built, store);
    store.reset();
    if (!written) {
        failFile(progress, messageText(textTable(), "error_write_error"), file.path, written.error());
        return false;
    }
    return true;
}

// The same chain for a plain file: whole contents pass in memory from delta to delta, and the
// installed file is replaced once, at the end.
bool Installer::installFileChain(const PatchedFile& file, const platform::Path& target) {
    ProgressState& progress = engine_.progress;
    std::vector<std::uint8_t> content;
    if (file.plainFirst) {
        // The downloaded whole file must be there; an empty stand-in would replace good data.
        auto bytes =
            platform::readWholeFile(stepFile(file.steps[0]), platform::ShareRead | platform::ShareWrite);
        if (!bytes) {
            failFile(progress, keyWithPath("error_copy_file", file.path), file.path, bytes.error());
            return false;
        }
        content = std::move(*bytes);
    } else {
        auto bytes = readInstalled(target);
        if (!bytes) {
            (void)failAndCloseLine(progress, fileDeltaLine);
            return false;
        }
        content = std::move(*bytes);
    }
    const std::size_t first = file.plainFirst ? 1 : 0;
    if (first == file.steps.size()) {
        const platform::Status written = platform::writeWholeFile(target, content);
        if (!written) {
            failFile(progress, messageText(textTable(), "error_write_error"), file.path, written.error());
            return false;
        }
        return true;
    }
    // A file that refuses the first delta may already be what the chain makes (an interrupted
    // run got that far); that is checked only when something failed.
    auto alreadyPatched = [&](std::size_t step) {
        // Only at step 0 is content still the installed file. Later it is an intermediate result
        // or comes from the download, and its MD5 says nothing about the target.
        if (step != 0)
            return false;
        const auto promised = promisedTarget(stepFile(file.steps.back()));
        return promised && *promised == md5Of(content);
    };
    // Stops one short of the end: of d1, d2, d3, the first two run here and d3 is left to
    // applyFileDeltaToFile.
    for (std::size_t j = first; j + 1 < file.steps.size(); ++j) {
        std::vector<std::uint8_t> output;
        // The result goes into a separate buffer, so that content still holds the old data for the
        // MD5 comparison when the delta fails.
        if (!applyFileDelta(stepFile(file.steps[j]), content, output)) {
            if (alreadyPatched(j))
                return true;
            (void)failAndCloseLine(progress, fileDeltaLine);
            return false;
        }
        content = std::move(output);
    }
    // The last step goes straight to the installed file: its target is never held whole.
    int writeError = 0;
    const FileDeltaOutcome outcome =
        applyFileDeltaToFile(stepFile(file.steps.back()), content, target, &writeError);
    // With a single delta the step number is 0, so an installed file that already matches the
    // promise counts as done, whatever the outcome was.
    if (outcome == FileDeltaOutcome::applied || alreadyPatched(file.steps.size() - 1))
        return true;
    // A refused delta is reported by its line number alone; for other outcomes writeError can add
    // the system's reason.
    if (outcome == FileDeltaOutcome::refused) {
        (void)failAndCloseLine(progress, fileDeltaLine);
    } else {
        failFile(progress, messageText(textTable(), "error_write_error"), file.path, writeError);
    }
    return false;
}

InstallResult Installer::severalSteps() {
    auto& gameFiles = engine_.gameFiles;
    // The list is built afresh from the full-version torrent, the last one, and not edited file by
    // file as in singleStep(). Pad files and files that do not belong to the game data are left
    // out.
    gameFiles.clear();
    for (const std::string& path : journal_.torrents.back()) {
        if (path.empty() || contract::isLeftOutOfGameData(path))
            continue;
        gameFiles.push_back(utf16(path));
    }
    toDo_ = journal_.patchedFiles.size();
    for (const PatchedFile& file : journal_.patchedFiles) {
        if (!beforeFile(file.path))
            return InstallResult::parked;
        const platform::Path target = engine_.resolve(file.path);
        // Three cases: with steps the file goes through its chain, whatever fullIndex says;
        // without steps, -1 means the target version no longer has it, and an index means it is
        // copied whole from the full-version torrent.
        if (!file.steps.empty()) {
            const bool installed = file.path.ends_with(".af") ? installArchiveChain(file, target)
                                                              : installFileChain(file, target);
            if (!installed)
                return InstallResult::failed;
        } else if (file.fullIndex == -1) {
            const platform::Status removed = platform::deleteFile(target);
            // A file that is already missing counts as deleted. Other errors are logged, and the
            // installation goes on to the next file.
            if (!removed && removed.error() != ENOENT)
                LOG(LL_ERROR, "Cannot delete %s: %s", file.path.c_str(),
                    platform::errorText(removed.error()).c_str());
        } else {
            // decodeJournal has checked that the index is in range and names a real file, so it is
            // used directly.
            const std::string& fullPath = journal_.torrents.back()[static_cast<std::size_t>(file.fullIndex)];
            const platform::Path source = engine_.root / "patches" /
                                          contract::fullTorrentName(journal_.target.nameView()) /
                                          platform::fromGamePath(fullPath);
            const platform::Status copied = platform::copyFile(source, target);
            if (!copied) {
                failFile(engine_.progress, keyWithPath("error_copy_file", file.path), file.path,
                         copied.error());
                return InstallResult::failed;
            }
        }
        ++done_;
    }
    return InstallResult::installed;
}

bool Installer::finish() {
    ProgressState& progress = engine_.progress;
    // After an installation the journal should be gone, so finding none is not worth a log line.
    const platform::Status removed = platform::deleteFile(engine_.root / journalFileName);
    if (!removed && removed.error() != ENOENT)
        LOG(LL_ERROR, "Cannot delete the installation journal: %s",
            platform::errorText(removed.error()).c_str());
    if (!writeVersionFile(journal_.target, engine_.root / versionFileName)) {
        (void)failAndCloseKey(progress, "error_write_error");
        return false;
    }
    Md5Digest digest;
    // The table is built from gameFiles, so the list has to be complete by now. Its digest is then
    // compared with the target's as the test of the whole installation.
    if (!BuildTOC(engine_.gameFiles, engine_.root, &digest)) {
        (void)failAndCloseLine(progress, tocBuildLine);
        return false;
    }
    if (!(digest == journal_.target.digest)) {
        LOG(LL_ERROR, "Installed data %s differs from version %s (%s)", digest.toHex().c_str(),
            std::string(journal_.target.nameView()).c_str(), journal_.target.digest.toHex().c_str());
        (void)failAndCloseKey(progress, "error_afterupdate_checkdata");
        return false;
    }
    // Nothing seeds the step files any more (a session holding them would report each as
    // missing), and they are never needed again.
    releaseTorrentSession();
    // Cleaned with the old version's name, because the first step of a parked journal starts
    // there; installedVersion changes only after this call.
    cleanPatchFolder(engine_.root, engine_.installedVersion.nameView());
    engine_.installedVersion = journal_.target;
    progress.updateState = UpdateState::finishing;
    return true;
}

InstallResult Installer::run() {
    ProgressState& progress = engine_.progress;
    // The journal's list replaces whatever the engine held, so a resumed run starts from the same
    // list as the first one and repeats the same edits.
    engine_.gameFiles = journal_.gameFiles;
    progress.setStatusTextVersion("status_installing_patches", journal_.target.nameView());
    progress.setDownloadLayout(false, 0.0f);
    if (!preCheck())
        return InstallResult::failed;
    const InstallResult result = journal_.singleStep() ? singleStep() : severalSteps();
    if (result != InstallResult::installed)
        return result;
    return finish() ? InstallResult::installed : InstallResult::failed;
}

}  // namespace

// The suffix of path chooses the work: remove, copy whole, or patch, where archives and plain
// files take different ways. Both deleted and the error are set before anything can fail, so a
// caller can read them after any return.
bool installPatchFile(const EngineContext& engine, std::string_view path, bool& deleted,
                      const platform::Path& sourceFolder, int* systemError) {
    deleted = false;
    int ignored = 0;
    // Binding to a local dummy lets the code below store errors without testing the pointer each
    // time.
    int& error = systemError != nullptr ? *systemError : ignored;
    error = 0;
    std::string_view stripped;
    const StepFileKind kind = splitStepFile(path, stripped);
    const platform::Path target = engine.resolve(stripped);
    // The source keeps the suffix and the target loses it: a.txt.delta is read and a.txt is
    // changed. A path that cannot be resolved on either side ends the call with the error at 0.
    auto source = platform::resolveGamePath(sourceFolder, path);
    if (target.empty() || !source)
        return false;

    // Only the name of the downloaded file matters here; its content is not read. deleted is set
    // even when the removal then fails, so it has meaning only together with a true result.
    if (kind == StepFileKind::deleted) {
        deleted = true;
        const platform::Status removed = platform::deleteFile(target);
        if (removed || removed.error() == ENOENT)
            return true;
        error = removed.error();
        return false;
    }
    if (kind == StepFileKind::plain) {
        const platform::Status copied = platform::copyFile(*source, target);
        error = copied.error();
        return copied.ok();
    }

    if (stripped.ends_with(".af")) {
        Archive archive;
        if (!readArchive(target, archive, true))
            return false;
        const Md5Digest installedIdentity = archive.header.tocIdentity;
        StoreBuffer& store = StoreBuffer::instance();
        BuiltArchive built;
        if (!applyArchiveDelta(*source, archive, store, built, 9)) {
            store.reset();
            const auto promised = promisedTarget(*source);
            return promised && *promised == installedIdentity;  // already patched
        }
        const platform::Status written = writeArchive(target, built, store);
        store.reset();
        error = written.error();
        return written.ok();
    }

    // The old content stays in memory while the target is replaced, so its MD5 can still be
    // compared when the delta fails.
    auto current = readInstalled(target);
    if (!current) {
        error = current.error();
        return false;
    }
    int writeError = 0;
    const FileDeltaOutcome outcome = applyFileDeltaToFile(*source, *current, target, &writeError);
    if (outcome == FileDeltaOutcome::applied)
        return true;
    const auto promised = promisedTarget(*source);
    if (promised && *promised == md5Of(*current))
        return true;  // already patched
    // Stored only once the file is known not to be finished already, so an already patched file
    // returns true with the error at 0.
    error = writeError;
    return false;
}

// A journal that does not decode is refused as a whole before any game file is touched. A wrong
// format and bad content show the player the same message and differ only in the log.
InstallResult installPatches(std::span<const std::uint8_t> payload, EngineContext& engine) {
    PatchJournal journal;
    const JournalReadResult read = decodeJournal(payload, journal);
    if (read != JournalReadResult::ok) {
        LOG(LL_ERROR, "Installation journal refused (%s)",
            read == JournalReadResult::wrongFormat ? "format" : "content");
        (void)failAndCloseKey(engine.progress, "error_install_patches_info_version");
        return InstallResult::failed;
    }
    return Installer(engine, std::move(journal)).run();
}

}  // namespace launcher
