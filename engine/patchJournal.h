#pragma once
// The installation journal: everything a patch installation needs, written once the patch
// files are downloaded and read back (possibly by the next start) to install them. It is a
// KVCD container (alignment 1) in "patches/install_patches_info"; a shutdown during the
// installation parks it as "patches/install_patches_info_paused".
//
// Payload, little-endian: format 1; game file count, each UTF-16 path with a zero unit; chain
// count, each an 80-byte ClientVersionInfo; the target record; patched-file count, each path
// with a zero byte, plainFirst byte, fullIndex, step count and (torrent, file) pairs; torrent
// count, each a file count and paths with a zero byte (empty for a pad file).
//
// Paths use `\` separators. The reader checks every count, index and path: a journal that
// names anything outside the installation folder is refused before any file is touched.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/clientVersionInfo.h"
#include "platform/files.h"

namespace launcher {

inline constexpr std::uint32_t journalFormat = 1;
inline constexpr std::string_view journalFileName = "patches/install_patches_info";
inline constexpr std::string_view parkedJournalFileName = "patches/install_patches_info_paused";

// One step file of a changed file: torrent t is the step from version (t = 0: the installed
// version, else chain member t - 1) to chain member t.
struct PatchStep {
    std::int32_t torrent = 0;
    std::int32_t file = 0;
    bool operator==(const PatchStep&) const = default;
};

// One changed file of a multi-step update.
struct PatchedFile {
    std::string path;              // without ".delta" / ".deleted"
    std::uint64_t patchBytes = 0;  // sizes of the chosen step files (not journalled)
    std::uint8_t plainFirst = 0;   // the first step is a whole new file
    std::int32_t fullIndex = -1;   // index in the full-version torrent, -1 when absent
    std::vector<PatchStep> steps;
};

struct PatchJournal {
    std::vector<std::u16string> gameFiles;
    std::vector<ClientVersionInfo> chain;
    ClientVersionInfo target;
    std::vector<PatchedFile> patchedFiles;  // empty for a single step
    // The file lists of all downloaded torrents, in download order: the step torrents, then
    // (several steps only) the full-version torrent.
    std::vector<std::vector<std::string>> torrents;

    [[nodiscard]] bool singleStep() const { return chain.size() == 1; }
};

[[nodiscard]] std::vector<std::uint8_t> encodeJournal(const PatchJournal& journal);

enum class JournalReadResult {
    ok,
    wrongFormat,  // the first field is not 1
    malformed,    // a count, index or path that does not fit, or bytes left over
};

[[nodiscard]] JournalReadResult decodeJournal(std::span<const std::uint8_t> payload, PatchJournal& journal);

// `encodeJournal` packed into a KVCD container with alignment 1.
[[nodiscard]] bool packJournal(const PatchJournal& journal, std::vector<std::uint8_t>& packed);

// Reads a journal file and unpacks its container; false when the file is missing or is no
// valid container (the start-up treats both as "no journal").
[[nodiscard]] bool readJournalFile(const platform::Path& path, std::vector<std::uint8_t>& payload);

// "x.delta" -> "x" (Delta), "x.deleted" -> "x" (Deleted), anything else unchanged (Plain).
enum class StepFileKind { plain, delta, deleted };
[[nodiscard]] StepFileKind splitStepFile(std::string_view path, std::string_view& stripped);

// A relative path with `\` or `/` separators that stays inside the folder it is taken in.
[[nodiscard]] bool isSafeJournalPath(std::string_view path);

}  // namespace launcher
