#pragma once
// Where the two browser panes of the main window start: a base address (the update server, or
// the current folder with "/local_htm_files") and the news and patch-notes pages below it.

#include <cstdint>
#include <optional>
#include <string>

#include "config/configTable.h"
#include "engine/launchArguments.h"
#include "platform/files.h"

namespace launcher {

struct BrowserPaneStart {
    // Ends in '/'; the local pages' relative addresses (the server's pictures) resolve against it.
    std::string base;
    // base + the "news_url" and "patchnotes_url" values, appended even when those are full
    // addresses themselves.
    std::string newsUrl;
    std::string patchNotesUrl;
};

// Nothing when "/no_wb" or "/nowb" turns the panes off. A base without a scheme gets "http://",
// which the engine does not add by itself.
[[nodiscard]] std::optional<BrowserPaneStart> browserPaneStart(const LaunchArguments& arguments,
                                                               const ConfigTable& config,
                                                               const platform::Path& currentFolder);

// The suffix that keeps caches from answering with an old page: "?" and the Unix seconds (the
// low 32 bits, signed).
[[nodiscard]] std::string navigationSuffix(std::int64_t unixSeconds);

}  // namespace launcher
