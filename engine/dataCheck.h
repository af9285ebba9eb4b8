#pragma once
// Verifies the installed game data against ".toc", the table of contents written after the last
// complete installation. The quick mode (every start) looks only at files whose last-write time
// changed, reading 96 bytes of a changed archive, records the new times and compares the
// companion files with the server; the full mode (on request) decompresses and hashes
// everything. A failed check is no error: the caller answers it with a full download.

#include <span>
#include <string>
#include <vector>

#include "archive/md5.h"
#include "engine/fileDownload.h"
#include "platform/files.h"

namespace launcher {

class ProgressState;

struct DataCheckContext {
    // The installation folder holding ".toc" and the files it names.
    platform::Path root;
    // The installed version's digest; the table must describe exactly this version.
    Md5Digest installedDigest;
    ProgressState& progress;
    // Refilled with the paths of all records, in table order.
    std::vector<std::u16string>& gameFiles;
    // Quick mode: the companion files compared with `server` (names relative to the current
    // folder, which is the installation folder in the launcher). Off with "/ignorefilesupdate"
    // or "/arf".
    bool compareCompanions = false;
    UpdateServer server{};
    std::span<const std::string> companionFiles{};
};

// True when the data matches the table and the installed version. A full check stopped by
// shutdown answers true (the worker ends right after).
[[nodiscard]] bool checkData(bool full, DataCheckContext& context);

}  // namespace launcher
