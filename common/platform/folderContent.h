#pragma once
// Emptying a folder tree while keeping chosen files.

#include <functional>

#include "platform/files.h"
#include "platform/result.h"

namespace platform {

// Removes everything below `folder` except the files `keep` answers true for (given the path
// relative to `folder`), and the folders that lead to them; the folder itself stays. Symbolic
// links are removed, never followed. Goes on past a failure and answers the first one; a
// missing folder holds nothing to remove.
Status removeFolderContent(const Path& folder, const std::function<bool(const Path& relative)>& keep);

}  // namespace platform
