#pragma once
// Folders the system knows, free space, and handing a URL or file to the desktop.

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "platform/result.h"

namespace platform {

// $TMPDIR when it names a folder, else "/tmp".
std::filesystem::path temporaryFolder();
// Creates a new empty file "PREFIXxxxxxx.tmp" with a unique part in the temporary folder,
// readable and writable by its owner only.
Result<std::filesystem::path> createTemporaryFile(std::string_view prefix);

// $HOME; empty when it is not set.
std::filesystem::path homeFolder();

struct DiskSpace {
    std::uint64_t availableToUser = 0;  // bytes this user may still write
    std::uint64_t totalFree = 0;        // free bytes including those reserved for root
    std::uint64_t totalSize = 0;
};
// Space of the volume holding `folder` (which must exist).
Result<DiskSpace> diskSpace(const std::filesystem::path& folder);

// The user's desktop folder (XDG_DESKTOP_DIR from user-dirs.dirs, else $HOME/Desktop);
// empty when it cannot be determined or does not exist.
std::filesystem::path desktopFolder();
// Where the user's application menu entries live: $XDG_DATA_HOME/applications, else
// $HOME/.local/share/applications (which need not exist yet); empty without either.
std::filesystem::path applicationsFolder();

// Opens a URL or a file with the desktop's handler ("xdg-open", searched in PATH), without
// waiting for it. Fails only when the handler cannot be started.
Status openWithDesktop(std::string_view urlOrPath);

}  // namespace platform
