#pragma once
// Where the file system holding a folder is mounted: what names the "drive" to a player.

#include <filesystem>

#include "platform/result.h"

namespace platform {

// The mount point of the file system that holds `folder` (which must exist), after resolving
// symbolic links: the longest mount point that contains it.
Result<std::filesystem::path> mountPoint(const std::filesystem::path& folder);

}  // namespace platform
